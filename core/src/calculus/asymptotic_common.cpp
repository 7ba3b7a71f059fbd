// The report support of the numerically corroborated asymptotic engines: the
// o()-gate, its check rows, Durand–Kerner roots, exact rational functions as
// dense coefficient lists and fitted doubles as exact rationals.

#include "calculus/asymptotic_common.hpp"

#include <cmath>
#include <numbers>
#include <variant>

#include "budget/budget.hpp"
#include "kernel/dag.hpp"
#include "kernel/walk.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

namespace {

// QPoly keeps zero as the empty list; the coefficient lists here keep it as [0].
std::vector<BigRat> acommon_from_qpoly(QPoly p) { return trim_rational_coeffs(std::move(p)); }

// Trimming turns [0] into the empty list, the zero that the qpoly functions expect;
// acommon_from_qpoly reverses this on the way back.
QPoly acommon_to_qpoly(const std::vector<BigRat>& a) {
  QPoly p = a;
  qpoly_trim(p);
  return p;
}

bool acommon_is_zero(const std::vector<BigRat>& a) {
  for (const BigRat& c : a)
    if (c != 0) return false;
  return true;
}

}  // namespace

// Coefficients run from the constant term upwards, so zeros at the end are leading ones: [1, 0, 0]
// becomes [1]. The result has at least one entry, which lets callers read back() without a test.
std::vector<BigRat> trim_rational_coeffs(std::vector<BigRat> coeffs) {
  while (coeffs.size() > 1 && coeffs.back() == 0) coeffs.pop_back();
  if (coeffs.empty()) coeffs.emplace_back(0);
  return coeffs;
}

// Accepts untrimmed lists. The zero polynomial answers 0, the same as a nonzero constant, so a
// caller that must tell them apart has to look at the coefficient.
std::size_t rational_coeffs_degree(const std::vector<BigRat>& coeffs) {
  for (std::size_t i = coeffs.size(); i-- > 0;)
    if (coeffs[i] != 0) return i;
  return 0;
}

std::vector<BigRat> rational_coeffs_add(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  return acommon_from_qpoly(qpoly_add(acommon_to_qpoly(a), acommon_to_qpoly(b)));
}

std::vector<BigRat> rational_coeffs_mul(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  if (acommon_is_zero(a) || acommon_is_zero(b)) return {BigRat(0)};
  return acommon_from_qpoly(qpoly_mul(acommon_to_qpoly(a), acommon_to_qpoly(b)));
}

std::vector<BigRat> rational_coeffs_pow(const std::vector<BigRat>& a, std::uint32_t e) {
  return acommon_from_qpoly(qpoly_pow(acommon_to_qpoly(a), e));
}

// Builds numerator and denominator together from the leaves up and cancels no common factors:
// adding 1/x and 1/x gives 2x over x². A symbol other than var, or a function call, has no such
// form and makes the whole answer none.
std::optional<RationalData> expr_to_rational_data(ExprId root, ExprId var, const ExprPool& pool) {
  using Data = std::optional<RationalData>;
  return memoised_query<Data>(root, [&](ExprId e, auto recurse) -> Data {
    if (e == var) return RationalData{{BigRat(0), BigRat(1)}, {BigRat(1)}};
    if (std::optional<BigRat> c = node_rational_value(pool, e)) return RationalData{{*c}, {BigRat(1)}};
    const ExprNode& n = pool.get(e);
    if (const auto* add = std::get_if<node::Add>(&n)) {
      RationalData acc{{BigRat(0)}, {BigRat(1)}};
      for (ExprId a : add->args) {
        const Data t = recurse(a);
        if (!t) return std::nullopt;
        acc = {rational_coeffs_add(rational_coeffs_mul(acc.numerator, t->denominator),
                                   rational_coeffs_mul(t->numerator, acc.denominator)),
               rational_coeffs_mul(acc.denominator, t->denominator)};
      }
      return acc;
    }
    if (const auto* mul = std::get_if<node::Mul>(&n)) {
      RationalData acc{{BigRat(1)}, {BigRat(1)}};
      for (ExprId a : mul->args) {
        const Data t = recurse(a);
        if (!t) return std::nullopt;
        acc = {rational_coeffs_mul(acc.numerator, t->numerator), rational_coeffs_mul(acc.denominator, t->denominator)};
      }
      return acc;
    }
    if (const auto* pw = std::get_if<node::Pow>(&n)) {
      const auto* ex = std::get_if<node::Integer>(&pool.get(pw->exp));
      // The bound is checked on the big integer before the conversion, so get_si is in range, and
      // it limits the degree a single power can create.
      if (ex == nullptr || ex->value < -64 || ex->value > 64) return std::nullopt;
      const long k = ex->value.get_si();
      const Data b = recurse(pw->base);
      if (!b) return std::nullopt;
      const auto m = static_cast<std::uint32_t>(k < 0 ? -k : k);
      if (k >= 0) return RationalData{rational_coeffs_pow(b->numerator, m), rational_coeffs_pow(b->denominator, m)};
      // A negative power swaps numerator and denominator. A zero numerator would become the
      // denominator, so it is refused; this keeps every denominator a nonzero polynomial.
      if (acommon_is_zero(b->numerator)) return std::nullopt;
      return RationalData{rational_coeffs_pow(b->denominator, m), rational_coeffs_pow(b->numerator, m)};
    }
    return std::nullopt;
  });
}

