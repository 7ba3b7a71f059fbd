// The homogeneous class: y' = f(x, y) with f(λx, λy) = f(x, y). With y = v·x
// the equation becomes the separable x·v' = G(v) − v, G(v) = f(1, v), so
//
//   ∫ dv/(G(v) − v) = log x + C.
//
// Homogeneity is seen symbolically when substituting y = v·x removes x;
// otherwise a fixed numeric test compares f at four points with f at the
// points scaled by 2 and by 0.45. The relation in v is solved for v when it
// can be and the answer verifies; otherwise the relation, written back in
// y/x, is the (verified) implicit answer.

#include <cmath>

#include "ode/dsolve/dsolve_internal.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::dsolve_detail {

namespace {

constexpr double kHomogeneityPoints[4][2] = {{1.3, 0.7}, {0.9, 2.1}, {2.4, -1.1}, {0.6, 1.7}};

std::optional<double> homogeneous_value_at(ExprId f, ExprId x, ExprId y, double xv, double yv, const ExprPool& pool) {
  RealBindings b;
  b.emplace(x, xv);
  b.emplace(y, yv);
  std::optional<double> v = verify_eval_real(f, b, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// f(2x, 2y) and f(0.45x, 0.45y) agree with f(x, y) at every point where both
// are finite, on at least four comparisons.
bool numerically_homogeneous(ExprId f, ExprId x, ExprId y, const ExprPool& pool) {
  int agreeing = 0;
  for (const auto& [x0, y0] : kHomogeneityPoints) {
    std::optional<double> r0 = homogeneous_value_at(f, x, y, x0, y0, pool);
    if (!r0) continue;
    for (double scale : {2.0, 0.45}) {
      std::optional<double> r = homogeneous_value_at(f, x, y, scale * x0, scale * y0, pool);
      if (!r) continue;
      if (std::abs(*r - *r0) > (std::abs(*r0) + 1) * 1e-9) return false;
      ++agreeing;
    }
  }
  return agreeing >= 4;
}

}  // namespace

ClassOutcome dsolve_homogeneous(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = problem.x;
  const ExprId y = problem.y;
  if (!contains(pool, f, x) || !contains(pool, f, y)) return ClassOutcome::not_applicable();
  const ExprId v = pool.symbol("__v_hom", Domain::Real);
  ExprId g = substitute_simplified(f, y, expanded_value(pool.mul({v, x}), pool), pool);
  if (contains(pool, g, x)) g = last_rewrite(g, pool);
  if (contains(pool, g, x)) {
    if (!numerically_homogeneous(f, x, y, pool)) return ClassOutcome::not_applicable();
    g = expanded_value(substitute_simplified(g, x, pool.integer(1), pool), pool);
    if (contains(pool, g, x)) return ClassOutcome::not_applicable();
  }
  const ExprId d = simplified_difference(g, v, pool);
  if (is_zero_expanded(d, pool)) return ClassOutcome::not_applicable();
  const ExprId r = expanded_value(pool.pow(d, pool.integer(-1)), pool);
  auto integral = dsolve_needs_integral({r}, v, ctx, pool);
  if (!integral.ok()) {
    return quadrature_failed("homogeneous", "\u222B dv/(G(v)\u2212v)", r, integral.error(), pool);
  }
  const ExprId c = fresh_constant(ctx, pool);
  const ExprId log_plus_c = expanded_value(pool.add({pool.func("log", {x}), c}), pool);
  const ExprId relation_v = simplified_difference(integral.value(), log_plus_c, pool);
  if (std::optional<ExprId> solved = solve_relation_for_y(relation_v, x, v, c, pool)) {
    const ExprId candidate = expanded_value(pool.mul({*solved, x}), pool);
    if (!contains(pool, candidate, v)) {
      ClassOutcome explicit_outcome = finish_explicit(problem, candidate, {c}, "homogeneous", pool);
      if (explicit_outcome.kind == ClassOutcome::Kind::Found) return explicit_outcome;
    }
  }
  const ExprId relation = simplified_difference(
      substitute_simplified(integral.value(), v, simplified_quotient(y, x, pool), pool), log_plus_c, pool);
  if (contains(pool, relation, v)) return ClassOutcome::not_applicable();
  return finish_implicit(problem, relation, {c}, "homogeneous", pool);
}

}  // namespace veltrane::dsolve_detail
