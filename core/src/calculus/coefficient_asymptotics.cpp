// Singularity analysis of a rational generating function.
//
// The poles come from the squarefree decomposition of the exact denominator
// over ℚ, so every pole carries its exact multiplicity: the rational roots of
// each squarefree factor are exact, and Durand–Kerner finds the others on a
// squarefree polynomial, where it converges quadratically. The dominant pole
// must be unique and real; the constant of the term is fitted by Richardson
// extrapolation of the exact coefficients and the term is confirmed by the
// numeric o()-gate. A pole that is rational or a root of a rational
// quadratic is then taken exactly, and the constant derived from it in
// ℚ(√D) replaces the fitted one when the two agree; otherwise the pole and
// the constant are Floats.

#include "calculus/coefficient_asymptotics.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "base/error_table.hpp"
#include "flint/flint.hpp"
#include "poly/puiseux.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

using CoeffAsymError = AsymptoticError;

CoeffAsymError coeff_asym_error(AsymptoticError::Kind k) { return AsymptoticError::of(k); }

// (squarefree factor, multiplicity) of p by Yun's algorithm, p of degree ≥ 1.
std::vector<std::pair<QPoly, std::uint32_t>> coeff_asym_squarefree(const QPoly& p) {
  std::vector<std::pair<QPoly, std::uint32_t>> out;
  const QPoly dp = qpoly_derivative(p);
  const QPoly a = qpoly_gcd(p, dp);
  QPoly b = qpoly_quo(p, a);
  QPoly c = qpoly_quo(dp, a);
  QPoly d = qpoly_sub(c, qpoly_derivative(b));
  for (std::uint32_t i = 1; qpoly_degree(b) > 0; ++i) {
    const QPoly g = qpoly_gcd(b, d);
    if (qpoly_degree(g) > 0) out.emplace_back(g, i);
    b = qpoly_quo(b, g);
    c = qpoly_quo(d, g);
    d = qpoly_sub(c, qpoly_derivative(b));
  }
  return out;
}

struct CoeffAsymPole {
  std::complex<double> root;
  std::uint32_t multiplicity;
  std::optional<BigRat> rational;  // the root exactly, when it is rational
  QPoly rest;                      // else: the squarefree factor it is a root of
};

// Every distinct pole with its multiplicity; nothing when the numeric roots
// of a factor are not found.
std::optional<std::vector<CoeffAsymPole>> coeff_asym_poles(const QPoly& q) {
  std::vector<CoeffAsymPole> poles;
  for (auto& [factor, mult] : coeff_asym_squarefree(q)) {
    QPoly rest = factor;
    for (const BigRat& r : rational_roots_of_coeffs(factor)) {
      poles.push_back({{r.get_d(), 0.0}, mult, r, {}});
      rest = qpoly_quo(rest, QPoly{BigRat(-r), BigRat(1)});
    }
    if (qpoly_degree(rest) < 1) continue;
    std::vector<double> coeffs;
    coeffs.reserve(rest.size());
    for (const BigRat& c : rest) coeffs.push_back(c.get_d());
    std::optional<std::vector<std::complex<double>>> roots = complex_poly_roots(coeffs);
    if (!roots) return std::nullopt;
    for (const std::complex<double>& z : *roots) poles.push_back({z, mult, std::nullopt, rest});
  }
  return poles;
}

// u + v·√d with rational u, v (d an integer that is not a square, or 0 for
// the rationals): the field of a pole that is a root of a rational
// quadratic.
struct CoeffAsymQuadratic {
  BigRat u;
  BigRat v;
};

CoeffAsymQuadratic coeff_asym_mul(const CoeffAsymQuadratic& a, const CoeffAsymQuadratic& b, const BigInt& d) {
  return {a.u * b.u + BigRat(d) * a.v * b.v, a.u * b.v + a.v * b.u};
}

// 1/a; a ≠ 0 (its norm u² − d·v² is then non-zero, d not being a square).
CoeffAsymQuadratic coeff_asym_inverse(const CoeffAsymQuadratic& a, const BigInt& d) {
  const BigRat norm = a.u * a.u - BigRat(d) * a.v * a.v;
  return {a.u / norm, -a.v / norm};
}

