#pragma once
// Walks and measures of expressions taken on the DAG the pool stores.
//
// A subexpression shared by several parents is one node of the pool, so an
// expression can be small as a DAG and astronomically large as a tree:
// e₀ = x, e_{k+1} = e_k² + e_k has about 2k distinct nodes and a tree of
// about 2^k. A walk that follows every path to a node does work per tree
// path; the helpers here do it per distinct node:
//   SeenNodes          the set of nodes a walk has visited, for walks whose
//                      answer at a node depends on the node alone
//   NodeMemo           a per-walk memo from node to value
//   fold_dag           a post-order fold over the distinct nodes
//   plain_text_length  the length of display_plain's text
//   symbol_occurrences the symbols a text written out from the tree holds
//   expansion_size     estimates of the polynomial a conversion would expand
//                      the expression into (degree, terms, coefficient bits)
// The measures cost time linear in the number of distinct nodes and
// saturate at 2^64 - 1 instead of wrapping, so a caller can refuse work whose
// output would be astronomically larger than its input before doing it.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/siphash.hpp"
#include "base/small_int_map.hpp"
#include "kernel/children.hpp"
#include "kernel/pool.hpp"
#include "kernel/stop_poll.hpp"

namespace veltrane {

// The nodes a walk has visited. The first few are kept in a small inline
// list (most walks meet few nodes, and need no hash table), the rest in a
// keyed hash set.
class SeenNodes {
 public:
  // True when id was not yet in the set (it is now).
  bool insert(ExprId id) {
    if (!large_.empty() || small_.size() == kSmall) {
      if (large_.empty()) large_.insert(small_.begin(), small_.end());
      return large_.insert(id).second;
    }
    for (ExprId s : small_)
      if (s == id) return false;
    small_.push_back(id);
    return true;
  }
  bool contains(ExprId id) const {
    if (!large_.empty()) return large_.contains(id);
    for (ExprId s : small_)
      if (s == id) return true;
    return false;
  }

 private:
  static constexpr std::size_t kSmall = 16;
  absl::InlinedVector<ExprId, kSmall> small_;
  absl::flat_hash_set<ExprId, KeyedIntHash> large_;
};

template <class V>
using NodeMemo = absl::flat_hash_map<ExprId, V, KeyedIntHash>;

// The value at root of a post-order fold over the distinct nodes reachable
// through every child (children.hpp): combine(id, node, values) gets the
// values of the node's children, in child order, and is called once per
// distinct node, children before parents. An explicit stack, so deep
// expressions do not recurse.
template <class V, class Combine>
V fold_dag(const ExprPool& pool, ExprId root, Combine combine) {
  // Most folds meet few nodes: the memo keeps the first ones in an inline
  // list, without hashing.
  SmallIntMap<ExprId, V> memo;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  std::vector<V> values;
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    if (memo.find(id) != nullptr) continue;
    const ExprNode& n = pool.get(id);
    const Children kids = children(n);
    if (!expanded) {
      stack.push_back({id, true});
      for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (memo.find(it->id) == nullptr) stack.push_back({it->id, false});
      continue;
    }
    values.clear();
    for (const Child& c : kids) values.push_back(memo.find(c.id)->second);
    V v = combine(id, n, std::span<const V>(values));
    memo.emplace(id, std::move(v));
  }
  return memo.find(root)->second;
}

// The operands a search through sums, products, powers and functions
// follows: Add, Mul and Func arguments, a Pow's base then its exponent;
// none for any other kind.
inline std::span<const ExprId> search_operands(const ExprNode& n, ExprId (&pow_pair)[2]) {
  if (const auto* a = std::get_if<node::Add>(&n)) return a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) return m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) return f->args;
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    pow_pair[0] = p->base;
    pow_pair[1] = p->exp;
    return pow_pair;
  }
  return {};
}

// What a search makes of one node: the node is what it looks for, its
// operands are searched, only its first operand is (a power's base), or
// none.
enum class Search : std::uint8_t { Found, Descend, First, Skip };

