// The linear first-order class: y' = d(x)·y + q(x), solved with the
// integrating factor μ = exp(∫ p dx), p = −d, as y = (∫ μ·q dx + C)/μ. A
// right-hand side free of y is linear with p = 0, so plain quadratures land
// here.

#include "ode/dsolve/dsolve_internal.hpp"

namespace veltrane::dsolve_detail {

ClassOutcome dsolve_linear(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = problem.x;
  const ExprId y = problem.y;
  auto d = differentiate_or_message(f, y, pool);
  if (!d.ok() || contains(pool, d.value(), y)) return ClassOutcome::not_applicable();
  const ExprId q = simplified_difference(f, expanded_value(pool.mul({d.value(), y}), pool), pool);
  if (contains(pool, q, y)) return ClassOutcome::not_applicable();
  const ExprId p = expanded_value(neg(d.value(), pool), pool);
  auto i1 = dsolve_needs_integral({p}, x, ctx, pool);
  if (!i1.ok()) return quadrature_failed("linear", "\u222B p(x) dx", p, i1.error(), pool);
  const ExprId mu = exp_folding_logs(i1.value(), pool);
  const ExprId w = expanded_value(pool.mul({mu, q}), pool);
  auto i2 = dsolve_needs_integral({w}, x, ctx, pool);
  if (!i2.ok()) return quadrature_failed("linear", "\u222B \u03BC(x)\u00B7q(x) dx", w, i2.error(), pool);
  const ExprId c = fresh_constant(ctx, pool);
  const ExprId y0 = simplified_quotient(expanded_value(pool.add({i2.value(), c}), pool), mu, pool);
  return finish_explicit(problem, y0, {c}, "linear", pool);
}

}  // namespace veltrane::dsolve_detail
