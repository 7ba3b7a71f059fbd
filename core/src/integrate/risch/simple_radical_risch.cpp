// Simple radicals a^(1/n), n ≥ 3, one Risch equation over ℚ(x) per component.
#include "integrate/risch/simple_radical_risch.hpp"

#include "integrate/integrate_rules.hpp"
#include "integrate/rational_integrate.hpp"
#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/exp_radical.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

IntegrateError srr_no_solution(ExprId f, const ExprPool& pool) {
  return IntegrateError::non_elementary("∫ " + display_plain(pool, f) +
                                        " dx: the Risch differential equation over ℚ(x) for a simple-radical "
                                        "component has no rational solution");
}

// Works on a copy, so the caller's polynomial is unchanged. After trimming, empty means zero and a
// size of 2 or more means positive degree, which the tests below rely on.
QPoly srr_trimmed(QPoly p) {
  qpoly_trim(p);
  return p;
}

// The term y·a^(i/n) of a solved component, or the failure of the component.
struct SrrComponent {
  // At most one of the two is set. Both empty means the solution was zero and the component adds
  // nothing to the sum.
  std::optional<ExprId> term;
  std::optional<IntegrateError> error;
};

// Solves y' + (pn/pd)*y = g over ℚ(x) and returns y/extra_den times a^(i/n). extra_den undoes a
// change of unknown made by the caller; it is one when there was none.
SrrComponent srr_solve(ExprId f, const QPoly& pn, const QPoly& pd, const RatFn& g, const QPoly& extra_den,
                       std::size_t i, std::uint64_t n, ExprId ae, ExprId x, ExprPool& pool) {
  RdeRationalResult y = solve_rde_rational(pn, pd, g.num, g.den);
  if (!y.ok()) {
    // A budget stop keeps its own text, so it does not look like an undecided equation.
    if (y.error().budget) return {std::nullopt, budget_error_text(*y.error().budget)};
    return {std::nullopt, simple_radical_undecided_error(y.error(), f, pool)};
  }
  if (!y.value()) {
    // "No solution" is a claim about the equation, so it is made only if no budget stop has been
    // reached; otherwise the search may have ended early.
    if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return {std::nullopt, budget_error_text(*stop)};
    return {std::nullopt, srr_no_solution(f, pool)};
  }
  const auto& [num, den] = *y.value();
  if (srr_trimmed(num).empty()) return {};
  const ExprId c = ratfn_to_expr(num, qpoly_mul(den, extra_den), x, pool);
  const ExprId root = pool.pow(ae, pool.rational_i32(static_cast<std::int32_t>(i), static_cast<std::int32_t>(n)));
  return {pool.mul({c, root}), std::nullopt};
}

// No terms give 0, and a single term is used without a sum around it. The rule's own step is
// pushed last, so it records the simplified value as the result for f.
RouteOutcome srr_finish(std::vector<ExprId> terms, DerivationLog steps, const char* rule, ExprId f, ExprPool& pool) {
  const ExprId sum = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
  DerivationLog s = simplify(sum, pool);
  steps.value = s.value;
  steps.extend(std::move(s.steps));
  steps.push(DerivationStep{rule, f, steps.value, {}});
  return RouteOutcome::found_with(std::move(steps));
}

}  // namespace

// Reported as NotImplemented, unlike srr_no_solution: here the solver gave up and nothing is known
// about the component.
IntegrateError simple_radical_undecided_error(const AlgRdeError& reason, ExprId f, const ExprPool& pool) {
  return IntegrateError::not_implemented("∫ " + display_plain(pool, f) +
                                         " dx: the Risch differential equation for a simple-radical component could "
                                         "not be decided: " +
                                         reason.display());
}

RouteOutcome simple_radical_risch(ExprId f, ExprId x, ExprPool& pool) {
  const std::optional<RadicalRecord> rad = unique_radical(f, x, pool);
  if (!rad || rad->n < 3 || rad->n > kRadicalMaxIndex) return RouteOutcome::declined();
  const QPoly a = srr_trimmed(rad->a);
  if (a.size() < 2) return RouteOutcome::declined();
  const QPoly da = qpoly_derivative(a);
  // A common factor of a and a' is a repeated factor of a. For a = x^2*(x + 1) the gcd is x, so
  // the general form takes over.
  if (srr_trimmed(qpoly_gcd(a, da)).size() >= 2) return simple_radical_risch_general(f, rad->n, a, x, pool);
  const AlgField field = AlgField::radical(static_cast<unsigned>(rad->n), a);
  const std::optional<AlgElem> c = expr_to_radical_element(f, rad->n, rad->a, field, x, pool);
  if (!c) return RouteOutcome::declined();
  const ExprId ae = qpoly_to_expr(a, x, pool);
  DerivationLog steps{0, {}};
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < c->size(); ++i) {
    if ((*c)[i].is_zero()) continue;
    // The component without the radical is an ordinary rational function. If the rules fail on it,
    // the whole route fails.
    if (i == 0) {
      auto r = integrate_by_rules(ratfn_to_expr((*c)[0].num, (*c)[0].den, x, pool), x, pool, steps);
      if (!r.ok()) return RouteOutcome::failed(std::move(r.error()));
      terms.push_back(r.value());
      continue;
    }
    // pn/pd is (i/n)*(a'/a), the logarithmic derivative of a^(i/n). For a = x, n = 3, i = 1 and
    // coefficient 1 the equation is y' + y/(3x) = 1, solved by y = 3x/4, so the term is
    // (3x/4)*x^(1/3).
    const QPoly pn = qpoly_scale(da, BigRat(static_cast<unsigned long>(i)));
    const QPoly pd = qpoly_scale(a, BigRat(static_cast<unsigned long>(rad->n)));
    SrrComponent s = srr_solve(f, pn, pd, (*c)[i], qpoly_one(), i, rad->n, ae, x, pool);
    if (s.error) return RouteOutcome::failed(std::move(*s.error));
    if (s.term) terms.push_back(*s.term);
  }
  return srr_finish(std::move(terms), std::move(steps), "simple_radical_risch", f, pool);
}

