// Linear equations with constant coefficients,
//
//   c0·y + c1·y' + ... + cn·y⁽ⁿ⁾ = r(x),  every ck free of x.
//
// The characteristic polynomial p(λ) = c0 + c1·λ + ... + cn·λⁿ gives the
// homogeneous basis: a real root ρ of multiplicity m gives e^(ρx), ...,
// x^(m−1)·e^(ρx), a pair α ± iβ gives e^(αx)·cos(βx) and e^(αx)·sin(βx)
// (times powers of x when repeated).
//
// With numeric coefficients the roots are found in f64 by a fixed search:
// small rational candidates t, t/2, ..., t/6 for t = −12 ... 12, each root
// deflated off, then integer quadratic factors λ² + pλ + q; the search
// restarts at t = −12 after every deflation, so the order of the roots (and
// with it the order of the constants) is fixed. A candidate counts as a
// root only when p is also small beside the terms it sums, and a quadratic
// factor only when its remainder is small beside the coefficients, so a
// polynomial whose values are all tiny near a candidate (λ⁹ at −1/6) gets
// no false roots. Roots come back as exact numbers where they have a small
// denominator; any other root stays a 53-bit Float, and the verification
// gate then judges the answer on its numeric sample.
//
// With symbolic coefficients the polynomial is solved in closed form up to
// degree two after the factor λ^k of its vanishing low coefficients is
// split off. What this assumes is recorded: a symbolic leading coefficient
// is assumed non-zero, so is the lowest coefficient left after the factor
// λ^k (else the root 0 has a higher multiplicity), and when the sign of a symbolic discriminant is
// unknown, the discriminant is assumed non-zero and a note names the
// repeated-root case the answer does not cover. The caller's assumptions
// settle both where they can.
//
// A non-zero r gets a particular solution by undetermined coefficients, or
// by variation of parameters when the ansatz declines. The assembled
// solution passes the verification gate before it is returned.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/numbers.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "simplify/simplify.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane::dsolve_detail {

namespace {

void push_real_root(std::vector<CharRoot>& roots, double value) {
  for (CharRoot& r : roots) {
    if (!r.pair && std::abs(r.re - value) < 1e-7) {
      r.multiplicity += 1;
      return;
    }
  }
  roots.push_back(CharRoot{false, value, 0, 1});
}

void push_root_pair(std::vector<CharRoot>& roots, double re, double im) {
  for (CharRoot& r : roots) {
    if (r.pair && std::abs(r.re - re) < 1e-7 && std::abs(r.im - im) < 1e-7) {
      r.multiplicity += 1;
      return;
    }
  }
  roots.push_back(CharRoot{true, re, im, 1});
}

double horner(const std::vector<double>& a, double t) {
  double v = 0;
  for (auto it = a.rbegin(); it != a.rend(); ++it) v = v * t + *it;
  return v;
}

void trim_small_top(std::vector<double>& a) {
  while (!a.empty() && std::abs(a.back()) < 1e-12) a.pop_back();
}

// The quotient of a by (λ − c); the remainder is dropped.
std::vector<double> deflate_linear(const std::vector<double>& a, double c) {
  std::vector<double> q(a.size() - 1);
  q.back() = a.back();
  for (std::size_t k = q.size() - 1; k > 0; --k) q[k - 1] = a[k] + c * q[k];
  return q;
}

// Σ |ak|·|t|^k, the size of the terms whose sum is p(t).
double term_size(const std::vector<double>& a, double t) {
  double v = 0;
  for (auto it = a.rbegin(); it != a.rend(); ++it) v = v * std::abs(t) + std::abs(*it);
  return v;
}

// The first candidate root t, t/2, t/3, t/4, t/5, t/6 (t = −12 ... 12) at
// which |p| < 1e-7. The value must also be small beside the terms it sums:
// otherwise λ⁹ would have the "root" −1/6, where every term is below 1e-7.
std::optional<double> rational_candidate_root(const std::vector<double>& a) {
  for (int t = -12; t <= 12; ++t) {
    const double candidates[] = {t * 1.0, t * 0.5, t / 3.0, t * 0.25, t / 5.0, t / 6.0};
    for (double c : candidates) {
      const double v = std::abs(horner(a, c));
      if (v < 1e-7 && v <= 1e-7 * term_size(a, c)) return c;
    }
  }
  return std::nullopt;
}

// p(t) and the coefficients of p' (lowest degree first), exactly.
BigRat horner_exact(const std::vector<BigRat>& p, const BigRat& t) {
  BigRat v = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) v = v * t + *it;
  return v;
}

