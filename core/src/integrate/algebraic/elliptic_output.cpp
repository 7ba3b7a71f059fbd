// The genus-one elliptic outputs (see the header).
//
// Exact data (P, B) are read once into doubles, each rational rounded toward
// zero; the reduction, the root and pole lists and the sample points are
// computed in f64, the answers are exact expressions whose constants come
// from recognize_f64_constant, and only the gate decides whether an answer
// is returned.

#include "integrate/algebraic/elliptic_output.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "assume/assume.hpp"
#include "budget/budget.hpp"
#include "integrate/algebraic/curve_list_helpers.hpp"
#include "integrate/algebraic/elliptic_pi_terms.hpp"
#include "integrate/algebraic/f64_constant.hpp"
#include "integrate/algebraic/f64_poly_roots.hpp"
#include "integrate/algebraic/legendre_reduction.hpp"
#include "kernel/walk.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// A nonzero rational too small for a double can become 0.0 here, and a huge one infinity, so
// callers test the converted value again even where the exact one was already known to be nonzero.
double eo_to_f64(const BigRat& q) { return mpq_get_d(q.get_mpq_t()); }

// Keeps the order of the QPoly, constant term first, so index i holds the coefficient of xⁱ and
// back() the leading one; eo_horner and eo_curve rely on that.
std::vector<double> eo_coefficients(const QPoly& p) {
  std::vector<double> out;
  out.reserve(p.size());
  for (const BigRat& c : p) out.push_back(eo_to_f64(c));
  return out;
}

// Runs from the leading coefficient down to the constant term: {1, 0, 2} at x = 3 goes 2, 6, 19,
// which is 1 + 2·3². An empty list gives 0.
double eo_horner(const std::vector<double>& c, double x) {
  double v = 0.0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * x + *it;
  return v;
}

// P as a rational polynomial of degree 3 or 4 with a nonzero leading double.
struct EoCurve {
  std::vector<double> coefficients;
  int degree;
  double lead;
};
std::optional<EoCurve> eo_curve(ExprId P, ExprId x, const ExprPool& pool) {
  const std::optional<QPoly> q = radicand_polynomial(P, x, pool);
  if (!q) return std::nullopt;
  const std::int64_t deg = qpoly_degree(*q);
  if (deg != 3 && deg != 4) return std::nullopt;
  std::vector<double> c = eo_coefficients(*q);
  const double lead = c.back();
  // The exact leading coefficient is nonzero, but its double may have underflowed to 0.0; the
  // degree passed on to the reduction would then not match the coefficients.
  if (lead == 0.0) return std::nullopt;
  return EoCurve{std::move(c), static_cast<int>(deg), lead};
}

ExprId eo_sqrt_p(ExprId P, ExprPool& pool) { return pool.func("sqrt", {P}); }

// Powers 0 and 1 are written as 1 and x, so no trivial Pow node is built. The product is not
// simplified here.
ExprId eo_power_times_sqrt(ExprPool& pool, ExprId x, ExprId sp, std::int64_t k) {
  ExprId xk = k == 0 ? pool.integer(1) : k == 1 ? x : pool.pow(x, pool.integer(static_cast<std::int32_t>(k)));
  return pool.mul({xk, sp});
}
// Builds √P/(x − r)^power as a product with a negative exponent: r = 2 and power = 2 give √P·(x +
// (−2))^(−2). The root enters as a recognized constant, not as the raw double.
ExprId eo_sqrt_over_linear(ExprPool& pool, ExprId x, ExprId sp, double r, std::int32_t power) {
  const ExprId lin = pool.add({x, recognize_f64_constant(pool, -r)});
  return pool.mul({sp, pool.pow(lin, pool.integer(-power))});
}

// Joins the lists in argument order and drops no duplicates, so a term present in two of the
// arguments appears twice in the result.
template <class... Lists>
std::vector<ExprId> eo_concat(const Lists&... lists) {
  std::vector<ExprId> out;
  (out.insert(out.end(), lists.begin(), lists.end()), ...);
  return out;
}