CoeffAsymQuadratic coeff_asym_value_at(const QPoly& p, const CoeffAsymQuadratic& x, const BigInt& d) {
  CoeffAsymQuadratic v{0, 0};
  for (std::size_t i = p.size(); i-- > 0;) {
    v = coeff_asym_mul(v, x, d);
    v.u += p[i];
  }
  return v;
}

double coeff_asym_to_double(const CoeffAsymQuadratic& a, const BigInt& d) {
  return a.u.get_d() + a.v.get_d() * std::sqrt(d.get_d());
}

// The pole exactly: a rational, or the root of an irreducible quadratic
// factor of its squarefree factor that the numeric root lies next to, as
// (−b ± √D)/(2a) with D made free of square factors below 1000. Nothing for
// a root of a higher irreducible factor.
std::optional<std::pair<CoeffAsymQuadratic, BigInt>> coeff_asym_exact_pole(const CoeffAsymPole& pole, double tau) {
  if (pole.rational) return std::make_pair(CoeffAsymQuadratic{*pole.rational, 0}, BigInt(0));
  std::optional<FlintFactorList> factors = fmpz_poly_factor_list(qpoly_to_fmpz_poly(pole.rest));
  if (!factors) return std::nullopt;
  for (const auto& [factor, mult] : factors->factors) {
    if (factor.length() != 3) continue;
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(factor);
    const BigInt disc = c[1] * c[1] - 4 * c[2] * c[0];
    if (disc <= 0) continue;
    BigInt square = 1;
    BigInt core_d = disc;
    for (unsigned long k = 2; k < 1000; ++k) {
      const BigInt kk(k * k);
      while (core_d % kk == 0) {
        core_d /= kk;
        square *= k;
      }
    }
    for (int sign : {1, -1}) {
      // (−b + sign·square·√free) / (2a)
      const BigRat two_a(BigInt(2 * c[2]));
      CoeffAsymQuadratic root{BigRat(BigInt(-c[1])) / two_a, BigRat(BigInt(square * sign)) / two_a};
      root.u.canonicalize();
      root.v.canonicalize();
      if (std::abs(coeff_asym_to_double(root, core_d) - pole.root.real()) <= tau) return std::make_pair(root, core_d);
    }
  }
  return std::nullopt;
}

ExprId coeff_asym_to_expr(const CoeffAsymQuadratic& a, const BigInt& d, ExprPool& pool) {
  if (a.v == 0 || d == 0) return rational_to_expr(pool, a.u);
  const ExprId root = pool.pow(rational_to_expr(pool, BigRat(d)), pool.rational_i32(1, 2));
  const ExprId irrational = pool.mul({rational_to_expr(pool, a.v), root});
  if (a.u == 0) return irrational;
  return pool.add({rational_to_expr(pool, a.u), irrational});
}

// The leading constant C of a_n ~ C·n^(m−1)·ρ^(−n) at the exact pole ρ of
// order m: p(ρ) / (q_m·(−ρ)^m·(m − 1)!), q_m = q^(m)(ρ)/m!. Nothing when
// p(ρ) = 0 (the pole cancels).
std::optional<CoeffAsymQuadratic> coeff_asym_exact_constant(const QPoly& p, const QPoly& q,
                                                            const CoeffAsymQuadratic& rho, const BigInt& d,
                                                            std::uint32_t m) {
  const CoeffAsymQuadratic top = coeff_asym_value_at(p, rho, d);
  if (top.u == 0 && top.v == 0) return std::nullopt;
  QPoly derivative = q;
  BigInt m_factorial = 1;
  for (std::uint32_t i = 1; i <= m; ++i) {
    derivative = qpoly_derivative(derivative);
    m_factorial *= i;
  }
  CoeffAsymQuadratic bottom = coeff_asym_value_at(derivative, rho, d);
  bottom.u /= BigRat(m_factorial);
  bottom.v /= BigRat(m_factorial);
  const CoeffAsymQuadratic minus_rho{-rho.u, -rho.v};
  for (std::uint32_t i = 0; i < m; ++i) bottom = coeff_asym_mul(bottom, minus_rho, d);
  BigInt m1_factorial = 1;
  for (std::uint32_t i = 2; i < m; ++i) m1_factorial *= i;
  bottom.u *= BigRat(m1_factorial);
  bottom.v *= BigRat(m1_factorial);
  if (bottom.u == 0 && bottom.v == 0) return std::nullopt;
  CoeffAsymQuadratic c = coeff_asym_mul(top, coeff_asym_inverse(bottom, d), d);
  c.u.canonicalize();
  c.v.canonicalize();
  return c;
}