// Does no polynomial arithmetic itself: a value is the budget stop to report, and none means the
// charge went through.
std::optional<BudgetExceeded> rational_data_stop(ExprId e, ExprId var, const ExprPool& pool) {
  return charge_expansion_of(pool, e, std::span(&var, 1));
}

// Here rows[i][j] is term i at point j. The residual of row i is taken after adding terms 0 to i,
// and the shared test then returns how many leading terms hold. A row of the wrong length or a
// non-finite reference gives 0.
std::size_t numeric_o_gate(const std::vector<double>& reference, const std::vector<std::vector<double>>& rows) {
  const std::size_t m = reference.size();
  if (m == 0 || rows.empty()) return 0;
  for (double r : reference)
    if (!std::isfinite(r)) return 0;
  std::vector<std::vector<double>> residuals;
  residuals.reserve(rows.size());
  std::vector<double> sum(m, 0.0);
  for (const std::vector<double>& row : rows) {
    if (row.size() != m) return 0;
    std::vector<double> residual(m);
    for (std::size_t j = 0; j < m; ++j) {
      sum[j] = sum[j] + row[j];
      residual[j] = std::abs(reference[j] - sum[j]);
    }
    residuals.push_back(std::move(residual));
  }
  return numeric_o_gate_on_residuals(rows, residuals);
}

// Takes the residuals ready made, so a caller can pass ones computed more accurately than a
// difference of doubles. Points must run towards the limit, since the tests expect ratios to fall
// with j. A return of i at a failure means that terms 0 to i − 1 are accepted.
std::size_t numeric_o_gate_on_residuals(const std::vector<std::vector<double>>& rows,
                                        const std::vector<std::vector<double>>& residuals) {
  if (rows.empty() || residuals.size() != rows.size()) return 0;
  const std::size_t m = rows[0].size();
  if (m == 0) return 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != m || residuals[i].size() != m) return 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<double>& row = rows[i];
    for (double v : row)
      if (!std::isfinite(v)) return i;
    if (i >= 1) {
      double previous_ratio = 0.0;
      for (std::size_t j = 0; j < m; ++j) {
        // The previous term is the divisor, so a zero there ends the accepted run.
        if (rows[i - 1][j] == 0.0) return i;
        const double rho = std::abs(row[j] / rows[i - 1][j]);
        if (!(rho <= 1.0)) return i;
        // For the terms 1 and 1/x at 10 and 100 the ratios are 0.1 and 0.01, which pass. The small
        // factor tolerates rounding when the ratio is constant.
        if (j >= 1 && !(rho <= previous_ratio * 1.000000001)) return i;
        previous_ratio = rho;
      }
    }
    std::vector<double> relative(m);
    bool any_large = false;
    for (std::size_t j = 0; j < m; ++j) {
      const double d = residuals[i][j];
      // Written as a negated comparison so that a NaN residual fails too.
      if (!(d <= 4.0 * std::abs(row[j]) + 1e-12)) return i;
      relative[j] = row[j] == 0.0 ? d : d / std::abs(row[j]);
      if (relative[j] > 1e-12) any_large = true;
    }
    // The relative residual must fall by at least 1% from the first point to the last. This
    // catches a wrong coefficient: the term 2x for the reference x gives 0.5 at each point, and
    // 0.5 exceeds 0.495. A single point, or residuals all within 1e-12, skips the test.
    if (m > 1 && any_large && !(relative[m - 1] <= 0.99 * relative[0])) return i;
  }
  return rows.size();
}

