// Queries, walkers and depth guards.
//
// Walkers that may meet deep expressions (is_free_of, contains_subexpr,
// collect_symbols, the fact walk, expr_size) use explicit stacks rather than
// recursion, and visit each distinct node once per call, so heavily shared
// expressions (repeated squaring of a sum) cost time linear in their number
// of distinct nodes.

#include "kernel/walk.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "base/panic.hpp"
#include "base/siphash.hpp"
#include "kernel/children.hpp"
#include "kernel/dag.hpp"

namespace veltrane {
namespace {

using IdSet = absl::flat_hash_set<ExprId, KeyedIntHash>;
// Answers structural questions about pooled expressions: operands, occurrence of a variable or
// subexpression, size, symbols, domain facts and limits. Nodes are compared and memoised by id,
// which is what lets shared parts be handled once. There are two views of a node's children:
// arg_list plus a separate Pow case covers the plain operand kinds, while children() also reaches
// into binders and the other kinds, so walkers differ in what they see. FreeOfTest takes the first
// view and hands the remaining kinds to is_free_of_impl, which uses the second. The limit checks
// return an error value, or nothing when the expression is within bounds.
template <class V>
using IdMap = absl::flat_hash_map<ExprId, V, KeyedIntHash>;

// Null does not mean a leaf: Pow keeps its operands in two fields and no list, so callers have to
// test for it separately. The pointer refers to the list inside the node and is not a copy.
const IdList* arg_list(const ExprNode& n) {
  if (const auto* a = std::get_if<node::Add>(&n)) return &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) return &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) return &f->args;
  return nullptr;
}

// The children the dependency test searches: every child but a bound
// variable, and not the body where that variable is the one sought (it hides
// the body's occurrences).
void free_of_children(const ExprNode& n, ExprId var, std::vector<ExprId>& kids) {
  kids.clear();
  const Children all = children(n);
  // The bound variable is looked up in a pass of its own, so the result does not depend on whether
  // it is listed before or after the body. Seeking x in "for all x, P(x)" skips the body; seeking
  // y searches it.
  std::optional<ExprId> bound;
  for (const Child& c : all)
    if (c.role == ChildRole::BoundVar) bound = c.id;
  for (const Child& c : all) {
    if (c.role == ChildRole::BoundVar) continue;
    if (c.role == ChildRole::Body && bound == var) continue;
    kids.push_back(c.id);
  }
}

// Depth-first walk with an explicit stack that stops at the first occurrence of var. The memo is
// optional, and its answers hold for one var only, so a map must not be reused with another.
bool is_free_of_impl(const ExprPool& pool, ExprId root, ExprId var, IdMap<bool>* memo) {
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next;
  };
  std::vector<Frame> stack;
  std::vector<ExprId> scratch;

  // Returns the answer for id when known without descending; otherwise pushes
  // a frame and returns nothing.
  auto enter = [&](ExprId id) -> std::optional<bool> {
    // Has to come before the leaf case below: var has no children to search and would otherwise be
    // reported as free of itself.
    if (id == var) return false;
    if (memo) {
      if (auto it = memo->find(id); it != memo->end()) return it->second;
    }
    free_of_children(pool.get(id), var, scratch);
    if (scratch.empty()) {
      if (memo) memo->emplace(id, true);
      return true;
    }
    // The frame takes a copy of the child list because scratch is overwritten by the next call.
    stack.push_back(Frame{id, scratch, 0});
    return std::nullopt;
  };

  if (auto r = enter(root)) return *r;
  // The answer of the frame (or leaf) that just finished: 1 free, 0 not free,
  // -1 none yet.
  int child = -1;
  while (!stack.empty()) {
    Frame& f = stack.back();
    // A frame ends early once a child has answered 0. When v is sought in x + y·v, v answers 0,
    // the product's frame ends with false and sets child to 0 again, and the sum's frame ends the
    // same way.
    bool done = child == 0 || f.next == f.kids.size();
    bool answer = child != 0;
    // Reset before going on, so that a frame pushed below does not take an older answer for one
    // from its own children.
    child = -1;
    if (done) {
      // The id is copied first because pop_back destroys the frame that f refers to.
      ExprId id = f.id;
      stack.pop_back();
      if (memo) memo->emplace(id, answer);
      child = answer ? 1 : 0;
      continue;
    }
    // The index moves on before enter runs, since enter may push a frame, and growing the stack
    // would leave f dangling.
    ExprId c = f.kids[f.next++];
    if (auto r = enter(c)) child = *r ? 1 : 0;
  }
  return child != 0;
}

