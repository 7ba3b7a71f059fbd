// The general Euler substitution (see the header).

#include "integrate/algebraic/euler_general.hpp"

#include <utility>

#include "diff/diff.hpp"
#include "integrate/algebraic/genus0_check.hpp"
#include "integrate/algebraic/quadratic_radical_shape.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Rewrites an integrand holding one square root of a quadratic as a rational function of t,
// integrates that term by term and carries the result back to x. Control runs from
// algebraic_genus0_euler_general to integrate_termwise, which hands the t-dependent part of each
// term to eg_integrate_ratfn; a denominator that is a single power of t takes the eg_laurent path
// there. σ has to be split off before the conversion to QPoly, whose coefficients are plain
// rationals. A stage that yields nothing ends the route as declined, and a log is built only after
// the final check has passed.
ExprId eg_simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

ExprId eg_num(const BigRat& q, ExprPool& pool) {
  BigRat c = q;
  c.canonicalize();
  return rational_to_expr(pool, c);
}

// The largest degree of a term's numerator and denominator in t that is
// handed to the integrators; beyond it the route declines.
constexpr std::int64_t kEgMaxDegree = 256;

// n(t)/(d·t^k) written out as Σ cᵢ·t^(i−k); none for any other
// denominator. The driver's power rule answers such a sum at once.
std::optional<ExprId> eg_laurent(const QPoly& num, const QPoly& den, ExprId t, ExprPool& pool) {
  // Expects a trimmed, nonempty den, so that back() is its nonzero leading coefficient. For (3 +
  // 2t²)/(4t), k is 1 and lead is 4, which gives 3/4·t^(−1) + 1/2·t.
  const std::int64_t k = qpoly_degree(den);
  for (std::int64_t i = 0; i < k; ++i) {
    if (sgn(den[static_cast<std::size_t>(i)]) != 0) return std::nullopt;
  }
  const BigRat lead = den.back();
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < num.size(); ++i) {
    if (sgn(num[i]) == 0) continue;
    const std::int64_t power = static_cast<std::int64_t>(i) - k;
    const ExprId tp = power == 0 ? pool.integer(1) : power == 1 ? t : pool.pow(t, pool.integer_i64(power));
    terms.push_back(pool.mul({eg_num(num[i] / lead, pool), tp}));
  }
  // A zero numerator leaves no terms; the integrand is then the number 0, not an empty sum.
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// ∫ N/D dt by the driver (the rational integrator first for a proper
// quotient that is not a Laurent polynomial); none on any error.
std::optional<ExprId> eg_integrate_ratfn(QPoly num, QPoly den, ExprId t, ExprPool& pool) {
  if (std::optional<ExprId> L = eg_laurent(num, den, t, pool)) {
    IntegrateResult r = integrate(*L, t, pool);
    if (!r.ok()) return std::nullopt;
    return r.value().value;
  }
  const ExprId B = pool.mul({qpoly_to_expr(num, t, pool), pool.pow(qpoly_to_expr(den, t, pool), pool.integer(-1))});
  // The driver is the fallback here, called only when the rational integrator returns nothing.
  if (std::optional<ExprId> R = integrate_rational(B, t, pool)) return eg_simp(*R, pool);
  IntegrateResult r = integrate(B, t, pool);
  if (!r.ok()) return std::nullopt;
  return r.value().value;
}

}  // namespace

namespace euler_general {

std::pair<std::vector<ExprId>, std::vector<ExprId>> split_constant_factors(const std::vector<ExprId>& factors, ExprId t,
                                                                           const ExprPool& pool) {
  std::pair<std::vector<ExprId>, std::vector<ExprId>> out;
  for (ExprId f : factors) (is_free_of(pool, f, t) ? out.first : out.second).push_back(f);
  return out;
}

// All or nothing: one term that cannot be integrated discards the integrals already collected. For
// σ⁻¹·t² the constants are {σ⁻¹} and the rest is t², so the result is σ⁻¹·∫t² dt.
std::optional<ExprId> integrate_termwise(ExprId e, ExprId t, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) {
    terms.assign(a->args.begin(), a->args.end());
  } else {
    terms.push_back(e);
  }
  std::vector<ExprId> integrals;
  integrals.reserve(terms.size());
  for (ExprId term : terms) {
    std::vector<ExprId> factors;
    if (const auto* m = std::get_if<node::Mul>(&pool.get(term))) {
      factors.assign(m->args.begin(), m->args.end());
    } else {
      factors.push_back(term);
    }
    auto [constants, dependent] = split_constant_factors(factors, t, pool);
    // A term with no factor in t is a pure constant c, and its integral c·t needs no call to the
    // integrator.
    ExprId antiderivative = t;
    if (!dependent.empty()) {
      const ExprId B = dependent.size() == 1 ? dependent[0] : pool.mul(dependent);
      std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(B, t, pool);
      if (!nd) return std::nullopt;
      // Trimming comes before the tests so that leading zeros do not count towards the degree and
      // a zero denominator shows up as empty. eg_laurent also relies on it when it divides by
      // den.back().
      qpoly_trim(nd->first);
      qpoly_trim(nd->second);
      if (nd->second.empty() || qpoly_degree(nd->first) > kEgMaxDegree || qpoly_degree(nd->second) > kEgMaxDegree) {
        return std::nullopt;
      }
      std::optional<ExprId> G = eg_integrate_ratfn(std::move(nd->first), std::move(nd->second), t, pool);
      if (!G) return std::nullopt;
      antiderivative = *G;
    }
    constants.push_back(antiderivative);
    integrals.push_back(constants.size() == 1 ? constants[0] : pool.mul(std::move(constants)));
  }
  return integrals.size() == 1 ? integrals[0] : pool.add(std::move(integrals));
}

}  // namespace euler_general