// Each output row holds the point, the reference, the sum of the accepted terms and the relative
// error. The reference and each row used must have at least as many entries as points; this is not
// checked here.
std::vector<std::array<double, 4>> expansion_term_values(const std::vector<double>& points,
                                                         const std::vector<double>& reference,
                                                         const std::vector<std::vector<double>>& rows,
                                                         std::size_t accepted) {
  std::vector<std::array<double, 4>> out;
  out.reserve(points.size());
  for (std::size_t j = 0; j < points.size(); ++j) {
    double approx = 0.0;
    for (std::size_t i = 0; i < accepted && i < rows.size(); ++i) approx += rows[i][j];
    const double ref = reference[j];
    out.push_back({points[j], ref, approx, std::abs(ref - approx) / std::max(std::abs(ref), 1e-300)});
  }
  return out;
}

// Durand–Kerner iteration: all d approximations move together, each corrected by p(z) over the
// product of its distances to the others. A constant gives an empty list, while none means empty
// input, a stop, colliding approximations or no convergence in 2000 sweeps.
std::optional<std::vector<std::complex<double>>> complex_poly_roots(const std::vector<double>& coeffs) {
  using C = std::complex<double>;
  if (coeffs.empty()) return std::nullopt;
  std::vector<double> c = coeffs;
  while (c.size() > 1 && std::abs(c.back()) < 1e-300) c.pop_back();
  if (c.size() <= 1) return std::vector<C>{};
  const std::size_t d = c.size() - 1;
  const double lead = c.back();
  // The correction p/den is valid only for a polynomial with leading coefficient 1.
  for (double& v : c) v /= lead;
  std::vector<C> z(d);
  for (std::size_t k = 0; k < d; ++k) {
    // The starting points lie on a circle and are distinct, as den requires. The shifted angle
    // avoids a set symmetric about the real axis; purely real starts could never reach complex
    // roots of a real polynomial.
    const double theta = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(d) + 0.4;
    z[k] = C(0.4 + 0.9 * std::cos(theta), 0.9 * std::sin(theta));
  }
  for (int sweep = 0; sweep < 2000; ++sweep) {
    if (is_cancelled() || check_time_and_steps()) return std::nullopt;
    double largest = 0.0;
    for (std::size_t k = 0; k < d; ++k) {
      C den(1.0, 0.0);
      for (std::size_t l = 0; l < d; ++l)
        if (l != k) den *= z[k] - z[l];
      if (std::abs(den) < 1e-300) return std::nullopt;
      C p(c[d], 0.0);
      for (std::size_t i = d; i-- > 0;) p = p * z[k] + c[i];
      const C step = p / den;
      // The root is updated in place, so the later ones in the same sweep already use the new
      // value.
      z[k] -= step;
      const double size = std::abs(step);
      if (!std::isnan(size)) largest = std::max(largest, size);
    }
    if (largest < 1e-14) return z;
  }
  return std::nullopt;
}

// Returns the multiple of 1/scale nearest to x, in lowest terms: 0.3333 with scale 1000 gives
// 333/1000. The double is converted exactly, so the only rounding is the one below. The scale must
// not be zero, as it becomes the denominator.
std::optional<ExprId> float_to_rational_expr(ExprPool& pool, double x, std::int64_t scale) {
  if (!std::isfinite(x)) return std::nullopt;
  BigRat scaled(x);
  scaled *= BigRat(BigInt(static_cast<long>(scale)));
  // Round half away from zero.
  BigInt num = scaled.get_num();
  const BigInt& den = scaled.get_den();
  BigInt q;
  BigInt r;
  // The division truncates towards zero and the remainder takes the sign of num. For −5/2 this
  // gives q = −2 and r = −1; twice |r| reaches den, so q moves on to −3.
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  if (2 * abs(r) >= den) q += (num < 0 ? -1 : 1);
  BigRat value(q, BigInt(static_cast<long>(scale)));
  value.canonicalize();
  return rational_to_expr(pool, value);
}

}  // namespace veltrane