// The same constant in doubles at a real pole ρ located numerically (a root
// of an irreducible factor of degree three or more); nothing when it is not a
// finite non-zero number.
std::optional<double> coeff_asym_numeric_constant(const QPoly& p, const QPoly& q, double rho, std::uint32_t m) {
  auto value_at = [rho](const QPoly& f) {
    double v = 0.0;
    for (std::size_t i = f.size(); i-- > 0;) v = v * rho + f[i].get_d();
    return v;
  };
  QPoly derivative = q;
  double m_factorial = 1.0;
  for (std::uint32_t i = 1; i <= m; ++i) {
    derivative = qpoly_derivative(derivative);
    m_factorial *= i;
  }
  double bottom = value_at(derivative) / m_factorial;
  for (std::uint32_t i = 0; i < m; ++i) bottom *= -rho;
  for (std::uint32_t i = 2; i < m; ++i) bottom *= i;
  const double c = value_at(p) / bottom;
  if (!std::isfinite(c) || c == 0.0) return std::nullopt;
  return c;
}

// a_0 … a_48 of p/q; nothing when q is empty or q(0) = 0.
std::optional<std::vector<BigRat>> exact_series_coefficients(const std::vector<BigRat>& p,
                                                             const std::vector<BigRat>& q) {
  if (q.empty() || q[0] == 0) return std::nullopt;
  std::vector<BigRat> a(49);
  for (std::size_t i = 0; i < a.size(); ++i) {
    BigRat v = i < p.size() ? p[i] : BigRat(0);
    for (std::size_t j = 1; j <= i && j < q.size(); ++j)
      if (q[j] != 0) v -= q[j] * a[i - j];
    a[i] = v / q[0];
  }
  return a;
}

double coeff_asym_ipow(double x, std::uint64_t k) {
  double result = 1.0;
  while (k > 0) {
    if ((k & 1U) != 0) result *= x;
    x *= x;
    k >>= 1U;
  }
  return result;
}

double coeff_asym_shape(std::uint32_t m, double w, std::uint64_t k) {
  return coeff_asym_ipow(static_cast<double>(k), m - 1) * coeff_asym_ipow(w, k);
}