// B·P as an exact rational constant when it is one although the simplifier
// kept a factor and its reciprocal apart (a product radicand and its
// inverse): N·P divided by D with no remainder and a constant quotient.
std::optional<ExprId> eo_constant_product(ExprId B, ExprId P, ExprId x, ExprPool& pool) {
  // For P = (x² + 1)(x² + 4) and B = 3/(x⁴ + 5x² + 4), N·P = 3x⁴ + 15x² + 12 divided by D leaves
  // quotient 3 and remainder 0, so the result is 3.
  const std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(B, x, pool);
  const std::optional<QPoly> p = nd ? radicand_polynomial(P, x, pool) : std::nullopt;
  // A negative degree marks the zero polynomial, which must not reach the division below as a
  // divisor.
  if (!p || qpoly_degree(nd->second) < 0) return std::nullopt;
  auto [quo, rem] = qpoly_divrem(qpoly_mul(nd->first, *p), nd->second);
  // The quotient must have degree exactly 0: this refuses a product that still depends on x and
  // also a zero one, and makes quo[0] valid.
  if (qpoly_degree(rem) >= 0 || qpoly_degree(quo) != 0) return std::nullopt;
  return rational_to_expr(pool, quo[0]);
}

}  // namespace

// Tries the direct polynomial reading first and the rational-function reading only if that fails.
// Degree 0 of the denominator means a nonzero constant, so its reciprocal exists; (2x³ + 2)/2 is
// scaled by 1/2 to x³ + 1.
std::optional<QPoly> radicand_polynomial(ExprId P, ExprId x, const ExprPool& pool) {
  if (std::optional<QPoly> q = expr_to_qpoly(P, x, pool)) return q;
  const std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(P, x, pool);
  if (!nd || qpoly_degree(nd->second) != 0) return std::nullopt;
  return qpoly_scale(nd->first, BigRat(1 / nd->second[0]));
}

// Evaluates the tree recursively, and one child without a value makes the whole result none.
// 3·2^(−1) becomes 3 · 0.5 = 1.5. The result need not be finite: pow of a negative base with a
// fractional exponent is NaN, so callers must test it.
std::optional<double> constant_to_f64(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return mpz_get_d(i->value.get_mpz_t());
  if (const auto* r = std::get_if<node::Rational>(&n)) return eo_to_f64(r->value);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    double s = 0.0;
    for (ExprId t : a->args) {
      const std::optional<double> v = constant_to_f64(t, pool);
      if (!v) return std::nullopt;
      s += *v;
    }
    return s;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    double s = 1.0;
    for (ExprId t : m->args) {
      const std::optional<double> v = constant_to_f64(t, pool);
      if (!v) return std::nullopt;
      s *= *v;
    }
    return s;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const std::optional<double> b = constant_to_f64(p->base, pool);
    const std::optional<double> x = b ? constant_to_f64(p->exp, pool) : std::nullopt;
    if (!x) return std::nullopt;
    return std::pow(*b, *x);
  }
  return std::nullopt;
}

std::vector<double> real_poles(const std::vector<double>& n_coefficients, const std::vector<double>& d_coefficients) {
  std::vector<double> out;
  // A constant or empty denominator has no roots to look for.
  if (d_coefficients.size() < 2) return out;
  const auto roots = f64_poly_complex_roots(d_coefficients);
  if (!roots) return out;
  for (double d : split_real_and_conjugate_roots(*roots).real) {
    // A root of D where N also vanishes numerically is treated as removable, not as a pole.
    // Written as a negated comparison so that a NaN value is skipped too.
    if (!(std::abs(eo_horner(n_coefficients, d)) > 1e-7)) continue;
    bool near = false;
    // A multiple root may come back as several close values; 2 and 2.0000001 differ by less than
    // 1e-6, so only the first is kept.
    for (double k : out) near = near || std::abs(k - d) < 1e-6;
    if (!near) out.push_back(d);
  }
  return out;
}

// Gives the gate the same integrand c/√P in two forms, the exact expression f and a fast double
// evaluator; c must therefore be the value of c_e, and the coefficients those of P. The evaluator
// holds a reference to the coefficients and is passed by address, so both have to outlive the gate
// call.
GateVerdict verify_first_kind(ExprId F, double c, ExprId c_e, ExprId P, const std::vector<double>& coefficients,
                              ExprId x, const CheckDomain& domain, ExprPool& pool, const GateOptions& options) {
  const ExprId f = simplify(pool.mul({c_e, pool.pow(eo_sqrt_p(P, pool), pool.integer(-1))}), pool).value;
  const NumericCheckPlan plan = numeric_check_plan(coefficients, domain);
  const F64Target evaluator = [c, &coefficients](double t) -> std::optional<double> {
    const double p = eo_horner(coefficients, t);
    // No value near a root of P, where 1/√P blows up, nor where P is negative or NaN.
    if (!(p > 1e-6)) return std::nullopt;
    return c / std::sqrt(p);
  };
  return gate_box_enclosure(F, GateIntegrand{&evaluator, f}, x, plan, options, pool);
}

