// The separable class: y' = g(x)·h(y). The relation
//   ∫ dy/h(y) − ∫ g(x) dx − C = 0
// is solved for y when the inverter can (and the solution verifies), and is
// otherwise returned as a verified implicit answer. A right-hand side that
// does not factor as it stands is tried again simplified, then as a
// cancelled fraction whose numerator and denominator each separate.

#include <vector>

#include "ode/dsolve/dsolve_internal.hpp"
#include "poly/cancel.hpp"

namespace veltrane::dsolve_detail {

std::optional<std::pair<ExprId, ExprId>> split_separable(ExprId e, ExprId x, ExprId y, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) {
    factors.assign(m->args.begin(), m->args.end());
  } else {
    factors.push_back(e);
  }
  std::vector<ExprId> x_list;
  std::vector<ExprId> y_list;
  for (ExprId t : factors) {
    const bool on_x = contains(pool, t, x);
    const bool on_y = contains(pool, t, y);
    if (on_x && on_y) return std::nullopt;
    (on_y ? y_list : x_list).push_back(t);
  }
  auto product = [&](std::vector<ExprId>& list) {
    return peel_singleton(pool, expanded_value(list.empty() ? pool.integer(1) : pool.mul(list), pool));
  };
  return std::pair{product(x_list), product(y_list)};
}

ClassOutcome dsolve_separable(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = problem.x;
  const ExprId y = problem.y;
  std::optional<std::pair<ExprId, ExprId>> split = split_separable(f, x, y, pool);
  if (!split) split = split_separable(simplified_value(f, pool), x, y, pool);
  if (!split) {
    auto fraction = cancel_to_fraction(f, {x, y}, pool);
    if (!fraction.ok()) return ClassOutcome::not_applicable();
    auto top = split_separable(fraction.value().first, x, y, pool);
    auto bottom = split_separable(fraction.value().second, x, y, pool);
    if (!top || !bottom || is_zero_expanded(bottom->first, pool) || is_zero_expanded(bottom->second, pool)) {
      return ClassOutcome::not_applicable();
    }
    split = std::pair{simplified_quotient(top->first, bottom->first, pool),
                      simplified_quotient(top->second, bottom->second, pool)};
  }
  const auto [g, h] = *split;
  if (!contains(pool, h, y)) return ClassOutcome::not_applicable();
  const ExprId r = expanded_value(pool.pow(h, pool.integer(-1)), pool);
  auto iy = dsolve_needs_integral({r}, y, ctx, pool);
  if (!iy.ok()) return quadrature_failed("separable", "\u222B dy/h(y)", r, iy.error(), pool);
  auto ix = dsolve_needs_integral({g}, x, ctx, pool);
  if (!ix.ok()) return quadrature_failed("separable", "\u222B g(x) dx", g, ix.error(), pool);
  const ExprId c = fresh_constant(ctx, pool);
  const ExprId relation = simplified_difference(simplified_difference(iy.value(), ix.value(), pool), c, pool);
  return finish_relation(problem, relation, {c}, "separable", pool);
}

}  // namespace veltrane::dsolve_detail
