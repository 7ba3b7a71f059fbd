// Trigamma and the Fresnel integrals in f64: the multiple-precision kernels
// at 96 bits (every f64 fits exactly), rounded to the nearest f64.

#include <cmath>

#include "ball/kernels_mp.hpp"

namespace veltrane {

namespace {
constexpr std::uint32_t kBits = 96;
}

std::optional<double> trigamma_f64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  BigFloat v = BigFloat::from_f64(kBits, x);
  std::optional<BigFloat> r = trigamma_mpfr(v.inner());
  if (!r) return std::nullopt;
  return mpfr_get_d(r->inner(), MPFR_RNDN);
}

std::optional<std::pair<double, double>> fresnel_f64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  BigFloat v = BigFloat::from_f64(kBits, x);
  auto r = fresnel_mpfr(v.inner(), kBits);
  if (!r) return std::nullopt;
  return std::pair<double, double>(r->first.mid_f64(), r->second.mid_f64());
}

}  // namespace veltrane