void collect_children_in_walk_order(const ExprNode& n, std::vector<ExprId>& kids) {
  kids.clear();
  for (const Child& c : children(n)) kids.push_back(c.id);
}

// Keeps the facts free of duplicates and in the order of first discovery; the search is linear in
// the facts held so far.
void add_fact(std::vector<SideCondition>& facts, SideCondition c) {
  if (std::find(facts.begin(), facts.end(), c) == facts.end()) facts.push_back(c);
}

// Exponentiation by squaring that gives nothing on overflow. An exponent of 0 gives 1 for any
// base, 0 included. A negative exponent would also skip the loop and give 1, so callers must rule
// it out first.
std::optional<std::int64_t> checked_pow(std::int64_t base, std::int64_t exp) {
  std::int64_t result = 1;
  std::int64_t b = base;
  while (exp > 0) {
    if (exp & 1) {
      if (__builtin_mul_overflow(result, b, &result)) return std::nullopt;
    }
    exp >>= 1;
    // The base is squared only while exponent bits remain. For 2^32 the last bit uses b = 2^32;
    // squaring once more would overflow and reject a result that fits.
    if (exp > 0 && __builtin_mul_overflow(b, b, &b)) return std::nullopt;
  }
  return result;
}

}  // namespace

// Returns a copy, with a Pow as base and then exponent. An empty result does not prove a leaf: the
// kinds outside Add, Mul, Func and Pow also give an empty list.
std::vector<ExprId> operands(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* args = arg_list(n)) return *args;
  if (const auto* p = std::get_if<node::Pow>(&n)) return {p->base, p->exp};
  return {};
}

std::vector<ExprId> operands_with_big_o(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* o = std::get_if<node::BigO>(&n)) return {o->arg};
  return operands(pool, id);
}

// Nothing means "not a product"; mul_factors instead treats such an expression as a product of one
// factor.
std::optional<std::vector<ExprId>> mul_args(const ExprPool& pool, ExprId id) {
  if (const auto* m = std::get_if<node::Mul>(&pool.get(id))) return m->args;
  return std::nullopt;
}

// Follows a single path downwards, guided by the pool's flag on each node, so it needs neither a
// stack nor a visited set. Among several candidates the first in child order is taken at each
// level.
std::optional<ExprId> first_non_finite_float(const ExprPool& pool, ExprId id) {
  if (!pool.holds_non_finite_float(id)) return std::nullopt;
  while (pool.kind(id) != NodeKind::Float) {
    const Children kids = children(pool, id);
    const auto it =
        std::find_if(kids.begin(), kids.end(), [&](const Child& c) { return pool.holds_non_finite_float(c.id); });
    // A flagged node that is not a Float must have a flagged child; if none is found there is no
    // way down, and it->id would read past the end.
    if (it == kids.end()) panic("first_non_finite_float: no child holds the non-finite Float");
    id = it->id;
  }
  return id;
}

std::vector<ExprId> mul_factors(const ExprPool& pool, ExprId id) {
  if (const auto* m = std::get_if<node::Mul>(&pool.get(id))) return m->args;
  return {id};
}

std::optional<std::string> symbol_name(const ExprPool& pool, ExprId id) {
  if (const auto* s = std::get_if<node::Symbol>(&pool.get(id))) return s->name;
  return std::nullopt;
}

std::string symbol_name_or_x(const ExprPool& pool, ExprId id) { return symbol_name(pool, id).value_or("x"); }

// Exact kinds only: a Float gives nothing, even when its value is a whole number.
std::optional<BigRat> node_rational_value(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value;
  return std::nullopt;
}

// Tests for the Integer node 1 only, so a Float of value 1 counts as not one.
bool is_not_one(const ExprPool& pool, ExprId id) {
  const auto* i = std::get_if<node::Integer>(&pool.get(id));
  return !(i != nullptr && i->value == 1);
}

