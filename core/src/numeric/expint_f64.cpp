// The exponential-integral family Ei, Si, Ci, Shi, Chi in f64.
//
// Small arguments use the power series Σ x^k/(k·k!) (the terms built
// incrementally, u_k = u_{k−1}·x/k); Ei of a large positive argument the
// asymptotic series eˣ/x·Σ k!/x^k cut at its smallest term; E₁ = −Ei(−·) of an
// argument ≥ 1 the continued fraction by the modified Lentz method. Si and Ci
// beyond 6 come from the continued fraction of E₁(ix)·e^{ix} in complex
// arithmetic; Shi and Chi beyond 6 from (Ei ± E₁)/2. Each loop has its cap.

#include <cmath>
#include <complex>
#include <limits>

#include "numeric/kernels_f64.hpp"

namespace veltrane {

namespace {

constexpr double kEuler = 0.5772156649015329;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kLentzTiny = 9.999999999999999e299;
constexpr double kInf = std::numeric_limits<double>::infinity();

// E₁(a) for a ≥ 1 by the continued fraction (at most 1000 steps).
double e1_continued_fraction(double a) {
  if (std::isinf(a)) return 0.0;
  double b = 1 + a, C = kLentzTiny, D = 1 / b, h = D;
  for (int i = 1; i <= 1000; ++i) {
    double ai = -static_cast<double>(i) * i;
    b += 2;
    D = 1 / (ai * D + b);
    C = b + ai / C;
    double delta = C * D;
    h *= delta;
    if (std::fabs(delta - 1) <= 2.3e-16) break;
  }
  return std::exp(-a) * h;
}

// Ei(x)·scale for x > 0: the power series up to 45, the asymptotic series
// beyond. There eˣ is taken as e^{x/2}·e^{x/2} past 700, so that a value
// below the largest double does not overflow on the way: eˣ itself passes it
// at 709.8, Ei(x) only at 716.4 and Shi(x) = Chi(x) ≈ Ei(x)/2 at 717.1.
double ei_positive(double x, double scale = 1.0) {
  if (std::isinf(x)) return kInf;
  if (x <= 45) {
    double s = 0, u = 1;
    for (int k = 1; k <= 500; ++k) {
      u *= x / k;
      double term = u / k;
      s += term;
      if (term < s * 1e-18) break;
    }
    return (std::log(x) + kEuler + s) * scale;
  }
  double f = 1, g = 1;
  for (int k = 1; k <= 200; ++k) {
    double next = g * k / x;
    if (next > g) break;
    g = next;
    f += g;
    if (g < f * 1e-18) break;
  }
  if (x <= 700) return std::exp(x) / x * f * scale;
  const double half = std::exp(x / 2);
  return half * (half * scale / x) * f;
}

// The shared series of Ci and Si on (0, 6]: (Σc, Σs).
std::pair<double, double> cisi_series(double x) {
  double sc = 0, ss = 0, u = 1;
  for (int k = 1; k <= 400; ++k) {
    u *= x / k;
    double t = u / k;
    if (k % 2 == 0) {
      sc += ((k / 2) % 2 == 0) ? t : -t;
    } else {
      ss += (((k - 1) / 2) % 2 == 0) ? t : -t;
    }
    if (k > 2 * x + 2 && t < (std::fabs(sc) + std::fabs(ss) + 1) * 1e-18) break;
  }
  return {sc, ss};
}

// The shared series of Chi and Shi on (0, 6]: (Σe, Σo).
std::pair<double, double> chishi_series(double x) {
  double se = 0, so = 0, u = 1;
  for (int k = 1; k <= 400; ++k) {
    u *= x / k;
    double t = u / k;
    if (k % 2 == 0) {
      se += t;
    } else {
      so += t;
    }
    if (k > x + 2 && t < (so + se + 1) * 1e-18) break;
  }
  return {se, so};
}

}  // namespace

std::optional<double> ei_f64(double x) {
  if (std::isnan(x)) return std::nullopt;
  if (x == 0) return -kInf;
  if (x == -kInf) return -0.0;  // Ei(x) → 0 from below
  if (x < 0 && x > -1) {
    double a = -x, s = 0, u = 1;
    for (int k = 1; k <= 200; ++k) {
      u *= a / k;
      double term = u / k;
      s += (k % 2 == 1) ? term : -term;
      if (term < (std::fabs(s) + 1) * 1e-18) break;
    }
    return kEuler + std::log(a) - s;
  }
  if (x <= -1) return -e1_continued_fraction(-x);
  return ei_positive(x);
}

std::pair<double, double> cisi_continued_fraction(double x) {
  using C64 = std::complex<double>;
  C64 b(1, x), C(kLentzTiny, 0), D = 1.0 / b, h = D;
  for (int i = 2; i <= 2000; ++i) {
    double ai = -static_cast<double>(i - 1) * (i - 1);
    b += 2.0;
    D = 1.0 / (ai * D + b);
    C = b + ai / C;
    C64 delta = C * D;
    h *= delta;
    if (std::fabs(delta.real() - 1) + std::fabs(delta.imag()) < 2.3e-16) break;
  }
  double s = std::sin(x), c = std::cos(x);
  double si = kHalfPi + c * h.imag() - s * h.real();
  double ci = -(c * h.real() + s * h.imag());
  return {si, ci};
}

double si_f64(double x) {
  if (x == 0) return 0.0;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x > 0 ? kHalfPi : -kHalfPi;
  double a = std::fabs(x);
  double v = a > 6 ? cisi_continued_fraction(a).first : cisi_series(a).second;
  return x < 0 ? -v : v;
}

std::optional<double> ci_f64(double x) {
  if (std::isnan(x) || x < 0) return std::nullopt;
  if (x == 0) return -kInf;
  if (std::isinf(x)) return 0.0;
  if (x > 6) return cisi_continued_fraction(x).second;
  return std::log(x) + kEuler + cisi_series(x).first;
}

std::optional<double> chi_f64(double x) {
  if (std::isnan(x) || x < 0) return std::nullopt;
  if (x == 0) return -kInf;
  if (x <= 6) return std::log(x) + kEuler + chishi_series(x).first;
  return ei_positive(x, 0.5) - e1_continued_fraction(x) / 2;
}

double shi_f64(double x) {
  if (x == 0) return 0.0;
  if (std::isnan(x)) return x;
  double a = std::fabs(x);
  double v = a <= 6 ? chishi_series(a).second : ei_positive(a, 0.5) + e1_continued_fraction(a) / 2;
  return x < 0 ? -v : v;
}

}  // namespace veltrane
