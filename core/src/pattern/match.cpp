// The AC-aware matcher behind match_pattern.
//
// Sums and products of commuting factors are matched modulo the order of
// their arguments, at pattern depths 0 to 5; below that, and for products
// with a non-commuting factor at any depth, arguments match in stored order.
//
// With as many pattern as target arguments, the search tries the
// assignments of target positions to the pattern arguments in lexicographic
// order of the permutations and takes the first under which every pair
// matches, threading the bindings from pair to pair. It runs as a
// depth-first search over prefixes: a prefix that fails rules out every
// permutation extending it, so the first success is the one the plain
// enumeration would find, without trying its failing siblings. With fewer
// pattern arguments, the last one must be a wildcard: the others are placed
// by the same search, and the wildcard takes the sum (or product) of the
// target arguments left over, in position order, built by the pool's
// constructor. Each step of these searches makes the light budget check, so
// a pushed budget can stop them; without one nothing is counted.
//
// Every branch works on its own copy of the bindings; a failed attempt
// never leaks partial bindings. The searches keep their state on explicit
// stacks, and recursion through match_node is bounded by the AC depth
// limit: deeper levels go to the positional matcher.

#include "base/overloaded.hpp"
#include "kernel/children.hpp"
#include "kernel/dag.hpp"
#include "pattern/positional.hpp"
#include "pattern/views.hpp"

namespace veltrane {
namespace {

// The deepest pattern level at which sums and products are matched modulo
// argument order.
constexpr unsigned AC_MAX_DEPTH = 5;

class AcMatcher {
 public:
  AcMatcher(ExprPool& pool, bool wildcards) : pool_(pool), wildcards_(wildcards) {}

  const std::optional<BudgetExceeded>& stopped() const { return stopped_; }

  std::optional<Bindings> node(ExprId p, ExprId t, Bindings b, unsigned d) {
    if (stopped_) return std::nullopt;
    if (d > AC_MAX_DEPTH) return pattern_internal::match_in_order(pool_, p, t, std::move(b), wildcards_);
    SubjectView sv = subject_view(pool_, t);
    return std::visit(overloaded{
                          [&](const view::Wildcard& w) -> std::optional<Bindings> {
                            if (!b.bind(w.name, t)) return std::nullopt;
                            return b;
                          },
                          [&](const view::IntValue& i) -> std::optional<Bindings> {
                            const auto* s = std::get_if<view::IntValue>(&sv);
                            if (s == nullptr) return std::nullopt;
                            bool same = i.value && s->value ? *i.value == *s->value : p == t;
                            if (!same) return std::nullopt;
                            return b;
                          },
                          [&](const view::LiteralSymbol& l) -> std::optional<Bindings> {
                            const auto* s = std::get_if<view::LiteralSymbol>(&sv);
                            if (s == nullptr || s->name != l.name) return std::nullopt;
                            return b;
                          },
                          [&](const view::Add& a) -> std::optional<Bindings> {
                            const auto* s = std::get_if<view::Add>(&sv);
                            if (s == nullptr) return std::nullopt;
                            return ac_args(a.args, s->args, std::move(b), d, true);
                          },
                          [&](const view::Mul& m) -> std::optional<Bindings> {
                            const auto* s = std::get_if<view::Mul>(&sv);
                            if (s == nullptr) return std::nullopt;
                            if (pool_.is_commutative(p) && pool_.is_commutative(t)) {
                              return ac_args(m.args, s->args, std::move(b), d, false);
                            }
                            return ordered_with_tail(m.args, s->args, std::move(b), d);
                          },
                          [&](const view::Pow& pw) -> std::optional<Bindings> {
                            const auto* s = std::get_if<view::Pow>(&sv);
                            if (s == nullptr) return std::nullopt;
                            std::optional<Bindings> base = node(pw.base, s->base, std::move(b), d + 1);
                            if (!base) return std::nullopt;
                            return node(pw.exp, s->exp, std::move(*base), d + 1);
                          },
                          [&](const view::Func& f) -> std::optional<Bindings> {
                            const auto* s = std::get_if<view::Func>(&sv);
                            if (s == nullptr || s->name != f.name) return std::nullopt;
                            return args_in_order(f.args, s->args, 0, f.args.size(), std::move(b), d + 1);
                          },
                          [&](const view::Opaque&) -> std::optional<Bindings> {
                            if (p != t) return std::nullopt;
                            return b;
                          },
                      },
                      pattern_view(pool_, p, wildcards_));
  }

