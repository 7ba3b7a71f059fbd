// The Bernoulli class: y' + p(x)·y = q(x)·yⁿ with an integer n ≠ 0, 1. With
// v = y^(1−n) the equation is linear in v; the answer is written directly as
//   y = ((∫ μ·(1−n)·q dx + C)/μ)^(1/(1−n)),  μ = exp(∫ (1−n)·p dx),
// without introducing v as a symbol.

#include <limits>
#include <vector>

#include "ode/dsolve/dsolve_internal.hpp"

namespace veltrane::dsolve_detail {

// Solves y' = f(x, y) when f is a sum of terms in y and in one other integer power of y, with
// coefficients free of y. split_y_monomial reads a term as a coefficient times a power of y;
// dsolve_bernoulli sorts the terms by that power and then runs two integrals in order, since the
// integrand of the second contains the integrating factor built from the first. A term that does
// not fit makes the class decline, while an integral that does not close is reported as a failure.
std::optional<std::pair<ExprId, std::int64_t>> split_y_monomial(ExprId t, ExprId y, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(t))) {
    factors.assign(m->args.begin(), m->args.end());
  } else {
    factors.push_back(t);
  }
  // Powers add up over the factors: x·y·y^(−3) gives the coefficient x and exponent −2, and a term
  // without y keeps exponent 0.
  std::int64_t exponent = 0;
  std::vector<ExprId> coefficient;
  for (ExprId g : factors) {
    if (g == y) {
      if (__builtin_add_overflow(exponent, 1, &exponent)) return std::nullopt;
      continue;
    }
    if (const auto* p = std::get_if<node::Pow>(&pool.get(g)); p != nullptr && p->base == y) {
      const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
      if (k == nullptr || !k->value.fits_slong_p()) return std::nullopt;
      if (__builtin_add_overflow(exponent, std::int64_t{k->value.get_si()}, &exponent)) return std::nullopt;
      continue;
    }
    // Here y sits inside another factor, as in sin(y) or (x + y)², so the term is no monomial in
    // y.
    if (contains(pool, g, y)) return std::nullopt;
    coefficient.push_back(g);
  }
  const ExprId c = expanded_value(coefficient.empty() ? pool.integer(1) : pool.mul(coefficient), pool);
  return std::pair{c, exponent};
}

ClassOutcome dsolve_bernoulli(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = problem.x;
  const ExprId y = problem.y;
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(f))) {
    terms.assign(a->args.begin(), a->args.end());
  } else {
    terms.push_back(f);
  }
  std::vector<ExprId> linear_part;
  std::vector<ExprId> power_part;
  std::optional<std::int64_t> n;
  for (ExprId t : terms) {
    auto split = split_y_monomial(t, y, pool);
    if (!split || contains(pool, split->first, y)) return ClassOutcome::not_applicable();
    const auto [c, m] = *split;
    if (m == 1) {
      linear_part.push_back(c);
      continue;
    }
    // With y + x·y² + y³ the second term sets n = 2 and the third, with m = 3, ends the attempt.
    if (m == 0 || (n && *n != m)) return ClassOutcome::not_applicable();
    power_part.push_back(c);
    n = m;
  }
  // 1 − n must be representable.
  if (!n || *n == std::numeric_limits<std::int64_t>::min()) return ClassOutcome::not_applicable();
  // The linear terms move to the left side of the equation, hence the sign change.
  const ExprId p = expanded_value(neg(linear_part.empty() ? pool.integer(0) : pool.add(linear_part), pool), pool);
  const ExprId q = expanded_value(pool.add(power_part), pool);
  if (contains(pool, p, y) || contains(pool, q, y)) return ClassOutcome::not_applicable();
  // Never zero, because m = 1 went to linear_part; the root exponent 1/(1 − n) below relies on
  // that. For y' = 2·y + x·y³: p = −2, q = x, 1 − n = −2, w = 4, v = −2·x and the final exponent
  // is −1/2.
  const std::int64_t one_minus_n = 1 - *n;
  const ExprId k = pool.integer_i64(one_minus_n);
  const ExprId w = expanded_value(pool.mul({k, p}), pool);
  const ExprId v = expanded_value(pool.mul({k, q}), pool);
  auto i1 = dsolve_needs_integral({w}, x, ctx, pool);
  if (!i1.ok()) return quadrature_failed("bernoulli", "\u222B (1\u2212n)\u00B7p(x) dx", w, i1.error(), pool);
  const ExprId mu = exp_folding_logs(i1.value(), pool);
  const ExprId u = expanded_value(pool.mul({mu, v}), pool);
  auto i2 = dsolve_needs_integral({u}, x, ctx, pool);
  if (!i2.ok()) {
    return quadrature_failed("bernoulli", "\u222B \u03BC(x)\u00B7(1\u2212n)\u00B7q(x) dx", u, i2.error(), pool);
  }
  const ExprId c = fresh_constant(ctx, pool);
  // The constant must join the integral before the division by μ, or the C/μ term would be lost.
  const ExprId l = simplified_quotient(expanded_value(pool.add({i2.value(), c}), pool), mu, pool);
  const ExprId y0 = expanded_value(pool.pow(l, pool.rational_i64(1, one_minus_n)), pool);
  return finish_explicit(problem, y0, {c}, "bernoulli", pool);
}

}  // namespace veltrane::dsolve_detail