std::vector<BigRat> derivative_exact(const std::vector<BigRat>& p) {
  std::vector<BigRat> d;
  for (std::size_t k = 1; k < p.size(); ++k) d.push_back(p[k] * static_cast<long>(k));
  return d;
}

// p divided by λ² − s·λ + q, exactly; none when the remainder is not zero.
std::optional<std::vector<BigRat>> divide_exact_by_quadratic(const std::vector<BigRat>& p, const BigRat& s,
                                                             const BigRat& q) {
  if (p.size() < 3) return std::nullopt;
  std::vector<BigRat> h(p.rbegin(), p.rend());
  std::vector<BigRat> quotient;
  for (std::size_t i = 0; i + 2 < h.size(); ++i) {
    quotient.push_back(h[i]);
    h[i + 1] += s * h[i];
    h[i + 2] -= q * h[i];
  }
  if (h[h.size() - 1] != 0 || h[h.size() - 2] != 0) return std::nullopt;
  std::reverse(quotient.begin(), quotient.end());
  return quotient;
}

std::optional<BigRat> exact_value_of(double v, ExprPool& pool) {
  return node_rational_value(pool, float_to_exact(pool, v));
}

DsolveError stopped_by_budget() { return DsolveError::unsupported("the budget stopped the search"); }

// The homogeneous basis from numeric roots: e^(ρx)·x^j, e^(αx)·cos(βx)·x^j, ...
std::vector<ExprId> numeric_basis(const std::vector<CharRoot>& roots, ExprId x, ExprPool& pool) {
  std::vector<ExprId> basis;
  auto times_power = [&](ExprId e, std::uint64_t j) {
    if (j == 0) return e;
    return expanded_value(pool.mul({pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(j))), e}), pool);
  };
  for (const CharRoot& r : roots) {
    if (!r.pair) {
      const ExprId e = exp_real_rate(r.re, x, pool);
      for (std::uint64_t j = 0; j < r.multiplicity; ++j) basis.push_back(times_power(e, j));
      continue;
    }
    const ExprId e =
        r.re == 0
            ? pool.integer(1)
            : expanded_value(pool.func("exp", {expanded_value(pool.mul({float_to_exact(pool, r.re), x}), pool)}), pool);
    const ExprId b = expanded_value(pool.mul({float_to_exact(pool, r.im), x}), pool);
    const ExprId cos_b = pool.func("cos", {b});
    const ExprId sin_b = pool.func("sin", {b});
    for (std::uint64_t j = 0; j < r.multiplicity; ++j) {
      basis.push_back(times_power(expanded_value(pool.mul({e, cos_b}), pool), j));
      basis.push_back(times_power(expanded_value(pool.mul({e, sin_b}), pool), j));
    }
  }
  return basis;
}

struct SymbolicBasis {
  std::vector<ExprId> members;
  const char* tag = "constant_coefficient_symbolic";
};

bool decided_zero(ExprId e, ExprPool& pool) { return is_zero_simplified(pool, e) == ZeroAnswer::Zero; }

// Records c ≠ 0 unless c is a non-zero number or the assumptions know its sign.
void nonzero_coefficient_condition(ExprId lead, DsolveContext& ctx, ExprPool& pool) {
  if (std::optional<double> v = const_to_f64(lead, pool); v && *v != 0.0) return;
  if (!contains_symbol(pool, lead) && is_zero_simplified(pool, lead) == ZeroAnswer::NonZero) return;
  if (sign_from_assumptions(ctx, lead, pool) != 3) return;
  add_nonzero_condition(ctx.side_conditions, expanded_value(lead, pool));
}

