// Limits of expressions that hold a Piecewise: near the point, on the side
// of the approach, one branch holds, and the limit is that branch's.
//
// Every Piecewise whose conditions or values depend on var is replaced by
// the value of its first branch whose condition holds on a one-sided
// neighbourhood of the point (for ±∞: for all large |var|), after every
// earlier condition is seen to fail there; when every condition fails, by
// its default. A comparison f ⋚ g holds there by the eventual sign of
// f − g: the sign of its limit, or, when that limit is 0, the sign of the
// limit of its reciprocal (±∞); an expression that simplifies to 0 has sign
// 0. And, Or and Not combine their operands. A condition that cannot be
// decided (a parameter, an oscillating difference) leaves the limit
// undecided. A two-sided limit at a finite point resolves each side; when
// the sides take different branches, it is the common value of the two
// one-sided limits, and no limit when they differ.

#include <vector>

#include "budget/budget.hpp"
#include "calculus/limit_internal.hpp"
#include "kernel/dag.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

ExprId lpw_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

struct Approach {
  LimitRun& run;
  ExprId var;
  ExprId point;
  LimitDirection direction;
  std::uint32_t depth;
};

// Whether a node holds, through sums, products, powers and function
// arguments, a Piecewise that depends on var; each distinct node is
// answered once for all the questions of one resolution (a shared chain is a
// tree of exponential size).
class PiecewiseSearch {
 public:
  PiecewiseSearch(const ExprPool& pool, ExprId var) : pool_(pool), free_of_(pool, var) {}

  bool operator()(ExprId root) {
    if (auto it = memo_.find(root); it != memo_.end()) return it->second;
    // Post-order with an explicit stack: a node is answered once its
    // operands are.
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    while (!stack.empty()) {
      auto [id, expanded] = stack.back();
      stack.pop_back();
      if (memo_.contains(id)) continue;
      const ExprNode& n = pool_.get(id);
      if (std::holds_alternative<node::Piecewise>(n)) {
        memo_.emplace(id, !free_of_(id));
        continue;
      }
      ExprId pair[2];
      const std::span<const ExprId> ops = search_operands(n, pair);
      if (!expanded) {
        stack.push_back({id, true});
        for (ExprId c : ops)
          if (!memo_.contains(c)) stack.push_back({c, false});
        continue;
      }
      bool holds = false;
      for (ExprId c : ops) holds = holds || memo_.at(c);
      memo_.emplace(id, holds);
    }
    return memo_.at(root);
  }

 private:
  const ExprPool& pool_;
  FreeOfTest free_of_;
  NodeMemo<bool> memo_;
};

bool lpw_holds_piecewise(ExprId e, ExprId var, const ExprPool& pool) { return PiecewiseSearch(pool, var)(e); }

// The sign h has near the point on the side of the approach: -1, 0, +1, or
// none when it cannot be told.
std::optional<int> lpw_eventual_sign(const Approach& a, ExprId h, ExprPool& pool) {
  if (is_zero_value(h, pool)) return 0;
  if (is_free_of(pool, h, a.var)) {
    const std::optional<int> s = constant_sign(h, pool);
    return s;
  }
  LimitResult l = limit_core(a.run, h, a.var, a.point, a.direction, pool, a.depth + 1);
  if (!l.ok()) return std::nullopt;
  const ExprId v = l.value();
  if (is_pos_infinity(v, pool)) return 1;
  if (is_neg_infinity(v, pool)) return -1;
  if (!is_zero_value(v, pool)) {
    const Sign s = coefficient_sign(v, pool);
    if (s == Sign::Positive) return 1;
    if (s == Sign::Negative) return -1;
    return std::nullopt;
  }
  LimitResult r = limit_core(a.run, lpw_simplified(pool.pow(h, pool.integer(-1)), pool), a.var, a.point, a.direction,
                             pool, a.depth + 1);
  if (r.ok() && is_pos_infinity(r.value(), pool)) return 1;
  if (r.ok() && is_neg_infinity(r.value(), pool)) return -1;
  return std::nullopt;
}

// Whether the condition holds near the point on the side of the approach.
std::optional<bool> lpw_eventually(const Approach& a, ExprId cond, ExprPool& pool) {
  const auto* p = std::get_if<node::Predicate>(&pool.get(cond));
  if (p == nullptr) return std::nullopt;
  const PredicateKind kind = p->kind;
  const std::vector<ExprId> args(p->args.begin(), p->args.end());
  switch (kind) {
    case PredicateKind::True: return true;
    case PredicateKind::False: return false;
    case PredicateKind::Not: {
      if (args.size() != 1) return std::nullopt;
      const std::optional<bool> v = lpw_eventually(a, args[0], pool);
      if (!v) return std::nullopt;
      return !*v;
    }
    case PredicateKind::And:
    case PredicateKind::Or: {
      const bool conjunction = kind == PredicateKind::And;
      for (ExprId c : args) {
        const std::optional<bool> v = lpw_eventually(a, c, pool);
        if (!v) return std::nullopt;
        if (*v != conjunction) return !conjunction;
      }
      return conjunction;
    }
    default: break;
  }
  if (args.size() != 2) return std::nullopt;
  const ExprId h = lpw_simplified(pool.add({args[0], pool.mul({pool.integer(-1), args[1]})}), pool);
  const std::optional<int> s = lpw_eventual_sign(a, h, pool);
  if (!s) return std::nullopt;
  switch (kind) {
    case PredicateKind::Lt: return *s < 0;
    case PredicateKind::Le: return *s <= 0;
    case PredicateKind::Gt: return *s > 0;
    case PredicateKind::Ge: return *s >= 0;
    case PredicateKind::Eq: return *s == 0;
    case PredicateKind::Ne: return *s != 0;
    default: return std::nullopt;
  }
}

