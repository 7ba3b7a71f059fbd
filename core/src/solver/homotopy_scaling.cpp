// The scaling of a system before tracking. Tracking runs in doubles with
// absolute tolerances, so a system whose roots and coefficients are far from
// 1 in size (x² − 10⁴⁰⁰, whose coefficients are no doubles; the roots 10⁻⁶,
// ±10⁻⁹ of 10⁶x − 1, 10¹²y² − x, which a tolerance of 10⁻¹⁰ cannot tell
// apart) is tracked as another one with the same roots: each variable is
// x_k = 2^(d_k)·u_k, the exponents d chosen by least squares so that every
// equation's coefficients come close to one size, and each equation is then
// divided by its largest coefficient. Powers of two keep the scaled system
// exact and its roots the exact images of the given ones.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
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

namespace {

// A term this many bits below the largest term of its equation at the
// chosen scale is below the rounding of that equation's value wherever its
// largest term dominates: it does not ask for a scale of its own.
constexpr double kNegligibleBits = 64;
// Rounds of the fit without the negligible terms.
constexpr int kScaleRounds = 4;

// The least-squares exponents d over the terms marked in `use` (at least
// two per equation count), or nothing when the normal equations are
// singular.
std::optional<RealVec> homotopy_fit_exponents(std::span<const GbPoly> polys,
                                              const std::vector<std::vector<double>>& logs,
                                              const std::vector<std::vector<bool>>& use, std::size_t n) {
  // Minimise Σ over terms of (log₂|c| + c_i + e·d)² over the shifts c_i of
  // the equations and d: with c_i at its optimum (minus the mean of the
  // equation's log₂|c| + e·d), the normal equations of d alone.
  RealMat a(n * n, 0.0);
  RealVec b(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) a[k * n + k] = kScaleRidge;
  for (std::size_t i = 0; i < polys.size(); ++i) {
    const GbPoly& p = polys[i];
    std::size_t terms = 0;
    for (std::size_t t = 0; t < p.size(); ++t) terms += use[i][t] ? 1 : 0;
    if (terms < 2) continue;
    RealVec mean_e(n, 0.0);
    double mean_l = 0;
    for (std::size_t t = 0; t < p.size(); ++t) {
      if (!use[i][t]) continue;
      mean_l += logs[i][t];
      const auto e = p.exponents(t);
      for (std::size_t k = 0; k < n; ++k) mean_e[k] += e[k];
    }
    mean_l /= static_cast<double>(terms);
    for (double& v : mean_e) v /= static_cast<double>(terms);
    RealVec de(n);
    for (std::size_t t = 0; t < p.size(); ++t) {
      if (!use[i][t]) continue;
      const auto e = p.exponents(t);
      for (std::size_t k = 0; k < n; ++k) de[k] = e[k] - mean_e[k];
      const double dl = logs[i][t] - mean_l;
      for (std::size_t r = 0; r < n; ++r) {
        b[r] -= dl * de[r];
        for (std::size_t c = 0; c < n; ++c) a[r * n + c] += de[r] * de[c];
      }
    }
  }
  return solve_real_linear(std::move(a), std::move(b));
}

}  // namespace

std::vector<int> homotopy_scaling_exponents(std::span<const GbPoly> polys) {
  const std::size_t n = polys.empty() ? 0 : polys.front().n_vars;
  std::vector<int> out(n, 0);
  if (n == 0) return out;
  std::vector<std::vector<double>> logs(polys.size());
  std::vector<std::vector<bool>> use(polys.size());
  for (std::size_t i = 0; i < polys.size(); ++i) {
    for (std::size_t t = 0; t < polys[i].size(); ++t) logs[i].push_back(homotopy_log2_abs(polys[i].coeff(t)));
    use[i].assign(polys[i].size(), true);
  }
  // A fit over all terms lets a term that is negligible at the roots pull
  // the scale away from the one the others ask for (the constant of
  // y − 1 + 2x/3 beside x² − 10²⁰⁰, where x and y are near 10¹⁰⁰): the fit
  // is repeated without the terms negligible at its last result, keeping
  // the two largest of each equation.
  std::optional<RealVec> d;
  for (int round = 0; round < kScaleRounds; ++round) {
    d = homotopy_fit_exponents(polys, logs, use, n);
    if (!d) return out;
    bool changed = false;
    for (std::size_t i = 0; i < polys.size(); ++i) {
      const GbPoly& p = polys[i];
      std::vector<double> size(p.size());
      for (std::size_t t = 0; t < p.size(); ++t) {
        const auto e = p.exponents(t);
        size[t] = logs[i][t];
        for (std::size_t k = 0; k < n; ++k) size[t] += e[k] * (*d)[k];
      }
      std::vector<double> sorted = size;
      std::sort(sorted.begin(), sorted.end(), std::greater<>());
      if (sorted.size() < 2 || !std::isfinite(sorted[0])) continue;
      const double floor = std::min(sorted[0] - kNegligibleBits, sorted[1]);
      for (std::size_t t = 0; t < p.size(); ++t) {
        const bool keep = size[t] >= floor;
        changed = changed || keep != use[i][t];
        use[i][t] = keep;
      }
    }
    if (!changed) break;
  }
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

bool homotopy_scale_record(CertifiedSolution& s, std::span<const int> exponents) {
  for (std::size_t k = 0; k < s.coordinates.size(); ++k) {
    const int d = k < exponents.size() ? exponents[k] : 0;
    if (d == 0) continue;
    const double u = s.coordinates[k];
    const double x = std::ldexp(u, d);
    if (!std::isfinite(x) || (u != 0 && x == 0)) return false;
    s.coordinates[k] = x;
    ArbBall& b = s.enclosures[k];
    BigFloat mid = BigFloat::from_f64(b.mid.prec(), x);
    BigFloat rad = b.rad;
    mpfr_mul_2si(rad.inner_mut(), rad.inner(), d, MPFR_RNDU);
    b = ArbBall(std::move(mid), std::move(rad), b.prec);
  }
  return true;
}

std::optional<CertifiedSolution> homotopy_certify_at_own_scale(std::span<const GbPoly> polys, const RealVec& x,
                                                               int from, std::uint32_t prec) {
  std::vector<int> scale(x.size(), 0);
  bool wide = false;
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (x[k] == 0 || !std::isfinite(x[k])) continue;
    const int e = std::ilogb(x[k]);
    if (std::abs(e) < from) continue;
    scale[k] = e;
    wide = true;
  }
  if (!wide && from > 0) return std::nullopt;
  const std::vector<GbPoly> scaled = homotopy_scaled_system(polys, scale);
  const DoubleSystem g(scaled);
  const CertifyContext ctx(scaled, prec);
  RealVec u(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) u[k] = std::ldexp(x[k], -scale[k]);
  CertifiedSolution s = ctx.certify(g, std::move(u));
  if (!s.smale_certified || !homotopy_scale_record(s, scale)) return std::nullopt;
  return s;
}

}  // namespace veltrane