// Counts the expression as a tree: a leaf is 0, each operand adds 1 plus its own size, and a
// shared operand counts at every use. So x + y has size 2 and (x + y)^2 has 2 + 2 + 0 = 4. Kinds
// outside Add, Mul, Func and Pow are not entered and count as 0.
std::uint64_t expr_size(const ExprPool& pool, ExprId root) {
  // Post-order over distinct nodes with a memo; sizes saturate at 2^64 - 1.
  IdMap<std::uint64_t> memo;
  auto sat_add = [](std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
  };
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    // Copied out of the stack, since the entry is popped at once and later pushes may move the
    // storage.
    auto [id, expanded] = stack.back();
    stack.pop_back();
    // A shared node can be on the stack several times before its size is known; the later entries
    // end here.
    if (memo.contains(id)) continue;
    const ExprNode& n = pool.get(id);
    const IdList* args = arg_list(n);
    const auto* p = std::get_if<node::Pow>(&n);
    if (!expanded) {
      // Pushed back beneath its operands, so that by the time it comes up again all of their sizes
      // are in the memo and memo.at finds them.
      stack.push_back({id, true});
      if (args) {
        for (ExprId c : *args) stack.push_back({c, false});
      } else if (p) {
        stack.push_back({p->base, false});
        stack.push_back({p->exp, false});
      }
      continue;
    }
    std::uint64_t size = 0;
    if (args) {
      for (ExprId c : *args) size = sat_add(size, sat_add(memo.at(c), 1));
    } else if (p) {
      size = sat_add(sat_add(memo.at(p->base), 2), memo.at(p->exp));
    }
    memo.emplace(id, size);
  }
  return memo.at(root);
}

// A single step of the walk: records id if it is a symbol and returns the children still to be
// visited. Bound variables are among those children, so they are collected too.
std::vector<ExprId> collect_symbols_children(const ExprPool& pool, ExprId id, std::set<ExprId>& out) {
  const ExprNode& n = pool.get(id);
  if (std::holds_alternative<node::Symbol>(n)) out.insert(id);
  std::vector<ExprId> kids;
  collect_children_in_walk_order(n, kids);
  return kids;
}

void collect_symbols(const ExprPool& pool, ExprId id, std::set<ExprId>& out) {
  // The walk of collect_symbols_children, its children pushed in place.
  SeenNodes visited;
  std::vector<ExprId> stack{id};
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    if (!visited.insert(cur)) continue;
    const ExprNode& n = pool.get(cur);
    if (std::holds_alternative<node::Symbol>(n)) out.insert(cur);
    for (const Child& c : children(n)) stack.push_back(c.id);
  }
}

// Appends symbols in order of first appearance, left to right, and leaves out the constants. Only
// Add, Mul, Func and Pow are entered; other kinds contribute nothing.
void collect_free_symbols(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  IdSet visited;
  std::vector<ExprId> stack{id};
  // The stack hands back the last entry first, so the operands go on in reverse to be visited from
  // left to right.
  auto push_reversed = [&](const auto& args) { stack.insert(stack.end(), args.rbegin(), args.rend()); };
  while (!stack.empty()) {
    const ExprId cur = stack.back();
    stack.pop_back();
    if (!visited.insert(cur).second) continue;
    const ExprNode& n = pool.get(cur);
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      const bool constant = s->name == "pi" || (s->name == "I" && s->domain == Domain::Complex);
      // Within one call visited already prevents repeats; the search is for symbols that were in
      // out beforehand.
      if (!constant && std::find(out.begin(), out.end(), cur) == out.end()) out.push_back(cur);
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      stack.push_back(p->exp);
      stack.push_back(p->base);
    } else if (const auto* a = std::get_if<node::Add>(&n)) {
      push_reversed(a->args);
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      push_reversed(m->args);
    } else if (const auto* f = std::get_if<node::Func>(&n)) {
      push_reversed(f->args);
    }
  }
}

void collect_domain_facts_step(const ExprPool& pool, ExprId id, std::vector<SideCondition>& facts,
                               std::vector<ExprId>& stack) {
  const ExprNode& n = pool.get(id);
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    // Positive implies non-zero, and both facts are recorded so that a consumer looking for either
    // one finds it.
    if (s->domain == Domain::Positive) {
      add_fact(facts, SideCondition::positive(id));
      add_fact(facts, SideCondition::non_zero(id));
    } else if (s->domain == Domain::NonZero) {
      add_fact(facts, SideCondition::non_zero(id));
    }
  }
  const Children kids = children(n);
  // Reversed so that facts come out in left-to-right order of first visit.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(it->id);
}