RouteResult algebraic_genus0_euler_general(ExprId expr, ExprId x, ExprPool& pool) {
  const std::optional<QuadraticRadical> q = single_quadratic_radical(expr, x, pool);
  if (!q || sgn(q->a) <= 0) return RouteDeclined{};
  const BigRat& a = q->a;
  // Completes the square: P = a·((x + m)² + l). For 2x² + 4x + 6, m = 4/4 = 1 and l = 3 − 16/16 =
  // 2, and 2·((x + 1)² + 2) gives P again.
  const BigRat m = q->b / (2 * a);
  const BigRat l = q->c / a - (q->b * q->b) / (4 * a * a);

  const ExprId t = pool.symbol("$euler_t$", Domain::Real, true);
  const ExprId sigma = pool.symbol("$euler_sqrt_a$", Domain::Real, true);
  const ExprId t2 = pool.pow(t, pool.integer(2));
  const ExprId inv2t = pool.pow(pool.mul({pool.integer(2), t}), pool.integer(-1));
  // Solving √(u² + l) = t − u for u gives u = (t² − l)/(2t), and x = u − m. With l = 2, m = 1 and
  // t = 2, u is 0.5 and x is −0.5; root_of_t gives 6/4 = 1.5, which equals √(0.25 + 2).
  const ExprId x_of_t =
      eg_simp(pool.add({pool.mul({pool.add({t2, eg_num(BigRat(-l), pool)}), inv2t}), eg_num(BigRat(-m), pool)}), pool);
  const ExprId root_of_t = pool.mul({pool.add({t2, eg_num(l, pool)}), inv2t});
  const ExprId sqrtP = pool.func("sqrt", {q->radical.radicand});
  // The inverse map t = u + √P/σ. It uses the radicand as found in the integrand, so the answer is
  // written with the same square root.
  const ExprId t_of_x = pool.add({x, eg_num(m, pool), pool.mul({sqrtP, pool.pow(sigma, pool.integer(-1))})});

  const std::optional<ExprId> rewritten = rewrite_with_split_radical(expr, x, q->N, sigma, root_of_t, x_of_t, pool);
  if (!rewritten) return RouteDeclined{};
  const std::optional<ExprId> dx = diff_value(x_of_t, t, pool);
  if (!dx) return RouteDeclined{};
  // Simplified as a whole because integrate_termwise splits only the outermost sum and the product
  // directly below it. A σ inside a factor that also contains t is not pulled out.
  const ExprId integrand_t = eg_simp(pool.mul({*rewritten, eg_simp(*dx, pool)}), pool);
  std::optional<ExprId> G;
  {
    // The block limits the policy to the integration: scope is destroyed before rootsum_expand
    // runs.
    const RootsumPolicyScope scope(1);
    G = euler_general::integrate_termwise(integrand_t, t, pool);
  }
  if (!G) return RouteDeclined{};
  const std::optional<ExprId> expanded = rootsum_expand(*G, pool);
  if (!expanded) return RouteDeclined{};
  // Two passes: t first (its value holds σ), then σ.
  SubsMapping first;
  first[t] = t_of_x;
  const ExprId in_x = subs(*expanded, first, pool);
  SubsMapping second;
  second[sigma] = pool.func("sqrt", {eg_num(a, pool)});
  const ExprId candidate = eg_simp(subs(in_x, second, pool), pool);
  // F, the form handed back by the check, is what gets logged and returned, not candidate.
  auto [ok, F] = check_with_sqrt_normal_form(candidate, expr, q->radical.radicand, x, pool);
  if (!ok) return RouteDeclined{};
  DerivationLog log{F, {}};
  log.push(DerivationStep{"algebraic_genus0_euler_general", expr, F, {}});
  return log;
}

}  // namespace veltrane
