// Adaptive Simpson quadrature of the incomplete elliptic integrands.
//
// One step halves [a, b], forms Simpson estimates of the two halves and
// compares their sum with the estimate of the whole; when the difference δ is
// within 15·eps (or the depth is spent) the Richardson-corrected sum
// left + right + δ/15 is returned, otherwise each half is refined with half
// the tolerance. The depth bounds the recursion (callers start at 50), and a
// budget of steps bounds the whole run: where rounding keeps δ above a
// tolerance that halves at every level (a sharp peak of the Π integrand,
// repeated over a long interval), the recursion would otherwise go to its
// full depth on every branch, some 2^50 steps. A spent budget gives no value.

#include <cmath>

#include "numeric/kernels_f64.hpp"

namespace veltrane {

double elliptic_e_integrand(double m, double theta) {
  double s = std::sin(theta);
  return std::sqrt(1.0 - m * s * s);
}

double elliptic_f_integrand(double m, double theta) {
  double s = std::sin(theta);
  return 1.0 / std::sqrt(1.0 - m * s * s);
}

double elliptic_pi_integrand(double n, double m, double theta) {
  double s = std::sin(theta);
  double s2 = s * s;
  double d = 1.0 - n * s2;
  if (d == 0.0) return std::nan("");
  return 1.0 / (d * std::sqrt(1.0 - m * s2));
}

namespace {

// About 2 million integrand values; the integrals that converge take a few
// thousand steps.
constexpr long kMaxSteps = 1L << 20;

template <class F>
std::optional<double> simpson_step(const F& f, long& budget, int depth, double a, double b, double fa, double fb,
                                   double fm, double whole, double eps) {
  if (--budget < 0) return std::nullopt;
  double m = (a + b) / 2, lm = (a + m) / 2, rm = (m + b) / 2;
  double flm = f(lm), frm = f(rm);
  if (!std::isfinite(flm) || !std::isfinite(frm)) return std::nullopt;
  double left = (m - a) / 6 * (fa + 4 * flm + fm);
  double right = (b - m) / 6 * (fm + 4 * frm + fb);
  double delta = left + right - whole;
  // A difference that overflowed can never meet the tolerance; refining it
  // would only run the recursion to its full depth on every branch.
  if (!std::isfinite(delta)) return std::nullopt;
  if (depth <= 0 || std::fabs(delta) <= 15 * eps) return left + right + delta / 15;
  std::optional<double> l = simpson_step(f, budget, depth - 1, a, m, fa, fm, flm, left, eps / 2);
  if (!l) return std::nullopt;
  std::optional<double> r = simpson_step(f, budget, depth - 1, m, b, fm, fb, frm, right, eps / 2);
  if (!r) return std::nullopt;
  return *l + *r;
}

template <class F>
std::optional<double> simpson(const F& f, int depth, double a, double b, double fa, double fb, double fm, double whole,
                              double eps) {
  long budget = kMaxSteps;
  return simpson_step(f, budget, depth, a, b, fa, fb, fm, whole, eps);
}

}  // namespace

std::optional<double> adaptive_simpson_e(double m, int depth, double a, double b, double fa, double fb, double fm,
                                         double whole, double eps) {
  return simpson([m](double t) { return elliptic_e_integrand(m, t); }, depth, a, b, fa, fb, fm, whole, eps);
}

std::optional<double> adaptive_simpson_f(double m, int depth, double a, double b, double fa, double fb, double fm,
                                         double whole, double eps) {
  return simpson([m](double t) { return elliptic_f_integrand(m, t); }, depth, a, b, fa, fb, fm, whole, eps);
}

std::optional<double> adaptive_simpson_pi(double n, double m, int depth, double a, double b, double fa, double fb,
                                          double fm, double whole, double eps) {
  return simpson([n, m](double t) { return elliptic_pi_integrand(n, m, t); }, depth, a, b, fa, fb, fm, whole, eps);
}

}  // namespace veltrane