// e with every Piecewise that depends on var replaced by the branch that
// holds near the point; none when a condition cannot be decided.
// Each distinct node is resolved once: the memo keeps the answer of every
// node met, and the search whether a node holds such a Piecewise answers
// each node once. A stop of the budget ends the resolution with none; the
// engine's poll reports it.
struct Resolution {
  const Approach& a;
  PiecewiseSearch holds;
  NodeMemo<std::optional<ExprId>> memo;
};

std::optional<ExprId> lpw_resolve(Resolution& res, ExprId e, ExprPool& pool);

std::optional<ExprId> lpw_resolve_node(Resolution& res, ExprId e, ExprPool& pool) {
  const Approach& a = res.a;
  if (!res.holds(e)) return e;
  if (poll_budget()) return std::nullopt;
  const ExprNode& n = pool.get(e);
  auto each = [&](const std::vector<ExprId>& args) -> std::optional<std::vector<ExprId>> {
    std::vector<ExprId> out;
    for (ExprId c : args) {
      std::optional<ExprId> r = lpw_resolve(res, c, pool);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return out;
  };
  if (const auto* pw = std::get_if<node::Piecewise>(&n)) {
    const std::vector<std::pair<ExprId, ExprId>> branches = pw->branches;
    const ExprId otherwise = pw->otherwise;
    for (const auto& [cond, value] : branches) {
      const std::optional<bool> holds = lpw_eventually(a, cond, pool);
      if (!holds) return std::nullopt;
      if (*holds) return lpw_resolve(res, value, pool);
    }
    return lpw_resolve(res, otherwise, pool);
  }
  if (const auto* s = std::get_if<node::Add>(&n)) {
    std::optional<std::vector<ExprId>> args = each(std::vector<ExprId>(s->args));
    if (!args) return std::nullopt;
    return pool.add(std::move(*args));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::optional<std::vector<ExprId>> args = each(std::vector<ExprId>(m->args));
    if (!args) return std::nullopt;
    return pool.mul(std::move(*args));
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    std::optional<std::vector<ExprId>> args = each(std::vector<ExprId>(f->args));
    if (!args) return std::nullopt;
    return pool.func(name, std::move(*args));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    std::optional<std::vector<ExprId>> args = each(std::vector<ExprId>{p->base, p->exp});
    if (!args) return std::nullopt;
    return pool.pow((*args)[0], (*args)[1]);
  }
  return std::nullopt;
}

std::optional<ExprId> lpw_resolve(Resolution& res, ExprId e, ExprPool& pool) {
  if (auto it = res.memo.find(e); it != res.memo.end()) return it->second;
  const std::optional<ExprId> r = lpw_resolve_node(res, e, pool);
  res.memo.emplace(e, r);
  return r;
}

}  // namespace

LimitTry limit_of_piecewise(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                            ExprPool& pool, std::uint32_t depth) {
  if (!lpw_holds_piecewise(expr, var, pool)) return std::nullopt;
  const bool finite = !is_pos_infinity(point, pool) && !is_neg_infinity(point, pool);
  auto side = [&](LimitDirection d) {
    const Approach a{run, var, point, d, depth};
    Resolution res{a, PiecewiseSearch(pool, var), {}};
    return lpw_resolve(res, expr, pool);
  };
  if (!finite || direction != LimitDirection::TwoSided) {
    const std::optional<ExprId> e = side(direction);
    if (!e) return LimitResult(limit_fail(LimitError::Kind::NotComputable));
    return limit_core(run, lpw_simplified(*e, pool), var, point, direction, pool, depth + 1);
  }
  const std::optional<ExprId> right = side(LimitDirection::Plus);
  const std::optional<ExprId> left = side(LimitDirection::Minus);
  if (!right || !left) return LimitResult(limit_fail(LimitError::Kind::NotComputable));
  const ExprId r = lpw_simplified(*right, pool);
  const ExprId l = lpw_simplified(*left, pool);
  if (r == l) return limit_core(run, r, var, point, direction, pool, depth + 1);
  LimitResult lr = limit_core(run, r, var, point, LimitDirection::Plus, pool, depth + 1);
  if (!lr.ok()) return LimitResult(std::move(lr));
  LimitResult ll = limit_core(run, l, var, point, LimitDirection::Minus, pool, depth + 1);
  if (!ll.ok()) return LimitResult(std::move(ll));
  const ExprId vr = lr.value(), vl = ll.value();
  const bool finite_values = free_of_infinity_and_markers(vr, pool) && free_of_infinity_and_markers(vl, pool);
  if (vr == vl || (finite_values && is_zero_value(pool.add({vr, pool.mul({pool.integer(-1), vl})}), pool))) {
    return LimitResult(vr);
  }
  return LimitResult(limit_fail(LimitError::Kind::TwoSidedPole));
}

}  // namespace veltrane
