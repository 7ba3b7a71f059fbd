// The numeric value of a RootSum: the sum of its body over the complex roots
// of its polynomial, counted with multiplicity.
//
// The polynomial is read as an integer polynomial (rational coefficients
// cleared by their common denominator), its coefficients are truncated to
// f64, and the roots are found by the Weierstrass (Durand–Kerner) iteration
// in Gauss–Seidel order on the monic polynomial without its zero roots,
// scaled so that its roots lie near the unit circle. Every root is checked
// against the unnormalised polynomial before the body is evaluated at it with
// the complex interpreter; the sum is a value only when its imaginary part is
// negligible. Any failure on the way is simply no value.

#include <gmp.h>

#include <cmath>
#include <vector>

#include "eval/backends.hpp"
#include "flint/flint.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

constexpr std::int64_t kMaxDegree = 24;
constexpr int kMaxSweeps = 500;
constexpr double kSweepTolerance = 1e-15;
constexpr double kTolerance = 1e-6;

bool finite(Complex64 z) { return std::isfinite(z.re) && std::isfinite(z.im); }
double abs_of(Complex64 z) { return std::hypot(z.re, z.im); }
Complex64 sub(Complex64 a, Complex64 b) { return {a.re - b.re, a.im - b.im}; }
Complex64 cmul(Complex64 a, Complex64 b) { return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im}; }

// a / b by Smith's method, which avoids overflow in |b|² for large b.
Complex64 div(Complex64 a, Complex64 b) {
  if (std::fabs(b.re) >= std::fabs(b.im)) {
    const double r = b.im / b.re, t = b.re + b.im * r;
    return {(a.re + a.im * r) / t, (a.im - a.re * r) / t};
  }
  const double r = b.re / b.im, t = b.re * r + b.im;
  return {(a.re * r + a.im) / t, (a.im * r - a.re) / t};
}

// Σ c_i z^i by Horner's rule, real coefficients lowest degree first.
Complex64 horner(const std::vector<double>& c, Complex64 z) {
  Complex64 p{0.0, 0.0};
  for (auto it = c.rbegin(); it != c.rend(); ++it) {
    p = cmul(p, z);
    p.re += *it;
  }
  return p;
}

// x^n by repeated squaring.
double powi(double x, std::uint64_t n) {
  double acc = 1.0;
  while (n != 0) {
    if ((n & 1) != 0) acc *= x;
    n >>= 1;
    x *= x;
  }
  return acc;
}

// All complex roots of Σ c_i z^i with multiplicity, or none.
std::optional<std::vector<Complex64>> find_roots(const std::vector<double>& c) {
  const std::size_t d = c.size() - 1;
  std::size_t h = d;
  while (h > 0 && c[h] == 0.0) --h;
  std::size_t low = 0;
  while (low < h && c[low] == 0.0) ++low;
  if (!std::isfinite(c[h]) || c[h] == 0.0) return std::nullopt;
  std::vector<Complex64> roots(low, Complex64{0.0, 0.0});
  const std::size_t n = h - low;
  if (n == 0) return roots;

  // The monic polynomial without the zero roots, then scaled so that the
  // product of its roots has modulus 1.
  std::vector<double> b(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    b[i] = c[low + i] / c[h];
    if (!std::isfinite(b[i])) return std::nullopt;
  }
  double scale = std::pow(std::fabs(b[0]), 1.0 / static_cast<double>(n));
  if (!(scale > 0.0 && std::isfinite(scale))) scale = 1.0;
  std::vector<double> s(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    s[i] = b[i] / powi(scale, n - i);
    if (!std::isfinite(s[i])) return std::nullopt;
  }

  std::vector<Complex64> z(n);
  z[0] = {1.0, 0.0};
  for (std::size_t k = 1; k < n; ++k) z[k] = cmul(z[k - 1], Complex64{0.4, 0.9});

  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      Complex64 den{1.0, 0.0};
      for (std::size_t j = 0; j < n; ++j) {
        if (j != k) den = cmul(den, sub(z[k], z[j]));
      }
      const double den_abs = abs_of(den);
      if (den_abs == 0.0 || !std::isfinite(den_abs)) return std::nullopt;
      const Complex64 w = div(horner(s, z[k]), den);
      z[k] = sub(z[k], w);
      if (!finite(z[k])) return std::nullopt;
      largest = std::fmax(largest, abs_of(w) / (abs_of(z[k]) + 1.0));
    }
    if (largest < kSweepTolerance) break;
  }
  for (const Complex64& r : z) roots.push_back({scale * r.re, scale * r.im});
  return roots;
}

// Each root makes the unnormalised polynomial small against the size of its
// terms. A NaN residual fails the test.
bool residuals_small(const std::vector<double>& c, const std::vector<Complex64>& roots) {
  for (const Complex64& r : roots) {
    const double p = abs_of(horner(c, r));
    const double m = abs_of(r);
    double bound = 0.0;
    for (auto it = c.rbegin(); it != c.rend(); ++it) bound = bound * m + std::fabs(*it);
    const double tol = std::fmax(bound, 1.0) * kTolerance;
    if (!(p <= tol)) return false;
  }
  return true;
}

}  // namespace

std::optional<double> eval_root_sum(ExprId poly, ExprId var, ExprId body, const ComplexBindings& bindings,
                                    const ExprPool& pool) {
  Result<UniPoly, ConversionError> up = int_poly_from_expr(poly, var, pool);
  if (!up) return std::nullopt;
  const std::int64_t d = up->poly.degree();
  if (d < 1 || d > kMaxDegree) return std::nullopt;
  const std::vector<BigInt> big = fmpz_poly_coefficients(up->poly, 0, d + 1);
  std::vector<double> c;
  c.reserve(big.size());
  for (const BigInt& v : big) {
    // Truncation toward zero; anything of more than 1024 bits is infinite.
    const double x = mpz_sizeinbase(v.get_mpz_t(), 2) > 1024 ? HUGE_VAL : mpz_get_d(v.get_mpz_t());
    if (std::isinf(x)) return std::nullopt;
    c.push_back(x);
  }

  std::optional<std::vector<Complex64>> roots = find_roots(c);
  if (!roots || roots->size() != static_cast<std::size_t>(d)) return std::nullopt;
  if (!residuals_small(c, *roots)) return std::nullopt;

  ComplexBindings local = bindings;
  Complex64 sum{0.0, 0.0};
  double size = 0.0;
  for (const Complex64& r : *roots) {
    local.insert_or_assign(var, r);
    Result<Complex64, EvalError> v = interpret_complex(body, pool, local);
    if (!v || !finite(*v)) return std::nullopt;
    sum = {sum.re + v->re, sum.im + v->im};
    size += std::fabs(v->re) + std::fabs(v->im);
  }
  const double tol = std::fmax(size, 1.0) * kTolerance;
  if (!std::isfinite(sum.re) || !std::isfinite(sum.im) || std::fabs(sum.im) > tol) return std::nullopt;
  return sum.re;
}

}  // namespace veltrane
