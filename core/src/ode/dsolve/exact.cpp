// The exact class: F read as M(x, y) + N(x, y)·y' = 0. When M dx + N dy is
// exact (M_y = N_x), a potential Φ with Φ_x = M and Φ_y = N gives the
// relation Φ = C. Otherwise an integrating factor is tried that depends on x
// alone, μ = exp(∫ (M_y − N_x)/N dx), and one that depends on y alone,
// μ = exp(∫ (N_x − M_y)/M dy); a factor whose integral does not close, or
// that does not make the form exact, drops out silently. The relation goes
// to the finishing step, which solves it for y where it can.

#include <vector>

#include "kernel/display.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "poly/cancel.hpp"

namespace veltrane::dsolve_detail {

namespace {

struct ExactCandidate {
  ExprId m;
  ExprId n;
  const char* tag;
};

}  // namespace

ExprId cancel_in_xy(ExprId a, ExprId x, ExprId y, ExprPool& pool) {
  const ExprId rewritten = last_rewrite(a, pool);
  auto cancelled = cancel(rewritten, {x, y}, pool);
  if (cancelled.ok()) return expanded_value(cancelled.value(), pool);
  return rewritten;
}

ClassOutcome dsolve_exact(const DsolveProblem& problem, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = problem.x;
  const ExprId y = problem.y;
  const ExprId p = problem.derivs[0];
  auto nr = differentiate_or_message(problem.equation, p, pool);
  if (!nr.ok()) return ClassOutcome::failed(std::move(nr.error()));
  const ExprId n = nr.value();
  if (contains(pool, n, p) || is_zero_expanded(n, pool)) return ClassOutcome::not_applicable();
  const ExprId m = simplified_difference(problem.equation, expanded_value(pool.mul({n, p}), pool), pool);
  if (contains(pool, m, p)) return ClassOutcome::not_applicable();
  auto my = differentiate_or_message(m, y, pool);
  auto nx = differentiate_or_message(n, x, pool);
  if (!my.ok() || !nx.ok()) return ClassOutcome::not_applicable();
  const ExprId j = simplified_difference(my.value(), nx.value(), pool);

  std::vector<ExactCandidate> candidates;
  auto add_factored = [&](ExprId rate, ExprId var, const char* tag) {
    auto integral = dsolve_needs_integral({rate}, var, ctx, pool);
    if (!integral.ok()) return;
    const ExprId mu = exp_folding_logs(integral.value(), pool);
    candidates.push_back({expanded_value(pool.mul({mu, m}), pool), expanded_value(pool.mul({mu, n}), pool), tag});
  };
  if (is_zero_expanded(j, pool)) {
    candidates.push_back({m, n, "exact"});
  } else {
    const ExprId a = cancel_in_xy(simplified_quotient(j, n, pool), x, y, pool);
    if (!contains(pool, a, y)) add_factored(a, x, "exact_integrating_factor_x");
    const ExprId b = cancel_in_xy(simplified_quotient(expanded_value(neg(j, pool), pool), m, pool), x, y, pool);
    if (!contains(pool, b, x)) add_factored(b, y, "exact_integrating_factor_y");
  }
  if (candidates.empty()) return ClassOutcome::not_applicable();

  std::vector<DsolveError> errors;
  for (const ExactCandidate& cand : candidates) {
    if (budget_stopped(ctx)) return ClassOutcome::not_applicable();
    auto cmy = differentiate_or_message(cand.m, y, pool);
    if (!cmy.ok()) {
      errors.push_back(std::move(cmy.error()));
      continue;
    }
    auto cnx = differentiate_or_message(cand.n, x, pool);
    if (!cnx.ok()) {
      errors.push_back(std::move(cnx.error()));
      continue;
    }
    if (!is_zero_expanded(simplified_difference(cmy.value(), cnx.value(), pool), pool)) continue;
    auto phi_x = dsolve_needs_integral({cand.m}, x, ctx, pool);
    if (!phi_x.ok()) {
      errors.push_back(quadrature_failure("exact needs \u222B M dx of `" + display_plain(pool, cand.m) +
                                          "`: " + phi_x.error().display()));
      continue;
    }
    auto d = differentiate_or_message(phi_x.value(), y, pool);
    if (!d.ok()) {
      errors.push_back(std::move(d.error()));
      continue;
    }
    const ExprId w = simplified_difference(cand.n, d.value(), pool);
    if (contains(pool, w, x)) continue;
    auto g = dsolve_needs_integral({w}, y, ctx, pool);
    if (!g.ok()) {
      errors.push_back(exact_quadrature_failure(pool, w, std::move(g.error())));
      continue;
    }
    const ExprId phi = expanded_value(pool.add({phi_x.value(), g.value()}), pool);
    const std::uint64_t saved_index = ctx.next_index;
    const std::size_t saved_length = ctx.allocated.size();
    const ExprId c = fresh_constant(ctx, pool);
    ClassOutcome outcome = finish_relation(problem, simplified_difference(phi, c, pool), {c}, cand.tag, pool);
    if (outcome.kind == ClassOutcome::Kind::Found) return outcome;
    rollback_constants(ctx, saved_index, saved_length);
    if (outcome.kind == ClassOutcome::Kind::Failed) errors.push_back(std::move(outcome.error));
  }
  if (errors.empty()) return ClassOutcome::not_applicable();
  return ClassOutcome::failed(std::move(errors.front()));
}

}  // namespace veltrane::dsolve_detail