// v_k = a_k / (k^(m−1)·w^k), or nothing when it is not a finite number.
std::optional<double> shape_ratio(std::uint32_t m, double w, const std::vector<BigRat>& a, std::size_t k) {
  const double shape = coeff_asym_shape(m, w, k);
  if (shape == 0.0 || !std::isfinite(shape)) return std::nullopt;
  const double v = a[k].get_d() / shape;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

Result<AsymptoticReport, AsymptoticError> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n, ExprPool& pool) {
  using Kind = AsymptoticError::Kind;
  if (z == n) return err(coeff_asym_error(Kind::NTermsTooSmall));
  if (std::optional<BudgetExceeded> stop = rational_data_stop(gf, z, pool)) {
    return err(AsymptoticError::budget_stop(*stop));
  }
  std::optional<RationalData> data = expr_to_rational_data(gf, z, pool);
  if (!data) return err(coeff_asym_error(Kind::ScaleUnsupported));
  const std::vector<BigRat>& p = data->numerator;
  const std::vector<BigRat>& q = data->denominator;
  const bool q_zero = std::all_of(q.begin(), q.end(), [](const BigRat& c) { return c == 0; });
  if (q_zero || q[0] == 0) return err(coeff_asym_error(Kind::ScaleUnsupported));
  if (std::all_of(p.begin(), p.end(), [](const BigRat& c) { return c == 0; }))
    return err(coeff_asym_error(Kind::GateRejected));
  if (rational_coeffs_degree(q) == 0) return err(coeff_asym_error(Kind::ScaleUnsupported));

  // A factor common to the numerator and the denominator is no pole: it is
  // cancelled before the poles are sought, or a removable pole would stand as
  // the dominant singularity with a fitted constant that is only rounding.
  // Neither side changes when the gcd is a constant; the series is the same,
  // since the gcd does not vanish at 0 (q(0) ≠ 0).
  QPoly p_poly = p;
  QPoly q_poly = q;
  qpoly_trim(p_poly);
  qpoly_trim(q_poly);
  if (const QPoly g = qpoly_gcd(p_poly, q_poly); qpoly_degree(g) > 0) {
    p_poly = qpoly_quo(p_poly, g);
    q_poly = qpoly_quo(q_poly, g);
    if (qpoly_degree(q_poly) == 0) return err(coeff_asym_error(Kind::ScaleUnsupported));
  }
  std::optional<std::vector<CoeffAsymPole>> poles = coeff_asym_poles(q_poly);
  if (!poles || poles->empty()) return err(coeff_asym_error(Kind::ScaleUnsupported));
  std::stable_sort(poles->begin(), poles->end(), [](const CoeffAsymPole& x, const CoeffAsymPole& y) {
    return std::hypot(x.root.real(), x.root.imag()) < std::hypot(y.root.real(), y.root.imag());
  });
  const CoeffAsymPole& dominant = poles->front();
  const double m0 = std::hypot(dominant.root.real(), dominant.root.imag());
  if (!std::isfinite(m0) || !(m0 > 0.0)) return err(coeff_asym_error(Kind::ScaleUnsupported));
  const double tau = 1e-6 * std::max(m0, 1.0);
  std::size_t dominant_count = 0;
  for (const CoeffAsymPole& pole : *poles)
    if (std::abs(std::hypot(pole.root.real(), pole.root.imag()) - m0) <= tau) ++dominant_count;
  if (std::abs(dominant.root.imag()) > tau) return err(coeff_asym_error(Kind::ScaleUnsupported));
  // The poles are distinct (the squarefree factors are coprime): a second
  // pole on the dominant circle makes the singularity not unique.
  const std::uint32_t m = dominant.multiplicity;
  if (dominant_count != 1 || m < 1 || m > 8) return err(coeff_asym_error(Kind::ScaleUnsupported));
  const double rho = dominant.root.real();

  AsymptoticReport report;
  report.method = "singularity-analysis";
  report.rigor = AsymptoticReport::Rigor::NumericallyConsistent;
  report.variable = n;
  {
    char line[128];
    std::snprintf(line, sizeof line, "dominant pole at z ≈ %.12f with multiplicity %u", rho, m);
    report.derivation.emplace_back(line);
  }
  std::optional<std::vector<BigRat>> a = exact_series_coefficients(p_poly, q_poly);
  if (!a) return err(coeff_asym_error(Kind::ScaleUnsupported));
  const double w = 1.0 / rho;
  double lead = 0.0;
  if (m <= 2) {
    const std::optional<double> v48 = shape_ratio(m, w, *a, 48);
    const std::optional<double> v40 = shape_ratio(m, w, *a, 40);
    if (!v48 || !v40) return err(coeff_asym_error(Kind::GateRejected));
    lead = (48.0 * *v48 - 40.0 * *v40) / 8.0;
    if (!std::isfinite(lead) || lead == 0.0) return err(coeff_asym_error(Kind::GateRejected));
    report.derivation.push_back(
        "leading constant by Richardson extrapolation of a_k/shape(k) at k = 40, 48: " + shortest_decimal(*v40) +
        " , " + shortest_decimal(*v48) + " -> " + shortest_decimal(lead));
  } else {
    // At a pole of order m alone, a_k/shape(k) is a polynomial of degree
    // m − 1 in 1/k: the two-point Richardson step leaves its 1/k² part (for
    // 1/(1 − z)⁸ the constant came out 22% low), so the value at 1/k = 0 is
    // extrapolated through m points, 48 − s·i, by Lagrange's formula.
    const std::uint32_t step = std::min<std::uint32_t>(8, 40 / (m - 1));
    std::vector<std::size_t> ks;
    std::vector<double> vs;
    for (std::uint32_t i = m; i-- > 0;) {
      const std::size_t k = 48 - static_cast<std::size_t>(step) * i;
      const std::optional<double> v = shape_ratio(m, w, *a, k);
      if (!v) return err(coeff_asym_error(Kind::GateRejected));
      ks.push_back(k);
      vs.push_back(*v);
    }
    for (std::size_t i = 0; i < ks.size(); ++i) {
      double weight = 1.0;
      for (std::size_t j = 0; j < ks.size(); ++j) {
        if (j != i) {
          weight *= static_cast<double>(ks[i]) / (static_cast<double>(ks[i]) - static_cast<double>(ks[j]));
        }
      }
      lead += weight * vs[i];
    }
    if (!std::isfinite(lead) || lead == 0.0) return err(coeff_asym_error(Kind::GateRejected));
    std::string at;
    std::string values;
    for (std::size_t i = 0; i < ks.size(); ++i) {
      at += (i ? ", " : "") + std::to_string(ks[i]);
      values += (i ? " , " : "") + shortest_decimal(vs[i]);
    }
    report.derivation.push_back("leading constant by extrapolation in 1/k of a_k/shape(k) at k = " + at + ": " +
                                values + " -> " + shortest_decimal(lead));
  }

  const std::vector<double> points = {24.0, 32.0, 40.0, 48.0};
  std::vector<double> reference;
  std::vector<double> row;
  for (double k : points) {
    const double value = (*a)[static_cast<std::size_t>(k)].get_d();
    if (!std::isfinite(value)) return err(coeff_asym_error(Kind::GateRejected));
    reference.push_back(value);
    row.push_back(lead * coeff_asym_shape(m, w, static_cast<std::uint64_t>(k)));
  }
  const std::vector<std::vector<double>> rows = {row};
  const std::size_t accepted = numeric_o_gate(reference, rows);
  if (accepted == 0) return err(coeff_asym_error(Kind::GateRejected));
  report.verification = expansion_term_values(points, reference, rows, accepted);

  // The pole and the constant exactly when the pole is rational or a root
  // of a rational quadratic (the exact constant must agree with the fit),
  // else both as Floats: never a rational that is not the value.
  ExprId constant = pool.float_(53, lead);
  ExprId growth = pool.float_(53, 1.0 / rho);
  bool exact = false;
  bool exact_by_gate = false;
  if (std::optional<std::pair<CoeffAsymQuadratic, BigInt>> pole = coeff_asym_exact_pole(dominant, tau)) {
    const auto& [root, d] = *pole;
    std::optional<CoeffAsymQuadratic> c = coeff_asym_exact_constant(p_poly, q_poly, root, d, m);
    const double exact_lead = c ? coeff_asym_to_double(*c, d) : 0.0;
    const bool agrees = c && std::abs(exact_lead - lead) <= 1e-2 * std::abs(lead);
    // A second pole close behind the dominant one moves the fit (its share
    // of a_k falls only geometrically, and the Richardson step amplifies it):
    // the exact constant then stands when the gate confirms it against the
    // exact coefficients by itself, and the fit, which it replaces, is not
    // returned.
    std::vector<std::vector<double>> exact_rows;
    if (c && !agrees && std::isfinite(exact_lead) && exact_lead != 0.0) {
      std::vector<double> exact_row;
      for (double k : points) exact_row.push_back(exact_lead * coeff_asym_shape(m, w, static_cast<std::uint64_t>(k)));
      exact_rows.push_back(std::move(exact_row));
    }
    const bool confirmed = !exact_rows.empty() && numeric_o_gate(reference, exact_rows) == 1;
    // The exact constant is the constant: a fit that the gate passed but that
    // misses it by more than 1% only absorbed a second pole too close to fall
    // away by k = 48, and is not returned in its place.
    if (c && !agrees && !confirmed) return err(coeff_asym_error(Kind::GateRejected));
    if (agrees || confirmed) {
      CoeffAsymQuadratic inverse = coeff_asym_inverse(root, d);
      inverse.u.canonicalize();
      inverse.v.canonicalize();
      constant = coeff_asym_to_expr(*c, d, pool);
      growth = coeff_asym_to_expr(inverse, d, pool);
      exact = true;
      if (agrees) {
        report.derivation.emplace_back(
            "the pole is a root of a rational polynomial of degree at most 2: the pole and "
            "the leading constant are given exactly, and the exact constant agrees with "
            "the fit");
      } else {
        exact_by_gate = true;
        report.verification = expansion_term_values(points, reference, exact_rows, 1);
        report.derivation.push_back(
            "the pole is a root of a rational polynomial of degree at most 2: the pole and "
            "the leading constant are given exactly; the fit is " +
            shortest_decimal(lead) + " and the exact constant " + shortest_decimal(exact_lead) +
            ", which the numeric gate confirms against the exact coefficients");
      }
    }
  }
  // At a pole that is not exact the constant is the residue formula in
  // doubles at the numeric pole, kept when the gate confirms it against the
  // exact coefficients: at a simple pole a_k/shape(k) has no 1/k part for
  // the Richardson step to remove, and a second pole close behind moved that
  // fit by 4% (1/((1 − z − z³)(1 − 10z/7))).
  bool residue = false;
  if (!exact) {
    if (std::optional<double> c = coeff_asym_numeric_constant(p_poly, q_poly, rho, m)) {
      std::vector<double> residue_row;
      for (double k : points) residue_row.push_back(*c * coeff_asym_shape(m, w, static_cast<std::uint64_t>(k)));
      const std::vector<std::vector<double>> residue_rows = {residue_row};
      const bool confirmed = numeric_o_gate(reference, residue_rows) == 1;
      if (!confirmed && std::abs(*c - lead) > 1e-2 * std::abs(*c)) return err(coeff_asym_error(Kind::GateRejected));
      if (std::abs(*c - lead) > 1e-12 * std::abs(*c) && confirmed) {
        residue = true;
        constant = pool.float_(53, *c);
        report.verification = expansion_term_values(points, reference, residue_rows, 1);
        report.derivation.push_back(
            "the leading constant from the residue at the numeric pole: " + shortest_decimal(*c) +
            ", which the numeric gate confirms against the exact "
            "coefficients; it replaces the fit");
      }
    }
  }
  std::vector<ExprId> factors = {constant};
  if (m > 1) factors.push_back(pool.pow(n, pool.integer(static_cast<std::int32_t>(m - 1))));
  factors.push_back(pool.pow(growth, n));
  report.terms.push_back(simplify(pool.mul(std::move(factors)), pool).value);

  using Status = AsymptoticReport::Status;
  report.hypotheses = {
      {"the generating function is rational and regular at the origin, so the coefficient sequence exists",
       Status::Checked},
      {"the singularity of smallest modulus is unique and real, so the transfer theorem yields a single power-law "
       "term",
       Status::Checked},
      {"the poles were located numerically, so uniqueness is decided against a relative separation tolerance "
       "rather than proved",
       Status::Assumed},
      exact ? std::pair<std::string, Status>{exact_by_gate
                                                 ? "the leading constant was derived in closed form from the exact "
                                                   "pole, and the numeric gate confirms it against the exact series"
                                                 : "the leading constant was derived in closed form from the exact "
                                                   "pole, and agrees with the fit from the exact series",
                                             Status::Checked}
      : residue ? std::pair<std::string, Status>{"the leading constant was computed from the residue at the "
                                                 "numerically located pole, not fitted; it rests on the pole's "
                                                 "accuracy",
                                                 Status::Assumed}
                : std::pair<std::string,
                            Status>{"the leading constant was fitted from the exact series, not derived in closed form",
                                    Status::Assumed},
  };
  return report;
}

}  // namespace veltrane