RouteOutcome simple_radical_risch_general(ExprId f, std::uint64_t n, const QPoly& a0, ExprId x, ExprPool& pool) {
  const QPoly a = srr_trimmed(a0);
  // B and C are built from the squarefree factors alone, which leaves no place for a leading
  // constant, so a must be monic for a = B^n*C to hold.
  if (a.empty() || a.back() != 1) return RouteOutcome::declined();
  const std::optional<SquarefreeDecomposition> sq = qpoly_squarefree(a);
  if (!sq) return RouteOutcome::declined();
  QPoly B = qpoly_one(), C = qpoly_one();
  for (const auto& [p, e] : *sq) {
    // An exponent e is split as n*(e/n) + e%n. For n = 3 and e = 5, p goes into B once and into C
    // squared.
    if (e >= n) B = qpoly_mul(B, qpoly_pow(p, static_cast<std::uint32_t>(e / n)));
    if (e % n != 0) C = qpoly_mul(C, qpoly_pow(p, static_cast<std::uint32_t>(e % n)));
  }
  const std::optional<SquarefreeDecomposition> sqc = qpoly_squarefree(C);
  if (!sqc) return RouteOutcome::declined();
  const RadicalRecord rad{n, a};
  const AlgField field = AlgField::radical(static_cast<unsigned>(n), a);
  const std::optional<AlgElem> c = expr_to_radical_element(f, rad.n, rad.a, field, x, pool);
  if (!c) return RouteOutcome::declined();
  const QPoly dC = qpoly_derivative(C);
  const ExprId ae = qpoly_to_expr(a, x, pool);
  DerivationLog steps{0, {}};
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < c->size(); ++i) {
    const RatFn& ci = (*c)[i];
    if (ci.is_zero()) continue;
    QPoly M = qpoly_one();
    for (const auto& [p, e] : *sqc) {
      // M collects the whole powers in C^(i/n). With e = 2, i = 2 and n = 3, k is 4/3 rounded down
      // to 1, which leaves p^(1/3) under the root.
      const std::uint64_t k = static_cast<std::uint64_t>(e) * i / n;
      if (k > 0) M = qpoly_mul(M, qpoly_pow(p, static_cast<std::uint32_t>(k)));
    }
    const QPoly Bi = qpoly_pow(B, static_cast<std::uint32_t>(i));
    // The equation is set up for β = C^(i/n)/M. Since α^i = B^i*M*β, the coefficient of β is
    // ci*B^i*M.
    const RatFn gi = RatFn::make(qpoly_mul(qpoly_mul(ci.num, Bi), M), ci.den);
    // For i = 0 both B^i and M are one, so gi is the plain coefficient.
    if (i == 0) {
      auto r = integrate_by_rules(ratfn_to_expr(gi.num, gi.den, x, pool), x, pool, steps);
      if (!r.ok()) return RouteOutcome::failed(std::move(r.error()));
      terms.push_back(r.value());
      continue;
    }
    const QPoly dM = qpoly_derivative(M);
    // P/Q is β'/β = (i/n)*(C'/C) - M'/M over the common denominator n*C*M.
    const QPoly P = qpoly_sub(qpoly_scale(qpoly_mul(dC, M), BigRat(static_cast<unsigned long>(i))),
                              qpoly_scale(qpoly_mul(C, dM), BigRat(static_cast<unsigned long>(n))));
    const QPoly Q = qpoly_scale(qpoly_mul(C, M), BigRat(static_cast<unsigned long>(n)));
    // Dividing by B^i*M turns y*β back into a multiple of a^(i/n). For a = x^4, n = 3, i = 1 and
    // ci = 1, B and C are both x and M is 1; y' + y/(3x) = x gives y = 3x^2/7, so the term is
    // (3x/7)*a^(1/3).
    SrrComponent s = srr_solve(f, P, Q, gi, qpoly_mul(Bi, M), i, n, ae, x, pool);
    if (s.error) return RouteOutcome::failed(std::move(*s.error));
    if (s.term) terms.push_back(*s.term);
  }
  return srr_finish(std::move(terms), std::move(steps), "simple_radical_risch_general", f, pool);
}

}  // namespace veltrane