 private:
  // The light budget check and the cancellation flag; a failure stops every
  // search of this matcher.
  bool within_budget() {
    if (stopped_) return false;
    if (is_cancelled()) {
      stopped_ = BudgetExceeded::cancelled();
      return false;
    }
    if (auto e = check_time_and_steps()) {
      stopped_ = *e;
      return false;
    }
    return true;
  }

  // P[from..to) against T[from..to), pairwise at depth d (T at least as
  // long as `to`); the lists must have the same length when matched whole.
  std::optional<Bindings> args_in_order(const std::vector<ExprId>& P, const std::vector<ExprId>& T, std::size_t from,
                                        std::size_t to, Bindings b, unsigned d) {
    if (to == P.size() && P.size() != T.size()) return std::nullopt;
    for (std::size_t i = from; i < to; ++i) {
      std::optional<Bindings> next = node(P[i], T[i], std::move(b), d);
      if (!next) return std::nullopt;
      b = std::move(*next);
    }
    return b;
  }

  // The name of the wildcard that takes the left-over target arguments: the
  // last pattern argument, when the pattern is shorter and it is a wildcard.
  std::optional<std::string> tail_wildcard(const std::vector<ExprId>& P, const std::vector<ExprId>& T) const {
    if (P.empty() || P.size() >= T.size() || !is_wildcard(pool_, P.back(), wildcards_)) return std::nullopt;
    return std::get<node::Symbol>(pool_.get(P.back())).name;
  }

  ExprId combine(const std::vector<ExprId>& args, bool is_sum) { return is_sum ? pool_.add(args) : pool_.mul(args); }

  // Products with a non-commuting factor: arguments in stored order; a
  // shorter pattern ending in a wildcard gives it the product of the
  // remaining arguments, in order.
  std::optional<Bindings> ordered_with_tail(const std::vector<ExprId>& P, const std::vector<ExprId>& T, Bindings b,
                                            unsigned d) {
    if (P.size() == T.size()) return args_in_order(P, T, 0, P.size(), std::move(b), d + 1);
    std::optional<std::string> tail = tail_wildcard(P, T);
    if (!tail) return std::nullopt;
    std::optional<Bindings> head = args_in_order(P, T, 0, P.size() - 1, std::move(b), d + 1);
    if (!head) return std::nullopt;
    std::vector<ExprId> rest(T.begin() + static_cast<std::ptrdiff_t>(P.size() - 1), T.end());
    if (!head->bind(*tail, combine(rest, false))) return std::nullopt;
    return head;
  }

  std::optional<Bindings> ac_args(const std::vector<ExprId>& P, const std::vector<ExprId>& T, Bindings b, unsigned d,
                                  bool is_sum) {
    const std::size_t n = P.size();
    const std::size_t m = T.size();
    if (n == 0) return m == 0 ? std::optional<Bindings>(std::move(b)) : std::nullopt;
    if (m == 0 || n > m) return std::nullopt;
    std::optional<std::string> tail;
    if (n < m) {
      tail = tail_wildcard(P, T);
      if (!tail) return std::nullopt;
    }
    // Pattern arguments placed by the search: all of them, or all but the
    // tail wildcard.
    const std::size_t goal = tail ? n - 1 : n;
    std::vector<char> used(m, 0);
    std::vector<std::size_t> choice(goal);
    std::vector<std::size_t> next(goal + 1, 0);
    std::vector<Bindings> before(goal + 1);  // the bindings before placing P[k]
    before[0] = std::move(b);
    std::size_t k = 0;
    auto backtrack = [&]() {
      if (k == 0) return false;
      --k;
      used[choice[k]] = 0;
      return true;
    };
    while (true) {
      if (!within_budget()) return std::nullopt;
      if (k == goal) {
        if (!tail) return before[k];
        std::vector<std::size_t> rest;
        for (std::size_t i = 0; i < m; ++i) {
          if (!used[i]) rest.push_back(i);
        }
        Bindings with = before[k];
        if (with.bind(*tail, combine(select_arguments(rest, T), is_sum))) return with;
        if (!backtrack()) return std::nullopt;
        continue;
      }
      std::size_t pos = next[k];
      while (pos < m && used[pos]) ++pos;
      if (pos >= m) {
        if (!backtrack()) return std::nullopt;
        continue;
      }
      next[k] = pos + 1;
      std::optional<Bindings> placed = node(P[k], T[pos], before[k], d + 1);
      if (stopped_) return std::nullopt;
      if (!placed) continue;
      used[pos] = 1;
      choice[k] = pos;
      before[k + 1] = std::move(*placed);
      next[k + 1] = 0;
      ++k;
    }
  }