// The roots of a2·λ² + a1·λ + a0 with symbolic coefficients, as basis members.
SymbolicBasis symbolic_quadratic(ExprId a0, ExprId a1, ExprId a2, ExprId x, DsolveContext& ctx, ExprPool& pool) {
  const ExprId two_a = expanded_value(pool.mul({pool.integer(2), a2}), pool);
  const ExprId disc = expanded_value(
      expand_powers_of_products(pool.add({pool.pow(a1, pool.integer(2)), pool.mul({pool.integer(-4), a2, a0})}), pool),
      pool);
  const ExprId alpha = simplified_quotient(neg(a1, pool), two_a, pool);
  if (decided_zero(disc, pool)) {
    const ExprId e = exp_rate_basis(alpha, x, pool);
    return {{e, expanded_value(pool.mul({x, e}), pool)}, "constant_coefficient_symbolic_repeated_root"};
  }
  enum class Kind { Distinct, Oscillatory, Undetermined } kind;
  std::optional<double> v = const_to_f64(disc, pool);
  if (v && *v > 0) {
    kind = Kind::Distinct;
  } else if (v && *v < 0) {
    kind = Kind::Oscillatory;
  } else {
    const int sign = sign_from_assumptions(ctx, disc, pool);
    if (sign == 1) {
      kind = Kind::Oscillatory;
    } else if (sign == 0 || sign == 2 || provably_nonzero(disc, pool)) {
      kind = Kind::Distinct;
    } else {
      kind = Kind::Undetermined;
    }
  }
  if (kind == Kind::Oscillatory) {
    const ExprId beta = simplified_quotient(pool.func("sqrt", {expanded_value(neg(disc, pool), pool)}), two_a, pool);
    const ExprId b = expanded_value(pool.mul({beta, x}), pool);
    const ExprId e = exp_rate_basis(alpha, x, pool);
    return {{expanded_value(pool.mul({e, pool.func("cos", {b})}), pool),
             expanded_value(pool.mul({e, pool.func("sin", {b})}), pool)},
            "constant_coefficient_symbolic_oscillatory"};
  }
  const ExprId root = expanded_value(pool.pow(disc, pool.rational_i32(1, 2)), pool);
  const ExprId rho1 = simplified_quotient(pool.add({neg(a1, pool), root}), two_a, pool);
  const ExprId rho2 = simplified_quotient(pool.add({neg(a1, pool), neg(root, pool)}), two_a, pool);
  SymbolicBasis out{{exp_rate_basis(rho1, x, pool), exp_rate_basis(rho2, x, pool)},
                    "constant_coefficient_symbolic_distinct_roots"};
  if (kind == Kind::Undetermined) {
    add_nonzero_condition(ctx.side_conditions, disc);
    const std::string d = display_plain(pool, disc);
    const std::string a = display_plain(pool, alpha);
    const std::string xs = display_plain(pool, x);
    add_note(ctx, "the two exponentials coincide where the characteristic discriminant " + d +
                      " vanishes; there the general solution is C1\u00B7e^(" + a + "\u00B7" + xs + ") + C2\u00B7" + xs +
                      "\u00B7e^(" + a + "\u00B7" + xs + "), which this two-parameter family does not span");
    out.tag = "constant_coefficient_symbolic";
  }
  return out;
}

Result<SymbolicBasis, DsolveError> symbolic_basis(const std::vector<ExprId>& coefficients, ExprId x, DsolveContext& ctx,
                                                  ExprPool& pool) {
  std::vector<ExprId> c;
  for (ExprId e : coefficients) c.push_back(expanded_value(e, pool));
  std::size_t d = c.size() - 1;
  while (d > 0 && decided_zero(c[d], pool)) --d;
  if (d == 0) {
    return err(
        DsolveError::unsupported("every derivative coefficient vanishes; this is an algebraic equation, not an ODE"));
  }
  nonzero_coefficient_condition(c[d], ctx, pool);
  std::size_t k = 0;
  while (k < d && decided_zero(c[k], pool)) ++k;
  // The basis 1, x, ..., x^(k−1) of the root 0 spans only while c[k], the
  // constant term of the rest, keeps 0 from being a root of the rest too.
  if (k > 0 && k < d) nonzero_coefficient_condition(c[k], ctx, pool);
  SymbolicBasis out;
  for (std::size_t j = 0; j < k; ++j) {
    out.members.push_back(j == 0 ? pool.integer(1)
                                 : expanded_value(pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(j))), pool));
  }
  const std::size_t e = d - k;
  if (e == 1) {
    out.members.push_back(exp_rate_basis(simplified_quotient(neg(c[k], pool), c[k + 1], pool), x, pool));
  } else if (e == 2) {
    SymbolicBasis q = symbolic_quadratic(c[k], c[k + 1], c[k + 2], x, ctx, pool);
    out.members.insert(out.members.end(), q.members.begin(), q.members.end());
    out.tag = q.tag;
  } else if (e >= 3) {
    return err(DsolveError::unsupported(
        "characteristic polynomial has symbolic coefficients and degree " + std::to_string(e) +
        " after factoring out \u03BB^" + std::to_string(k) +
        "; no closed-form roots exist beyond degree 2 for arbitrary symbolic coefficients, and this solver will not "
        "return an unverifiable root form"));
  }
  return out;
}

}  // namespace

