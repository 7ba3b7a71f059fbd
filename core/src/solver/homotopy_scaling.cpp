// The scaling of a system before tracking. Tracking runs in doubles with
// absolute tolerances, so a system whose roots and coefficients are far from
// 1 in size (x² − 10⁴⁰⁰, whose coefficients are no doubles; the roots 10⁻⁶,
// ±10⁻⁹ of 10⁶x − 1, 10¹²y² − x, which a tolerance of 10⁻¹⁰ cannot tell
// apart) is tracked as another one with the same roots: each variable is
// x_k = 2^(d_k)·u_k, the exponents d chosen by least squares so that every
// equation's coefficients come close to one size, and each equation is then
// divided by its largest coefficient. Powers of two keep the scaled system
// exact and its roots the exact images of the given ones.

#include <cmath>
#include <cstdlib>
#include <utility>

#include <gmp.h>

#include "solver/homotopy_solve.hpp"

namespace veltrane {

namespace {

// Variable exponents below this size leave the system as it is: their
// scaling would change the tracked system for no gain.
constexpr int kScaleFrom = 2;
// A weight on d itself, which picks the smallest exponents where the
// coefficients leave some freedom (a homogeneous system, say).
constexpr double kScaleRidge = 1e-3;

// log₂|q| for a non-zero rational, from the binary exponents of its parts
// (no double overflows, whatever the size).
double homotopy_log2_abs(const BigRat& q) {
  long en = 0, ed = 0;
  const double mn = mpz_get_d_2exp(&en, q.get_num_mpz_t());
  const double md = mpz_get_d_2exp(&ed, q.get_den_mpz_t());
  return static_cast<double>(en - ed) + std::log2(std::abs(mn)) - std::log2(std::abs(md));
}

}  // namespace

std::vector<int> homotopy_scaling_exponents(std::span<const GbPoly> polys) {
  const std::size_t n = polys.empty() ? 0 : polys.front().n_vars;
  std::vector<int> out(n, 0);
  if (n == 0) return out;
  // Minimise Σ over terms of (log₂|c| + c_i + e·d)² over the shifts c_i of
  // the equations and d: with c_i at its optimum (minus the mean of the
  // equation's log₂|c| + e·d), the normal equations of d alone.
  RealMat a(n * n, 0.0);
  RealVec b(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) a[k * n + k] = kScaleRidge;
  for (const GbPoly& p : polys) {
    const std::size_t terms = p.size();
    if (terms < 2) continue;
    RealVec mean_e(n, 0.0);
    double mean_l = 0;
    std::vector<double> logs(terms);
    for (std::size_t t = 0; t < terms; ++t) {
      logs[t] = homotopy_log2_abs(p.coeff(t));
      mean_l += logs[t];
      const auto e = p.exponents(t);
      for (std::size_t k = 0; k < n; ++k) mean_e[k] += e[k];
    }
    mean_l /= static_cast<double>(terms);
    for (double& v : mean_e) v /= static_cast<double>(terms);
    RealVec de(n);
    for (std::size_t t = 0; t < terms; ++t) {
      const auto e = p.exponents(t);
      for (std::size_t k = 0; k < n; ++k) de[k] = e[k] - mean_e[k];
      const double dl = logs[t] - mean_l;
      for (std::size_t r = 0; r < n; ++r) {
        b[r] -= dl * de[r];
        for (std::size_t c = 0; c < n; ++c) a[r * n + c] += de[r] * de[c];
      }
    }
  }
  std::optional<RealVec> d = solve_real_linear(std::move(a), std::move(b));
  if (!d) return out;
  bool large = false;
  for (std::size_t k = 0; k < n; ++k) {
    const double v = (*d)[k];
    if (!std::isfinite(v) || std::abs(v) > 1e6) return std::vector<int>(n, 0);
    out[k] = static_cast<int>(std::lround(v));
    large = large || std::abs(out[k]) >= kScaleFrom;
  }
  if (!large) out.assign(n, 0);
  return out;
}

std::vector<GbPoly> homotopy_scaled_system(std::span<const GbPoly> polys, std::span<const int> exponents) {
  std::vector<GbPoly> out;
  out.reserve(polys.size());
  for (const GbPoly& p : polys) {
    GbPoly q = p;
    for (std::size_t t = 0; t < q.size(); ++t) {
      const auto e = q.exponents(t);
      long shift = 0;
      for (std::size_t k = 0; k < e.size() && k < exponents.size(); ++k) {
        shift += static_cast<long>(e[k]) * exponents[k];
      }
      BigRat& c = q.coeffs[t];
      if (shift > 0) mpq_mul_2exp(c.get_mpq_t(), c.get_mpq_t(), static_cast<mp_bitcnt_t>(shift));
      if (shift < 0) mpq_div_2exp(c.get_mpq_t(), c.get_mpq_t(), static_cast<mp_bitcnt_t>(-shift));
    }
    if (!q.is_zero()) {
      BigRat largest = abs(q.coeffs.front());
      for (const BigRat& c : q.coeffs) {
        if (abs(c) > largest) largest = abs(c);
      }
      for (BigRat& c : q.coeffs) c /= largest;
    }
    out.push_back(std::move(q));
  }
  return out;
}

}  // namespace veltrane
