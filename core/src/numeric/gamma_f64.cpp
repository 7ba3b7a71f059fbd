// Γ in f64 by the Lanczos approximation with g = 7 and nine coefficients,
// Γ(x) = √(2π)·t^{y+½}·e^{−t}·A(y), y = x − 1, t = y + 7.5, for x ≥ ½, and
// the reflection Γ(x) = π/(sin(πx)·Γ(1 − x)) below ½. Where t^{y+½} alone
// overflows, the factor t^{y+½}·e^{−t} is formed as one exponential.
// sin(πx) is taken as ±sin(π·r) of the exact distance r = x − n to the
// nearest integer n: the product π·x rounded in f64 is off by about
// |x|·2^-52, which next to a pole (sin(πx) ≈ ±π·r) would cost all the
// digits of r — Γ(−1 + 10^-12) came out 3·10^-5 off, Γ(−170 + 10^-12) 2%.
// At a positive integer n the value is (n − 1)!, rounded once to the nearest
// double: the approximation's relative error of some 10^-15 would otherwise
// make Γ(12) = 39916800.00000005, which a function of large condition (the
// cosine of it) turns into a loss of eight digits.

#include <array>
#include <cmath>
#include <limits>

#include "kernel/numbers.hpp"
#include "kernel/subs.hpp"
#include "numeric/kernels_f64.hpp"

namespace veltrane {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr double kLanczos[9] = {
    0.9999999999998099, 676.5203681218851,    -1259.1392167224028,  771.3234287776531,     -176.6150291621406,
    12.507343278686905, -0.13857109526572012, 9.984369578019572e-6, 1.5056327351493116e-7,
};

// Γ(n) = (n − 1)! for n = 1 … 171, the last below the double range, each
// the exact factorial rounded to the nearest double.
constexpr int kLastFactorialArgument = 171;

// sin(πx) for a finite x below ½, with the argument reduced exactly to
// r = x − n ∈ [−½, ½] first (x − n is exact for every double); NaN for NaN
// or an infinite x.
double sin_pi(double x) {
  const double n = std::nearbyint(x);
  const double s = std::sin(kPi * (x - n));
  return std::fmod(n, 2.0) == 0 ? s : -s;
}

const std::array<double, kLastFactorialArgument>& integer_gammas() {
  static const std::array<double, kLastFactorialArgument> table = [] {
    std::array<double, kLastFactorialArgument> t{};
    BigInt f = 1;
    t[0] = 1.0;
    for (int n = 1; n < kLastFactorialArgument; ++n) {
      f *= n;
      t[n] = integer_to_f64(f);
    }
    return t;
  }();
  return table;
}
}  // namespace

double gamma_f64(double x) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (x <= 0 && std::isfinite(x) && x == std::floor(x)) return inf;
  if (x == inf) return inf;
  if (x >= 1 && x <= kLastFactorialArgument && x == std::floor(x)) {
    return integer_gammas()[static_cast<std::size_t>(x) - 1];
  }
  if (x < 0.5) return kPi / (sin_pi(x) * gamma_f64(1 - x));
  double y = x - 1;
  double t = y + 7.5;
  double A = kLanczos[1] / (y + 1) + kLanczos[0];
  for (int i = 2; i <= 8; ++i) A += kLanczos[i] / (y + i);
  double P = std::pow(t, y + 0.5);
  double factor = std::isfinite(P) ? P * std::exp(-t) : std::exp((y + 0.5) * std::log(t) - t);
  return kSqrtTwoPi * factor * A;
}

}  // namespace veltrane