void push_quadratic_roots(std::vector<CharRoot>& roots, double a, double b, double c) {
  const double disc = b * b - 4 * a * c;
  if (std::abs(disc) < 1e-10) {
    push_real_root(roots, -b / (2 * a));
    push_real_root(roots, -b / (2 * a));
  } else if (disc > 0) {
    push_real_root(roots, (std::sqrt(disc) - b) / (2 * a));
    push_real_root(roots, (-b - std::sqrt(disc)) / (2 * a));
  } else {
    push_root_pair(roots, -b / (2 * a), std::abs(std::sqrt(-disc) / (2 * a)));
  }
}

std::pair<std::vector<double>, std::vector<double>> divide_by_quadratic(const std::vector<double>& coefficients,
                                                                        double p, double q) {
  std::vector<double> h(coefficients.rbegin(), coefficients.rend());
  const std::size_t m = h.size();
  std::vector<double> quotient;
  for (std::size_t i = 0; i + 2 < m; ++i) {
    quotient.push_back(h[i]);
    h[i + 1] -= p * h[i];
    h[i + 2] -= q * h[i];
  }
  std::reverse(quotient.begin(), quotient.end());
  std::vector<double> remainder;
  if (m >= 2) remainder = {h[m - 1], h[m - 2]};
  return {std::move(quotient), std::move(remainder)};
}

std::optional<std::vector<CharRoot>> characteristic_roots(std::vector<double> a, DsolveContext& ctx) {
  std::vector<CharRoot> roots;
  while (a.size() > 1 && a.back() == 0.0) a.pop_back();
  while (a.size() > 1 && std::abs(a.back()) < 1e-12) a.pop_back();
  while (a.size() >= 2) {
    if (budget_stopped(ctx)) return std::nullopt;
    if (a.size() == 2) {
      push_real_root(roots, -a[0] / a[1]);
      break;
    }
    if (a.size() == 3) {
      push_quadratic_roots(roots, a[2], a[1], a[0]);
      break;
    }
    if (std::optional<double> c = rational_candidate_root(a)) {
      push_real_root(roots, *c);
      a = deflate_linear(a, *c);
      trim_small_top(a);
      continue;
    }
    // A remainder below 1e-6, and below 1e-6 of the largest coefficient when
    // every coefficient is small (then every remainder would be).
    double largest = 0;
    for (double c : a) largest = std::max(largest, std::abs(c));
    const double tolerance = 1e-6 * std::min(1.0, largest);
    bool factored = false;
    for (int p = -12; p <= 12 && !factored; ++p) {
      for (int q = -12; q <= 12 && !factored; ++q) {
        auto [quotient, remainder] = divide_by_quadratic(a, p, q);
        if (std::abs(remainder[0]) < tolerance && std::abs(remainder[1]) < tolerance) {
          push_quadratic_roots(roots, 1, p, q);
          a = std::move(quotient);
          trim_small_top(a);
          factored = true;
        }
      }
    }
    if (!factored) return std::nullopt;
  }
  return roots;
}

std::optional<std::string> unconfirmed_exact_root(const std::vector<BigRat>& p, const std::vector<CharRoot>& roots,
                                                  ExprPool& pool) {
  for (const CharRoot& r : roots) {
    if (!r.pair) {
      const std::optional<BigRat> t = exact_value_of(r.re, pool);
      if (!t) continue;
      std::vector<BigRat> d = p;
      for (std::uint64_t j = 0; j < r.multiplicity; ++j) {
        if (horner_exact(d, *t) != 0) {
          return "the characteristic root " + fmt_rational(*t) +
                 (r.multiplicity > 1 ? " of multiplicity " + std::to_string(r.multiplicity) : std::string()) +
                 " found in double precision is not an exact root of the characteristic polynomial, whose "
                 "coefficients are exact";
        }
        d = derivative_exact(d);
      }
      continue;
    }
    const std::optional<BigRat> s = exact_value_of(2 * r.re, pool);
    const std::optional<BigRat> q = exact_value_of(r.re * r.re + r.im * r.im, pool);
    if (!s || !q) continue;
    std::vector<BigRat> rest = p;
    for (std::uint64_t j = 0; j < r.multiplicity; ++j) {
      std::optional<std::vector<BigRat>> quotient = divide_exact_by_quadratic(rest, *s, *q);
      if (!quotient) {
        return "the characteristic factor \u03BB\u00B2 \u2212 " + fmt_rational(*s) + "\u00B7\u03BB + " +
               fmt_rational(*q) +
               " found in double precision does not divide the characteristic polynomial, whose "
               "coefficients are exact";
      }
      rest = std::move(*quotient);
    }
  }
  return std::nullopt;
}

