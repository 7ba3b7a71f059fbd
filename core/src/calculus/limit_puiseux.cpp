// The routes of the limit engine for fractional powers. At a finite point,
// x = a ± t^q with q the least common denominator of the fractional
// exponents (at most 12) removes the radicals, and the limit is taken as
// t → 0 from above; a two-sided request compares both sides. At ±∞,
// x = ±1/t, the leading power of t is split off and the limit read off
// series of growing order.

#include <numeric>

#include "budget/budget.hpp"
#include "calculus/limit_internal.hpp"
#include "calculus/series.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

constexpr std::uint32_t kMaxRamification = 12;

ExprId lp_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

bool lp_widen(std::uint32_t& q, std::uint64_t d) {
  const std::uint64_t l = std::lcm(std::uint64_t{q}, d);
  if (l > kMaxRamification) return false;
  q = static_cast<std::uint32_t>(l);
  return true;
}

enum class PuiseuxSide : std::uint8_t { Right, Left };

LimitTry lp_one_side(LimitRun& run, std::uint32_t q, ExprId var, ExprId point, ExprId expr, std::uint32_t depth,
                     PuiseuxSide side, ExprPool& pool) {
  const bool right = side == PuiseuxSide::Right;
  const ExprId t = pool.symbol(right ? "__lt_puiseux_p" : "__lt_puiseux_m", Domain::Positive);
  ExprId h = pool.pow(t, pool.integer_i64(q));
  if (!right) h = pool.mul({pool.integer(-1), h});
  SubsMapping m;
  m.emplace(var, pool.add({point, h}));
  const ExprId g = lp_simplified(subs(expr, m, pool), pool);
  std::uint32_t inner = 1;
  if (ramification_index(g, t, inner, pool) && inner > 1) return std::nullopt;
  LimitResult r = limit_core(run, g, t, pool.integer(0), LimitDirection::Plus, pool, depth + 1);
  if (!r.ok() && (r.error().kind == LimitError::Kind::Series || r.error().kind == LimitError::Kind::NotComputable)) {
    return std::nullopt;
  }
  return r;
}

}  // namespace

// The walk visits each distinct node once (a chain of shared
// subexpressions is a tree of exponential size), passing over the nodes
// free of var; the least common multiple does not depend on the order. A
// stop of the budget ends it with false, and the caller's poll reports it.
bool ramification_index(ExprId e, ExprId var, std::uint32_t& q, const ExprPool& pool) {
  FreeOfTest free_of(pool, var);
  SeenNodes seen;
  NodePoll poll;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id) || free_of(id)) continue;
    if (poll()) return false;
    const ExprNode& n = pool.get(id);
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      if (const auto* r = std::get_if<node::Rational>(&pool.get(p->exp))) {
        const BigInt& d = r->value.get_den();
        if (!d.fits_ulong_p() || d.get_ui() > 0xFFFFFFFFull || !lp_widen(q, d.get_ui())) return false;
      }
    } else if (const auto* f = std::get_if<node::Func>(&n)) {
      if (f->name == "sqrt" && !lp_widen(q, 2)) return false;
      if (f->name == "cbrt" && !lp_widen(q, 3)) return false;
    }
    ExprId pair[2];
    for (ExprId c : search_operands(n, pair)) stack.push_back(c);
  }
  return true;
}

// Two one-sided values are equal when their difference simplifies to 0
// (√2/2 and 1/√2 are different nodes).
LimitTry limit_puiseux_route(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                             ExprPool& pool, std::uint32_t depth) {
  if (is_pos_infinity(point, pool) || is_neg_infinity(point, pool)) return std::nullopt;
  std::uint32_t q = 1;
  if (!ramification_index(expr, var, q, pool) || q <= 1) {
    if (poll_budget()) {
      if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return LimitResult(err(std::move(*stop)));
    }
    return std::nullopt;
  }
  if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return LimitResult(err(std::move(*stop)));
  if (direction == LimitDirection::Plus) {
    return lp_one_side(run, q, var, point, expr, depth, PuiseuxSide::Right, pool);
  }
  if (direction == LimitDirection::Minus) return lp_one_side(run, q, var, point, expr, depth, PuiseuxSide::Left, pool);
  LimitTry r = lp_one_side(run, q, var, point, expr, depth, PuiseuxSide::Right, pool);
  if (r && !r->ok()) return r;
  LimitTry l = lp_one_side(run, q, var, point, expr, depth, PuiseuxSide::Left, pool);
  if (l && !l->ok()) return l;
  if (r && l) {
    const ExprId rv = r->value(), lv = l->value();
    if (rv == lv) return r;
    const ExprId difference = lp_simplified(pool.add({rv, pool.mul({pool.integer(-1), lv})}), pool);
    if (is_integer_zero(difference, pool)) return r;
    return LimitResult(err(limit_error(LimitError::Kind::TwoSidedPole)));
  }
  if (l && undefined_on_side(expr, var, point, LimitDirection::Plus, pool)) return l;
  if (r && undefined_on_side(expr, var, point, LimitDirection::Minus, pool)) return r;
  return std::nullopt;
}

LimitTry limit_radical_at_infinity(LimitRun& run, ExprId expr, ExprId var, bool at_plus, ExprPool& pool) {
  if (!has_fractional_power(expr, pool)) return std::nullopt;
  const ExprId t = pool.symbol("__lt_reg", Domain::Positive);
  ExprId h = pool.pow(t, pool.integer(-1));
  if (!at_plus) h = pool.mul({pool.integer(-1), h});
  SubsMapping m;
  m.emplace(var, h);
  const ExprId l = lp_simplified(subs(expr, m, pool), pool);
  const std::optional<std::pair<std::int64_t, ExprId>> split = leading_power(l, t, pool);
  if (!split) return std::nullopt;
  const auto [k, g] = *split;
  if (k < INT32_MIN || k > INT32_MAX) return std::nullopt;
  static constexpr std::uint32_t kOrders[] = {4, 10, 24};
  for (std::uint32_t order : kOrders) {
    if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return LimitResult(err(std::move(*stop)));
    Result<SeriesData, TaylorError> s = series_expand(g, t, pool.integer(0), order, pool);
    if (!s.ok()) return std::nullopt;
    const std::int64_t v = k + std::int64_t{s->valuation};
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    LimitTry r = limit_from_leading_term(run, s->coeffs, v, t, pool, LimitDirection::Plus);
    if (!r) continue;
    if (!r->ok() && r->error().kind == LimitError::Kind::NotComputable) return std::nullopt;
    return r;
  }
  return std::nullopt;
}

}  // namespace veltrane