// True when visit(id, node) answers Found for some node reachable from root
// through the search operands of nodes it answers Descend for (the first
// operand of those it answers First for), the root itself included. Depth-first, left to right, stopping at the first
// Found; each distinct node is visited at most once, so the answer must
// depend on the node alone.
template <class Visit>
bool search_dag(const ExprPool& pool, ExprId root, Visit visit) {
  SeenNodes seen;
  std::vector<ExprId> stack{root};
  ExprId pair[2];
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id)) continue;
    const ExprNode& n = pool.get(id);
    const Search s = visit(id, n);
    if (s == Search::Found) return true;
    if (s == Search::Skip) continue;
    std::span<const ExprId> ops = search_operands(n, pair);
    if (s == Search::First) ops = ops.first(std::min<std::size_t>(ops.size(), 1));
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
      if (!seen.contains(*it)) stack.push_back(*it);
  }
  return false;
}

// A recursive query whose answer at a node depends on the node alone,
// memoised for one call: query(id, recurse) computes the answer at id and
// calls recurse(other) for the answers it needs (children, or nodes it
// builds). Recurses once per nesting level, as the query would. The form
// with a memo keeps the answers in it, for queries that share them.
template <class V, class Query>
V memoised_query(NodeMemo<V>& memo, ExprId root, Query query) {
  auto rec = [&](auto& self, ExprId id) -> V {
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    V v = query(id, [&](ExprId other) { return self(self, other); });
    memo.emplace(id, v);
    return v;
  };
  return rec(rec, root);
}

template <class V, class Query>
V memoised_query(ExprId root, Query query) {
  NodeMemo<V> memo;
  return memoised_query<V>(memo, root, std::move(query));
}

// Saturating arithmetic of the measures.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}
inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}

// The number of bytes of display_plain(pool, id), counting each number
// beyond 64 bits at the digit count GMP bounds it by (at most one more than
// its text). Saturating.
std::uint64_t plain_text_length(const ExprPool& pool, ExprId id);

// An estimate from above of the length of the LaTeX and of the Unicode
// text (kernel/latex.hpp, kernel/unicode.hpp): a name counts twice its bytes
// and a number three times (escapes, Greek macros, superscript digits), each
// with a few bytes more, and every node a fixed overhead per child
// (brackets, fractions, operators). Saturating.
std::uint64_t typeset_text_length(const ExprPool& pool, ExprId id);
// A bound from below of the same texts: a byte per occurrence of a named
// symbol, three per separator between the terms of a sum (" + ", " - ") and
// one per power, the parts every rendering writes out (numbers and signs may
// be folded into other forms).
// Saturating.
std::uint64_t typeset_text_lower_bound(const ExprPool& pool, ExprId id);

// The number of occurrences of named symbols in the expression written out
// as a tree (through every child): a bound from below of the length of any
// text that writes each occurrence, an export to another language
// (SMT-LIB, C, Lean) as much as a rendering. Saturating.
std::uint64_t symbol_occurrences(const ExprPool& pool, ExprId id);

// Upper estimates of the expansion of an expression into a polynomial in
// `vars` (a list of ids; the other symbols count as constants): the total
// degree, the number of terms and the bits of the largest coefficient
// (numerator and denominator together). A sum adds its terms, a product
// multiplies them, a power with an Integer exponent n or -n multiplies the
// degree by n and raises the terms as a product of n copies would (a
// negative exponent puts that power into a denominator, which a conversion
// to a fraction multiplies out the same way); both stay within the number
// of monomials of that degree. A node that is no
// polynomial counts as a constant. Cancellation is not foreseen, so the
// estimates are upper bounds of what expansion makes; a shared power is
// what makes them grow, as it makes expansion grow (the degree of e_k
// above is 2^k).
struct ExpansionSize {
  std::uint64_t degree = 0;
  std::uint64_t terms = 1;
  std::uint64_t bits = 1;
  // The bytes the dense terms take: each coefficient with a word of
  // overhead and its exponent words.
  std::uint64_t bytes() const;
};
ExpansionSize expansion_size(const ExprPool& pool, ExprId id, std::span<const ExprId> vars);

}  // namespace veltrane
