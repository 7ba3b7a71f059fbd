// The Riccati class: y' = q0(x) + q1(x)·y + q2(x)·y² with q2 ≠ 0. A
// polynomial particular solution y_p of degree at most two whose
// coefficients come from the table 0, 1, −1, 2, −2, 1/2, −1/2, 3, −3 is
// searched (819 candidates, each one derivative, one substitution and one
// zero test, skipped when an f64 screen at two points already shows the
// candidate fails); with it, v = 1/(y − y_p) satisfies the linear equation
// v' = −(q1 + 2·q2·y_p)·v − q2, so
//
//   y = y_p + μ/(∫ −μ·q2 dx + C),  μ = exp(∫ (q1 + 2·q2·y_p) dx).
//
// Without such a y_p the general solution needs the solutions of the
// associated second-order linear equation, which dsolve does not produce,
// and the class says so.

#include <cmath>
#include <vector>

#include "kernel/display.hpp"
#include "ode/dsolve/dsolve_internal.hpp"

namespace veltrane::dsolve_detail {

namespace {

using RiccatiCoefficient = std::pair<std::int64_t, std::int64_t>;

const std::vector<RiccatiCoefficient>& riccati_table() {
  static const std::vector<RiccatiCoefficient> table{{0, 1}, {1, 1},  {-1, 1}, {2, 1}, {-2, 1},
                                                     {1, 2}, {-1, 2}, {3, 1},  {-3, 1}};
  return table;
}

// Σ ci·x^i over the non-zero entries of the tuple, simplified.
ExprId riccati_candidate(const std::vector<RiccatiCoefficient>& tuple, ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < tuple.size(); ++i) {
    if (tuple[i].first == 0) continue;
    const ExprId c = pool.rational_i64(tuple[i].first, tuple[i].second);
    terms.push_back(i == 0 ? c : pool.mul({c, pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  }
  if (terms.empty()) return pool.integer(0);
  return expanded_value(pool.add(terms), pool);
}

// True when y_p' − f(x, y_p) is plainly not zero at 0.37 or 1.29, both
// computed in f64 without building the candidate: the symbolic test of
// such a candidate cannot succeed. f is summed term by term, and the
// tolerance grows with the sum of the terms' magnitudes, so the rounding
// of large terms that cancel (y' = 10⁹·(y − y_p)² + y_p' expanded) never
// rejects the particular solution. Where a term has no finite value (a
// parameter, a function the evaluator does not know, a pole) nothing is
// concluded.
bool riccati_screen_rejects(const std::vector<RiccatiCoefficient>& tuple, const std::vector<ExprId>& f_terms, ExprId x,
                            ExprId y, const ExprPool& pool) {
  for (double x0 : {0.37, 1.29}) {
    double yp = 0;
    double slope = 0;
    for (std::size_t i = 0; i < tuple.size(); ++i) {
      const double c = static_cast<double>(tuple[i].first) / static_cast<double>(tuple[i].second);
      const double k = static_cast<double>(i);
      yp += c * std::pow(x0, k);
      if (i >= 1) slope += k * c * std::pow(x0, k - 1);
    }
    RealBindings at;
    at.emplace(x, x0);
    at.emplace(y, yp);
    double value = 0;
    double magnitude = 0;
    bool finite = true;
    for (ExprId t : f_terms) {
      std::optional<double> v = verify_eval_real(t, at, pool);
      finite = v && std::isfinite(*v);
      if (!finite) break;
      value += *v;
      magnitude += std::abs(*v);
    }
    if (!finite || !std::isfinite(magnitude)) continue;
    if (std::abs(slope - value) > 1e-6 * (1 + std::abs(slope) + magnitude)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::vector<RiccatiCoefficient>> coefficient_tuples(std::size_t length,
                                                                const std::vector<RiccatiCoefficient>& table) {
  if (length == 0) return {{}};
  std::vector<std::vector<RiccatiCoefficient>> out;
  const std::vector<std::vector<RiccatiCoefficient>> shorter = coefficient_tuples(length - 1, table);
  for (const RiccatiCoefficient& first : table) {
    for (const std::vector<RiccatiCoefficient>& rest : shorter) {
      std::vector<RiccatiCoefficient> t{first};
      t.insert(t.end(), rest.begin(), rest.end());
      out.push_back(std::move(t));
    }
  }
  return out;
}

ClassOutcome dsolve_riccati(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = problem.x;
  const ExprId y = problem.y;
  const std::vector<ExprId> f_terms = add_terms(pool, f);
  std::vector<ExprId> by_power[3];
  for (ExprId t : f_terms) {
    auto split = split_y_monomial(t, y, pool);
    if (!split || contains(pool, split->first, y) || split->second < 0 || split->second > 2) {
      return ClassOutcome::not_applicable();
    }
    by_power[split->second].push_back(split->first);
  }
  const ExprId q1 = sum_expanded(pool, by_power[1]);
  const ExprId q2 = sum_expanded(pool, by_power[2]);
  if (is_zero_expanded(q2, pool)) return ClassOutcome::not_applicable();

  std::optional<ExprId> particular;
  for (std::size_t length = 1; length <= 3 && !particular; ++length) {
    for (const auto& tuple : coefficient_tuples(length, riccati_table())) {
      if (budget_stopped(ctx)) return ClassOutcome::not_applicable();
      if (riccati_screen_rejects(tuple, f_terms, x, y, pool)) continue;
      const ExprId yp = riccati_candidate(tuple, x, pool);
      auto d = differentiate_or_message(yp, x, pool);
      if (!d.ok()) {
        length = 3;
        break;
      }
      if (is_zero_expanded(simplified_difference(d.value(), substitute_simplified(f, y, yp, pool), pool), pool)) {
        particular = yp;
        break;
      }
    }
  }
  if (!particular) {
    return ClassOutcome::failed(DsolveError::unsupported(
        std::string(kParticularPrefix) + "riccati `y' = " + display_plain(pool, f) +
        "` has no polynomial particular solution of degree \u2264 2; the general solution is in terms of solutions "
        "of the associated second-order linear equation, which dsolve does not emit"));
  }
  const ExprId yp = *particular;
  const ExprId a = expanded_value(pool.add({q1, expanded_value(pool.mul({pool.integer(2), q2, yp}), pool)}), pool);
  auto i1 = dsolve_needs_integral({a}, x, ctx, pool);
  if (!i1.ok()) {
    return quadrature_failed("riccati", "\u222B (q\u2081 + 2q\u2082y_p) dx", a, i1.error(), pool);
  }
  const ExprId mu = exp_folding_logs(i1.value(), pool);
  const ExprId b = expanded_value(pool.mul({mu, expanded_value(neg(q2, pool), pool)}), pool);
  auto i2 = dsolve_needs_integral({b}, x, ctx, pool);
  if (!i2.ok()) return quadrature_failed("riccati", "\u222B \u03BC(x)\u00B7q\u2082 dx", b, i2.error(), pool);
  const ExprId c = fresh_constant(ctx, pool);
  const ExprId v = simplified_quotient(expanded_value(pool.add({i2.value(), c}), pool), mu, pool);
  const ExprId y0 = expanded_value(pool.add({yp, expanded_value(pool.pow(v, pool.integer(-1)), pool)}), pool);
  return finish_explicit(problem, y0, {c}, "riccati", pool);
}

}  // namespace veltrane::dsolve_detail