  ExprPool& pool_;
  bool wildcards_;
  std::optional<BudgetExceeded> stopped_;
};

}  // namespace

std::optional<Bindings> match_node(ExprId pattern, ExprId target, Bindings bindings, ExprPool& pool, unsigned depth,
                                   bool wildcards) {
  AcMatcher matcher(pool, wildcards);
  return matcher.node(pattern, target, std::move(bindings), depth);
}

// The places of a match are the positions of the expression written out as
// a tree, and a subexpression shared by several parents has one position
// per path to it: e_{k+1} = e_k·e_k + x has about 2^k. The match at a node
// depends on the node alone, so each distinct node is matched once, in the
// order the tree walk meets it first (the nodes a tail wildcard's sum or
// product interns are made in the same order); the list is then written out
// by a walk of the tree that enters only subexpressions holding a match,
// after its length, counted on the DAG, has been charged to the budget.
Result<std::vector<Bindings>, BudgetExceeded> match_pattern(ExprId pattern, ExprId expr, ExprPool& pool,
                                                            bool wildcards) {
  // A match held in the list, with its share of the list's storage.
  constexpr std::uint64_t kBytesPerMatch = 64;
  AcMatcher matcher(pool, wildcards);
  NodePoll poll;
  ExprId pair[2];
  // Each distinct node matched once, in pre-order of first meeting.
  NodeMemo<std::optional<Bindings>> at;
  std::vector<ExprId> todo{expr};
  while (!todo.empty()) {
    const ExprId t = todo.back();
    todo.pop_back();
    if (at.contains(t)) continue;
    if (poll()) return err(*poll.stop);
    std::optional<Bindings> b = matcher.node(pattern, t, Bindings{}, 0);
    if (matcher.stopped()) return err(*matcher.stopped());
    at.emplace(t, std::move(b));
    const std::span<const ExprId> ops = search_operands(pool.get(t), pair);
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) todo.push_back(*it);
  }
  // The number of places of a match at and below each node, in post-order.
  NodeMemo<std::uint64_t> places;
  std::vector<std::pair<ExprId, bool>> stack{{expr, false}};
  while (!stack.empty()) {
    auto [t, expanded] = stack.back();
    stack.pop_back();
    if (places.contains(t)) continue;
    const std::span<const ExprId> ops = search_operands(pool.get(t), pair);
    if (!expanded) {
      stack.push_back({t, true});
      for (ExprId c : ops)
        if (!places.contains(c)) stack.push_back({c, false});
      continue;
    }
    std::uint64_t n = at.at(t) ? 1 : 0;
    for (ExprId c : ops) n = sat_add(n, places.at(c));
    places.emplace(t, n);
  }
  if (std::optional<BudgetExceeded> stop = charge_expansion(sat_mul(places.at(expr), kBytesPerMatch))) {
    return err(*stop);
  }
  std::vector<Bindings> out;
  todo.assign(1, expr);
  while (!todo.empty()) {
    const ExprId t = todo.back();
    todo.pop_back();
    if (places.at(t) == 0) continue;
    if (poll()) return err(*poll.stop);
    if (const std::optional<Bindings>& b = at.at(t)) out.push_back(*b);
    const std::span<const ExprId> ops = search_operands(pool.get(t), pair);
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) todo.push_back(*it);
  }
  return out;
}

}  // namespace veltrane