// Rests on B·√P = (B·P)/√P: if B·P is a constant c, the integrand is c/√P. With P = x³ + 1 and B =
// 3/(x³ + 1), c is 3.
std::optional<ExprId> genus1_elliptic_firstkind_output(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                                       const GateOptions& options) {
  if (!is_zero_number(A, pool)) return std::nullopt;
  ExprId c_e = simplify(pool.mul({B, P}), pool).value;
  if (!is_free_of(pool, c_e, x)) {
    // When the exact division finds no constant either, c_e keeps its old value and the test below
    // declines.
    c_e = eo_constant_product(B, P, x, pool).value_or(c_e);
    if (!is_free_of(pool, c_e, x)) return std::nullopt;
  }
  const std::optional<double> c = constant_to_f64(c_e, pool);
  // A zero or non-finite constant gives no usable elliptic term and would spoil the product with
  // the scale below.
  if (!c || !std::isfinite(*c) || *c == 0.0) return std::nullopt;
  const std::optional<EoCurve> curve = eo_curve(P, x, pool);
  if (!curve) return std::nullopt;
  const std::optional<LegendreForm> L = legendre_reduction(curve->coefficients, curve->degree, x, pool, curve->lead);
  if (!L) return std::nullopt;
  const ExprId ef = pool.func("EllipticF", {L->amplitude, recognize_f64_constant(pool, L->m)});
  const ExprId F = simplify(pool.mul({recognize_f64_constant(pool, *c * L->scale), ef}), pool).value;
  const GateVerdict v = verify_first_kind(F, *c, c_e, P, curve->coefficients, x, L->domain(), pool, options);
  if (!gate_accepts(v)) return std::nullopt;
  return F;
}

