#pragma once
// Double-precision kernels of the special functions.
//
// Each kernel takes f64 values and returns a value or nothing (an empty
// optional: no value there); none raises, none keeps state, and every loop has
// a fixed cap, so each call is bounded. They need nothing but the standard
// library. Trigamma and the Fresnel integrals in f64 are computed by the
// multiple-precision kernels and declared with them (ball/kernels_mp.hpp).

#include <cmath>
#include <optional>
#include <utility>

namespace veltrane {

// One step of adaptive Simpson quadrature of the elliptic integrands on
// [a, b], given f(a), f(b), f((a+b)/2) and the Simpson estimate `whole` of
// [a, b]; recursion `depth` levels deep with tolerance eps. No value when an
// integrand sample is infinite or NaN.
//   E:  √(1 − m·sin²θ)
//   F:  1/√(1 − m·sin²θ)
//   Π:  1/((1 − n·sin²θ)·√(1 − m·sin²θ)), NaN where 1 − n·sin²θ = 0
std::optional<double> adaptive_simpson_e(double m, int depth, double a, double b, double fa, double fb, double fm,
                                         double whole, double eps);
std::optional<double> adaptive_simpson_f(double m, int depth, double a, double b, double fa, double fb, double fm,
                                         double whole, double eps);
std::optional<double> adaptive_simpson_pi(double n, double m, int depth, double a, double b, double fa, double fb,
                                          double fm, double whole, double eps);

// The integrands themselves, for callers that start a quadrature.
double elliptic_e_integrand(double m, double theta);
double elliptic_f_integrand(double m, double theta);
double elliptic_pi_integrand(double n, double m, double theta);

// atanh through log1p, odd by construction: ±0.5·log1p(2|x|/(1 − |x|)) with
// the sign of x; ±∞ at ±1, NaN for |x| > 1 and NaN. (log1p of 2x/(1 − x)
// for a negative x near −1 would take the logarithm of a difference that
// has lost all its digits.)
inline double atanh_f64(double x) {
  const double a = std::fabs(x);
  return std::copysign(0.5 * std::log1p((a + a) / (1.0 - a)), x);
}

// Principal branch W₀; no value below −0.36787944117144333 or for NaN.
std::optional<double> lambert_w0_f64(double x);
// Exponential integral Ei; −∞ at 0, no value for NaN.
std::optional<double> ei_f64(double x);
// Sine integral; NaN for NaN, ±π/2 at ±∞.
double si_f64(double x);
// Cosine integral; no value for x < 0 or NaN, −∞ at 0, 0 at +∞.
std::optional<double> ci_f64(double x);
// Hyperbolic sine integral; NaN for NaN.
double shi_f64(double x);
// Hyperbolic cosine integral; no value for x < 0 or NaN, −∞ at 0.
std::optional<double> chi_f64(double x);
// (Si(x), Ci(x)) for x > 6 by the continued fraction of E₁(ix)·e^{ix}.
std::pair<double, double> cisi_continued_fraction(double x);
// Real dilogarithm Li₂; no value for x > 1 or non-finite x.
std::optional<double> dilog_f64(double x);
// Γ(x) by the Lanczos approximation (g = 7, nine terms); +∞ at the poles.
double gamma_f64(double x);

}  // namespace veltrane
