// The real dilogarithm Li₂ in f64.
//
// The core series, for y ≤ ½: with u = −ln(1 − y),
//   Li₂(y) = Σ_{n≥0} B_n u^{n+1}/(n + 1)! = u − u²/4 + Σ_{k=1}^{10} B_{2k}/(2k + 1)!·u^{2k+1},
// which converges fast for |u| ≤ ln 2. Other arguments are mapped into its
// range by Li₂(x) = π²/6 − ln x·ln(1 − x) − Li₂(1 − x) on (½, 1) and
// Li₂(x) = −π²/6 − ½ln²(−x) − Li₂(1/x) below −1.

#include <cmath>

#include "numeric/kernels_f64.hpp"

namespace veltrane {

namespace {

constexpr double kPiSquaredOverSix = 1.6449340668482264;
// B_{2k}/(2k + 1)! for k = 1 … 10.
constexpr double kCoefficients[10] = {
    0.027777777777777776,  -0.0002777777777777778,  4.72411186696901e-6,   -9.185773074661964e-8,
    1.8978869988971e-9,    -4.0647616451442256e-11, 8.921691020456452e-13, -1.9939295860721074e-14,
    4.518980029619918e-16, -1.0356517612181247e-17,
};

// The series at e = log1p(−y): −f/4 − e − f·e·P(f), f = e².
double core_series(double e) {
  double f = e * e;
  double p = kCoefficients[9];
  for (int i = 8; i >= 0; --i) p = p * f + kCoefficients[i];
  return -f / 4 - e - f * e * p;
}

}  // namespace

std::optional<double> dilog_f64(double x) {
  if (!std::isfinite(x) || x > 1) return std::nullopt;
  if (x == 1) return kPiSquaredOverSix;
  if (x >= -1 && x <= 0.5) return core_series(std::log1p(-x));
  if (x > 0.5) return kPiSquaredOverSix - std::log(x) * std::log1p(-x) - core_series(std::log1p(-(1 - x)));
  double l = std::log(-x);
  return -kPiSquaredOverSix - 0.5 * l * l - core_series(std::log1p(-1 / x));
}

}  // namespace veltrane