// Prepares everything the fit needs without running the gate. Each list is a set of terms whose
// linear combination might be an antiderivative of B·√P, and the small sets come before those with
// EllipticPi and logarithm terms. The breakpoints gathered in X along the way fix the domain, and
// the domain in turn fixes the sample points.
std::optional<HigherKindAnsatz> genus1_higherkind_ansatz(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool) {
  if (!is_zero_number(A, pool) || is_zero_number(B, pool)) return std::nullopt;
  const std::optional<EoCurve> curve = eo_curve(P, x, pool);
  if (!curve) return std::nullopt;
  std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(B, x, pool);
  if (!nd) return std::nullopt;
  QPoly N = std::move(nd->first);
  QPoly D = std::move(nd->second);
  if (qpoly_degree(D) < 0) return std::nullopt;
  // Common factors are cancelled exactly, so that a shared root is not taken for a pole and the
  // degree difference below is that of the reduced fraction.
  const QPoly g = qpoly_gcd(N, D);
  if (qpoly_degree(g) > 0) {
    N = qpoly_quo(N, g);
    D = qpoly_quo(D, g);
  }
  HigherKindAnsatz out;
  out.p_coefficients = curve->coefficients;
  out.n_coefficients = eo_coefficients(N);
  out.d_coefficients = eo_coefficients(D);
  // The exact D is nonzero, but all its coefficients may underflow to 0.0 as doubles, leaving
  // nothing to divide by.
  if (std::all_of(out.d_coefficients.begin(), out.d_coefficients.end(), [](double v) { return v == 0.0; })) {
    return std::nullopt;
  }
  const std::optional<LegendreForm> L = legendre_reduction(curve->coefficients, curve->degree, x, pool, curve->lead);
  // The form !(m < 1) also rejects a NaN modulus.
  if (!L || !(L->m < 1) || !std::isfinite(L->scale) || !std::isfinite(L->m)) return std::nullopt;

  const ExprId m_e = recognize_f64_constant(pool, L->m);
  const ExprId sp = eo_sqrt_p(P, pool);
  const ExprId c_e = recognize_f64_constant(pool, L->scale);
  const ExprId phi = L->amplitude;
  // Both terms carry the scale of the reduction, and the gate fits their coefficients on top of
  // it.
  const std::vector<ExprId> FE{simplify(pool.mul({c_e, pool.func("EllipticF", {phi, m_e})}), pool).value,
                               simplify(pool.mul({c_e, pool.func("EllipticE", {phi, m_e})}), pool).value};
  const std::vector<ExprId> F_only{FE[0]};

  std::vector<double> roots;
  // If the root finder fails, the list stays empty and the candidate lists built on roots of P are
  // left out; the others are still tried.
  if (const auto z = f64_poly_complex_roots(curve->coefficients)) roots = split_real_and_conjugate_roots(*z).real;
  // Ascending order makes roots.front() the smallest real root, which r_min_term below depends on.
  roots = sort_f64_ascending(std::move(roots));
  const std::vector<double> poles = real_poles(out.n_coefficients, out.d_coefficients);
  const std::vector<double> specials = amplitude_pole(curve->coefficients, curve->degree);
  // X collects the abscissae where a candidate term or the amplitude may be singular or change
  // branch; poles and their branch points are added further down.
  std::vector<double> X = specials;
  X.insert(X.end(), roots.begin(), roots.end());

  const std::size_t nn = std::max<std::size_t>(out.n_coefficients.size(), 1);
  const std::size_t dn = std::max<std::size_t>(out.d_coefficients.size(), 1);
  // The degree of the polynomial part of N/D, or 0 when D has the higher degree. For N of degree 4
  // and D of degree 1, nn = 5 and dn = 2 give kmax = 3, and the loop below builds √P up to x⁴√P.
  const std::int64_t kmax = nn > dn ? static_cast<std::int64_t>(nn - dn) : 0;
  std::vector<ExprId> alg;
  for (std::int64_t k = 0; k <= kmax + 1; ++k) alg.push_back(eo_power_times_sqrt(pool, x, sp, k));
  const std::vector<ExprId> lo{eo_power_times_sqrt(pool, x, sp, 0), eo_power_times_sqrt(pool, x, sp, 1)};
  std::vector<ExprId> special_terms;
  for (double s : specials) {
    special_terms.push_back(eo_sqrt_over_linear(pool, x, sp, s, 1));
    special_terms.push_back(eo_sqrt_over_linear(pool, x, sp, s, 2));
  }
  std::vector<ExprId> r_min_term;
  if (!roots.empty()) r_min_term.push_back(eo_sqrt_over_linear(pool, x, sp, roots.front(), 1));

  // The order matters: the caller stops at the first list that passes the gate, so an earlier list
  // takes precedence over a richer later one.
  auto& lists = out.lists;
  lists.push_back(eo_concat(alg, FE));
  if (!specials.empty()) lists.push_back(eo_concat(alg, special_terms, FE));
  if (!roots.empty()) lists.push_back(eo_concat(lo, r_min_term, FE));
  // With a single real root this list would equal the previous one, so it needs at least two.
  if (roots.size() >= 2) {
    std::vector<ExprId> each;
    for (double r : roots) each.push_back(eo_sqrt_over_linear(pool, x, sp, r, 1));
    lists.push_back(eo_concat(lo, each, FE));
  }
  const std::vector<PolePair> pairs = pole_characteristics(poles, roots, phi, x, pool);
  for (const auto& pr : pairs) X.push_back(pr.first);
  if (!pairs.empty()) {
    // The EllipticPi terms are built anew on each call, as elliptic_pi_terms appends to the vector
    // it is given.
    auto pi_terms = [&] {
      std::vector<ExprId> t;
      elliptic_pi_terms(pairs, phi, m_e, pool, t);
      return t;
    };
    lists.push_back(eo_concat(lo, F_only, pi_terms()));
    std::vector<ExprId> at_poles;
    for (const auto& pr : pairs) at_poles.push_back(eo_sqrt_over_linear(pool, x, sp, pr.first, 1));
    lists.push_back(eo_concat(lo, r_min_term, special_terms, FE, pi_terms(), at_poles));
    const std::vector<double> branch = branch_points_of_poles(pairs, phi, x, pool);
    X.insert(X.end(), branch.begin(), branch.end());
    const std::vector<ExprId> logs =
        collect_candidate_log_terms(branch, [&](double c) { return branch_point_log_terms(sp, x, pool, c); });
    if (!logs.empty()) {
      lists.push_back(eo_concat(lo, F_only, pi_terms(), logs));
      lists.push_back(eo_concat(lo, r_min_term, FE, pi_terms(), logs));
    }
  }
  // Must come after the last insertion into X, and before the sample points, which are chosen from
  // the merged domain.
  out.domain = merge_breakpoints(L->domain(), X);
  out.samples = ansatz_sample_points(out.p_coefficients, out.d_coefficients, out.domain);
  out.integrand = simplify(pool.mul({B, sp}), pool).value;
  return out;
}

