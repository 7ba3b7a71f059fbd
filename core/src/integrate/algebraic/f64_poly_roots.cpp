// Weierstrass iteration and the real/conjugate split (see the header).

#include "integrate/algebraic/f64_poly_roots.hpp"

#include <cmath>
#include <cstddef>

namespace veltrane {
namespace {

// Approximates all complex roots of a real polynomial together by correcting n estimates in
// sweeps, then sorts such roots into real values and conjugate pairs. The split accepts far larger
// errors than the stopping threshold, so roots that settled slightly off the real axis still count
// as real.
constexpr int kFrMaxSweeps = 500;
constexpr double kFrStopCorrection = 1e-14;
constexpr double kFrRealImag = 1e-7;
constexpr double kFrPairDistance = 1e-5;

F64Complex fr_mul(F64Complex a, F64Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

}  // namespace

std::optional<std::vector<F64Complex>> f64_poly_complex_roots(const std::vector<double>& coefficients) {
  if (coefficients.empty()) return std::nullopt;
  const std::size_t n = coefficients.size() - 1;
  if (n == 0) return std::vector<F64Complex>{};
  const double lead = coefficients.back();
  std::vector<double> monic(coefficients.size());
  // The last coefficient must be nonzero.
  for (std::size_t i = 0; i <= n; ++i) monic[i] = coefficients[i] / lead;

  std::vector<F64Complex> z(n);
  z[0] = {1.0, 0.0};
  // Powers of 0.4 + 0.9i shrink in modulus, so the starting points are distinct; two equal
  // estimates would make the divisor q zero.
  for (std::size_t k = 1; k < n; ++k) z[k] = fr_mul(z[k - 1], {0.4, 0.9});

  for (int sweep = 0; sweep < kFrMaxSweeps; ++sweep) {
    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      F64Complex p{monic[n], 0.0};
      for (std::size_t i = n; i-- > 0;) {
        p = fr_mul(p, z[k]);
        p.re += monic[i];
      }
      F64Complex q{1.0, 0.0};
      for (std::size_t j = 0; j < n; ++j) {
        if (j != k) q = fr_mul(q, {z[k].re - z[j].re, z[k].im - z[j].im});
      }
      const double m = q.re * q.re + q.im * q.im;
      const F64Complex d{(p.re * q.re + p.im * q.im) / m, (p.im * q.re - p.re * q.im) / m};
      // Updated in place, so later roots in the same sweep already use the corrected value.
      z[k].re -= d.re;
      z[k].im -= d.im;
      const double size = std::sqrt(d.re * d.re + d.im * d.im);
      // A correction that is not a number leaves the maximum alone.
      if (size > largest) largest = size;
    }
    if (largest < kFrStopCorrection) break;
  }
  // Also reached when the sweeps run out, with no sign that the estimates have not settled.
  return z;
}

RootSplit split_real_and_conjugate_roots(const std::vector<F64Complex>& roots) {
  RootSplit out;
  std::vector<bool> used(roots.size(), false);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (used[i]) continue;
    const F64Complex r = roots[i];
    if (std::fabs(r.im) < kFrRealImag && !std::isnan(r.re)) {
      out.real.push_back(r.re);
      used[i] = true;
      continue;
    }
    std::size_t best = roots.size();
    double best_d = 0.0;
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      if (used[j]) continue;
      // The distance from roots[j] to the conjugate of r: for 1 + 2i and 1 − 2i it is 0, and the
      // pair is stored as (1, 2).
      const double d = std::fabs(roots[j].re - r.re) + std::fabs(r.im + roots[j].im);
      // NaN never compares below, so it never wins.
      if (best == roots.size() ? d == d : d < best_d) {
        best = j;
        best_d = d;
      }
    }
    // A root without a close enough partner goes into neither list, so the output can hold fewer
    // roots than the input.
    if (best < roots.size() && best_d < kFrPairDistance) {
      out.pairs.emplace_back(r.re, std::fabs(r.im));
      used[i] = used[best] = true;
    }
  }
  return out;
}

}  // namespace veltrane