ExprId exp_rate_basis(ExprId rate, ExprId x, ExprPool& pool) {
  if (decided_zero(rate, pool)) return pool.integer(1);
  return expanded_value(pool.func("exp", {expanded_value(pool.mul({rate, x}), pool)}), pool);
}

ExprId exp_real_rate(double rate, ExprId x, ExprPool& pool) {
  if (rate == 0) return pool.integer(1);
  return expanded_value(pool.func("exp", {expanded_value(pool.mul({float_to_exact(pool, rate), x}), pool)}), pool);
}

Solutions constant_coefficient(const DsolveProblem& problem, const std::vector<ExprId>& coefficients, ExprId r,
                               DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = problem.x;
  std::vector<double> values;
  for (ExprId c : coefficients) {
    std::optional<double> v = const_to_f64(c, pool);
    if (!v) break;
    values.push_back(*v);
  }
  std::vector<ExprId> basis;
  const char* tag = "constant_coefficient";
  if (values.size() == coefficients.size()) {
    std::optional<std::vector<CharRoot>> roots = characteristic_roots(values, ctx);
    if (ctx.stop) return err(stopped_by_budget());
    if (!roots)
      return err(DsolveError::unsupported("characteristic polynomial has an irreducible factor of degree \u2265 3"));
    std::vector<BigRat> exact;
    for (ExprId c : coefficients) {
      std::optional<BigRat> q = node_rational_value(pool, c);
      if (!q) break;
      exact.push_back(*q);
    }
    if (exact.size() == coefficients.size()) {
      while (exact.size() > 1 && exact.back() == 0) exact.pop_back();
      if (std::optional<std::string> why = unconfirmed_exact_root(exact, *roots, pool))
        return err(DsolveError::unsupported(*why));
    }
    basis = numeric_basis(*roots, x, pool);
  } else {
    auto symbolic = symbolic_basis(coefficients, x, ctx, pool);
    if (!symbolic.ok()) return err(std::move(symbolic.error()));
    basis = std::move(symbolic.value().members);
    tag = symbolic.value().tag;
  }

  std::vector<ExprId> constants;
  std::vector<ExprId> terms;
  for (ExprId b : basis) {
    constants.push_back(fresh_constant(ctx, pool));
    terms.push_back(pool.mul({constants.back(), b}));
  }
  ExprId y = terms.empty() ? pool.integer(0) : expanded_value(pool.add(terms), pool);

  if (!is_zero_expanded(r, pool)) {
    MaybeExpr particular = undetermined_coefficients(x, coefficients, r, basis, ctx, pool);
    if (!particular.ok()) return err(std::move(particular.error()));
    if (ctx.stop) return err(stopped_by_budget());
    const std::size_t n = problem.derivs.size();
    if (!particular.value() && basis.size() == n) {
      particular = variation_of_parameters(basis, simplified_quotient(r, coefficients[n], pool), x, ctx, pool);
      if (!particular.ok()) return err(std::move(particular.error()));
    }
    if (!particular.value()) {
      return err(
          DsolveError::unsupported("could not find a particular solution (RHS not handled / integral did not close)"));
    }
    y = expanded_value(pool.add({y, *particular.value()}), pool);
  }

  Status<DsolveError> verified = verify_ode_solution(problem, y, constants, pool);
  if (!verified.ok()) return err(std::move(verified.error()));
  return std::vector<OdeSolution>{OdeSolution{std::move(constants), SolutionForm::Explicit, y, tag}};
}

}  // namespace veltrane::dsolve_detail