std::vector<SideCondition> collect_domain_facts(const ExprPool& pool, ExprId root) {
  std::vector<SideCondition> facts;
  IdSet visited;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    if (!visited.insert(cur).second) continue;
    collect_domain_facts_step(pool, cur, facts, stack);
  }
  return facts;
}

bool is_free_of(const ExprPool& pool, ExprId expr, ExprId var) {
  // The walk of FreeOfTest reads each node's operands in place, with no
  // list copied per node and no hash for the first few nodes.
  FreeOfTest test(pool, var);
  return test(expr);
}

bool is_free_of_uncached(const ExprPool& pool, ExprId expr, ExprId var) {
  // Without the answer memo, but still visiting each distinct node once: the
  // answer for a node depends only on the node, so revisiting it cannot help.
  IdMap<bool> seen;
  return is_free_of_impl(pool, expr, var, &seen);
}

// An empty result means that the caller must search the operands itself. The comparison with var_
// has to come first, because var_ may be a Symbol and the switch would answer true for it.
std::optional<bool> FreeOfTest::known(ExprId e) {
  if (e == var_) return false;
  if (auto it = memo_.find(e); it != memo_.end()) return it->second;
  switch (pool_.kind(e)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return true;
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Pow:
    case NodeKind::Func: return std::nullopt;
    default: {
      // Kinds with binders or special children go through the general walk as a whole. It has its
      // own memo, kept between calls, and like memo_ that is valid for var_ only.
      const bool free = is_free_of_impl(pool_, e, var_, &general_memo_);
      memo_.emplace(e, free);
      return free;
    }
  }
}

// The walk of is_free_of_impl over the operand kinds, reading each node's
// operands in place; the first operand that holds var decides every frame
// on the stack.
bool FreeOfTest::operator()(ExprId root) {
  if (std::optional<bool> k = known(root)) return *k;
  auto push = [&](ExprId id) {
    const ExprNode& n = pool_.get(id);
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      // A Pow has no operand list to point at, so its two ids are stored in the frame; the null
      // list tells the loop to read them from there.
      stack_.push_back(Frame{id, nullptr, {p->base, p->exp}, 0, 2});
      return;
    }
    const IdList* args = arg_list(n);
    // args cannot be null here: push only runs for ids that known() left open, which are Add, Mul,
    // Func and Pow, and Pow has returned above.
    stack_.push_back(Frame{id, args, {}, 0, args->size()});
  };
  stack_.clear();
  push(root);
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    if (f.next == f.count) {
      // Reached only when no operand held var, because the first one that does ends the whole walk
      // below.
      memo_.emplace(f.id, true);
      stack_.pop_back();
      continue;
    }
    const ExprId c = f.args != nullptr ? (*f.args)[f.next] : f.pow[f.next];
    // Advanced before push, which may reallocate stack_ and leave f dangling. When the operand's
    // frame has been popped, this one carries on with the next operand.
    ++f.next;
    std::optional<bool> k = known(c);
    if (!k) {
      push(c);
      continue;
    }
    if (*k) continue;
    // Each frame on the stack is an ancestor of c, so all of them hold var and can be memoised as
    // false together.
    for (const Frame& g : stack_) memo_.emplace(g.id, false);
    stack_.clear();
    return false;
  }
  return true;
}

// An expression contains itself. The search goes through Add, Mul, Func and Pow only, so a target
// that lies inside another kind of node is not found.
bool contains_subexpr(const ExprPool& pool, ExprId expr, ExprId target) {
  if (expr == target) return true;
  // A node the walk does not enter holds nothing but itself.
  const ExprNode& top = pool.get(expr);
  if (arg_list(top) == nullptr && !std::holds_alternative<node::Pow>(top)) return false;
  IdSet visited;
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    if (cur == target) return true;
    if (!visited.insert(cur).second) continue;
    const ExprNode& n = pool.get(cur);
    if (const auto* args = arg_list(n)) {
      stack.insert(stack.end(), args->rbegin(), args->rend());
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      stack.push_back(p->exp);
      stack.push_back(p->base);
    }
  }
  return false;
}

