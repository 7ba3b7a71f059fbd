// The principal branch W₀ of the Lambert W function in f64.
//
// Near 0 (|x| < 2^-7) the series W(x) = Σ (−n)^(n−1)/n! · xⁿ, whose terms
// shrink by a factor of about e·|x| < 0.022 each: a relative accuracy of a
// few units in the last place, where Newton-type steps from w = x would stop
// at once (the residual x·(eˣ − 1) ≈ x² is below any absolute tolerance).
// Elsewhere, start values: the branch-point expansion w ≈ p(1 − p/3) − 1 with
// p = √(2(x + 1/e)) for x < 0, w = x on (0, 1], ln x − ln ln x beyond. Then
// Halley steps for w·e^w = x (Newton where Halley's denominator vanishes)
// until the residual is below |x|·1e-15 (relative, as W(x) ≈ x near 0 and
// the residual scales with x everywhere), at most 64 times; the last iterate
// is returned when the tolerance is not met. Beyond 1e150, where those steps
// overflow, Newton steps on the logarithmic form w + ln w = ln x.

#include <cmath>

#include "numeric/kernels_f64.hpp"

namespace veltrane {

namespace {
constexpr double kInvE = 0.36787944117144233;
// Slightly below −1/e: arguments down to here still give W₀ = −1 nearby.
constexpr double kDomainBound = -0.36787944117144333;
constexpr int kMaxIterations = 64;
constexpr double kSeriesBound = 0x1p-7;
// Past this the Halley denominator 2·(e^w·(w + 1))² overflows.
constexpr double kLogFormBound = 1e150;

// Σ_{n≥1} (−n)^(n−1)/n! · xⁿ for |x| < kSeriesBound: each coefficient is the
// one before times −(1 + 1/n)^(n−1); summed until a term drops below 2^-60
// of |x| (at most 16 terms at the bound).
double lambert_w0_series(double x) {
  double term = x, sum = x;
  for (int n = 1; n < 24; ++n) {
    term *= -x * std::pow(1.0 + 1.0 / n, n - 1);
    sum += term;
    if (std::fabs(term) < std::fabs(x) * 0x1p-60) break;
  }
  return sum;
}

// W₀(x) for x > kLogFormBound, where the Halley step's e^{2w} overflows:
// Newton steps for w + ln w = ln x from ln x − ln ln x + ln ln x / ln x, in
// which every quantity stays near ln x.
double lambert_w0_log_form(double x) {
  const double l1 = std::log(x), l2 = std::log(l1);
  double w = l1 - l2 + l2 / l1;
  for (int i = 0; i < kMaxIterations; ++i) {
    const double step = (w + std::log(w) - l1) / (1 + 1 / w);
    w -= step;
    if (std::fabs(step) <= w * 0x1p-53) break;
  }
  return w;
}
}  // namespace

std::optional<double> lambert_w0_f64(double x) {
  if (std::isnan(x) || x < kDomainBound) return std::nullopt;
  if (x == 0.0) return 0.0;
  if (std::fabs(x + kInvE) < 1e-15) return -1.0;
  if (std::fabs(x) < kSeriesBound) return lambert_w0_series(x);
  if (x > kLogFormBound && std::isfinite(x)) return lambert_w0_log_form(x);
  double w;
  if (x < 0) {
    double p = std::sqrt(std::fmax(2 * (x + kInvE), 0.0));
    w = p * (1 - p / 3) - 1;
  } else if (x <= 1) {
    w = x;
  } else {
    w = std::log(x) - std::log(std::log(x));
  }
  double tol = std::fabs(x) * 1e-15;
  for (int i = 0; i < kMaxIterations; ++i) {
    double e = std::exp(w);
    double r = w * e - x;
    if (std::fabs(r) < tol) return w;
    double d = e * (w + 1);
    double D = 2 * d * d - e * (w + 2) * r;
    double step = std::fabs(D) < 1e-300 ? r / d : 2 * r * d / D;
    w -= step;
    if (!std::isfinite(w)) return std::nullopt;
  }
  return w;
}

}  // namespace veltrane