namespace {

// The exact scale of B = N/D: the largest |coefficient| of N over that of
// D; none for a zero numerator or a shape that is not a rational function.
std::optional<BigRat> eo_integrand_scale(ExprId B, ExprId x, const ExprPool& pool) {
  // Only the ratio matters, so a constant factor common to N and D has no effect. For B = 10⁻¹⁰/(x
  // − 2) the largest coefficients are 10⁻¹⁰ and 2, so c = 5·10⁻¹¹ and B/c = 2/(x − 2).
  const std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(B, x, pool);
  if (!nd) return std::nullopt;
  auto largest = [](const QPoly& p) {
    BigRat m(0);
    for (const BigRat& c : p) m = std::max<BigRat>(m, abs(c));
    return m;
  };
  const BigRat n = largest(nd->first);
  const BigRat d = largest(nd->second);
  if (n == 0 || d == 0) return std::nullopt;
  return BigRat(n / d);
}

// The ansatz fitted and gated for B as given.
std::optional<ExprId> eo_higherkind_at_scale(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                             const GateOptions& options) {
  const std::optional<HigherKindAnsatz> ans = genus1_higherkind_ansatz(A, B, P, x, pool);
  if (!ans) return std::nullopt;
  const std::vector<double>& pc = ans->p_coefficients;
  const std::vector<double>& nc = ans->n_coefficients;
  const std::vector<double>& dc = ans->d_coefficients;
  // The lambda refers to vectors inside ans, and integrand to the lambda, so ans and evaluator
  // must stay alive until the loop ends.
  const F64Target evaluator = [&pc, &nc, &dc](double t) -> std::optional<double> {
    const double p = eo_horner(pc, t);
    if (!(p > 1e-6)) return std::nullopt;
    const double d = eo_horner(dc, t);
    // Close to a root of D there is no value, which keeps huge quotients and NaN out of the fit.
    if (!(std::abs(d) >= 1e-12)) return std::nullopt;
    return std::sqrt(p) * (nc.empty() ? 0.0 : eo_horner(nc, t)) / d;
  };
  const NumericCheckPlan plan = numeric_check_plan(pc, ans->domain);
  const GateTolerances tol{1e-7, 1e-10, 1e-12, 60};
  const CoefficientRecognizer recognize = [](ExprPool& p, double v) { return recognize_f64_constant(p, v); };
  const GateIntegrand integrand{&evaluator, ans->integrand};
  // Lists are passed one at a time, so the budget is polled between attempts and later lists cost
  // nothing once one is accepted.
  for (const auto& list : ans->lists) {
    if (poll_budget()) return std::nullopt;
    auto found =
        antiderivative_gate({list}, ans->samples, evaluator, recognize, integrand, x, plan, tol, options, pool);
    if (found) return found->second;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExprId> genus1_elliptic_higherkind_output(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                                        const GateOptions& options) {
  // The fit's misfit and the gate's samples are measured against 1 + |f|,
  // absolute for a small integrand (∫ 10⁻¹⁰/((x − 2)√(x³ + 1)) fitted
  // anything): the ansatz is built for B/c, c its exact scale, and the
  // answer found multiplied by c.
  if (is_zero_number(A, pool) && !is_zero_number(B, pool)) {
    // A scale of exactly 1 needs no rescaling and falls through to the direct call, as does a B
    // for which no scale exists.
    if (const std::optional<BigRat> c = eo_integrand_scale(B, x, pool); c && *c != 1) {
      const ExprId unit = simplify(pool.mul({rational_to_expr(pool, BigRat(1 / *c)), B}), pool).value;
      const std::optional<ExprId> F = eo_higherkind_at_scale(A, unit, P, x, pool, options);
      // A decline at unit scale is final; B is not tried again at its own scale.
      if (!F) return std::nullopt;
      // Integration is linear and c is an exact rational, so multiplying back adds no rounding to
      // the accepted answer.
      return simplify(pool.mul({rational_to_expr(pool, *c), *F}), pool).value;
    }
  }
  return eo_higherkind_at_scale(A, B, P, x, pool, options);
}

}  // namespace veltrane