// Evaluates an expression built from integers by +, · and powers. The budget bounds the recursion,
// one unit per level: 2^3 + 1 needs 3 (sum, power, integer) and gives 9, while with 2 it gives
// nothing. Any operand that has no value makes the whole result empty.
std::optional<std::int64_t> expr_as_small_int(const ExprPool& pool, ExprId id, unsigned budget) {
  if (budget == 0) return std::nullopt;
  const unsigned b = budget - 1;
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    if (!i->value.fits_slong_p()) return std::nullopt;
    return static_cast<std::int64_t>(i->value.get_si());
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::int64_t sum = 0;
    for (ExprId c : a->args) {
      auto v = expr_as_small_int(pool, c, b);
      // Partial sums count as well: if one leaves the 64-bit range the result is empty, even if
      // later terms would bring it back.
      if (!v || __builtin_add_overflow(sum, *v, &sum)) return std::nullopt;
    }
    return sum;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::int64_t prod = 1;
    // A zero factor does not end the loop early, so 0·x gives nothing because x has no value.
    for (ExprId c : m->args) {
      auto v = expr_as_small_int(pool, c, b);
      if (!v || __builtin_mul_overflow(prod, *v, &prod)) return std::nullopt;
    }
    return prod;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    auto base = expr_as_small_int(pool, p->base, b);
    if (!base) return std::nullopt;
    auto exp = expr_as_small_int(pool, p->exp, b);
    // The exponent must lie between 0 and 32, whatever the base. 2^33 is refused here although it
    // would fit, while 4^32 passes and is then stopped by the overflow test in checked_pow.
    if (!exp || *exp < 0 || *exp > 32) return std::nullopt;
    return checked_pow(*base, *exp);
  }
  return std::nullopt;
}

// Uses the depth stored in the pool, so no walk is needed. A depth equal to MAX_EXPR_DEPTH is
// still accepted.
std::optional<DepthLimitError> check_depth(const ExprPool& pool, ExprId id) {
  std::uint32_t d = pool.depth(id);
  if (d > MAX_EXPR_DEPTH) return DepthLimitError{d, MAX_EXPR_DEPTH};
  return std::nullopt;
}

// Reports the first id over the limit in list order, which need not be the deepest one.
std::optional<DepthLimitError> check_depth_all(const ExprPool& pool, const std::vector<ExprId>& ids) {
  for (ExprId id : ids) {
    if (auto e = check_depth(pool, id)) return e;
  }
  return std::nullopt;
}

std::optional<TextLimitError> check_plain_text_length(const ExprPool& pool, ExprId id) {
  const std::uint64_t bytes = plain_text_length(pool, id);
  if (bytes > kMaxRenderedBytes) return TextLimitError{TextLimitError::Kind::Exact, bytes};
  return std::nullopt;
}

// The count is a lower bound, hence AtLeast in the error: a result of nothing does not promise
// that the finished text stays within the limit.
std::optional<TextLimitError> check_typeset_text_length(const ExprPool& pool, ExprId id) {
  const std::uint64_t bytes = typeset_text_lower_bound(pool, id);
  if (bytes > kMaxRenderedBytes) return TextLimitError{TextLimitError::Kind::AtLeast, bytes};
  return std::nullopt;
}

std::optional<TextLimitError> check_written_text_length(const ExprPool& pool, ExprId id) {
  const std::uint64_t bytes = symbol_occurrences(pool, id);
  if (bytes > kMaxRenderedBytes) return TextLimitError{TextLimitError::Kind::AtLeast, bytes};
  return std::nullopt;
}

// Excess depth is an error here only if the expression also yields domain facts. The stored depth
// is tested first, so the fact walk runs only beyond the limit; its explicit stack lets it handle
// such depth.
std::optional<DepthLimitError> check_depth_simplify(const ExprPool& pool, ExprId id) {
  std::uint32_t d = pool.depth(id);
  if (d <= MAX_EXPR_DEPTH) return std::nullopt;
  if (collect_domain_facts(pool, id).empty()) return std::nullopt;
  return DepthLimitError{d, MAX_EXPR_DEPTH};
}

}  // namespace veltrane
