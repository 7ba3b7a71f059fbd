// The real dilogarithm Li₂ on MPFR numbers, as a ball.
//
// MPFR's Li₂ is correctly rounded; it is taken at p + 32 bits and rounded to
// p. The radius holds the rounding to p bits plus |mid|·2^(2−p), which covers
// the (p + 32)-bit error of MPFR's value with a wide margin. Li₂ is real on
// (−∞, 1]; beyond 1 there is nothing.

#include "ball/ball.hpp"
#include "ball/kernels_mp.hpp"

namespace veltrane {

std::optional<ArbBall> dilog_mpfr(mpfr_srcptr x, std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 32);
  if (!mpfr_number_p(x) || mpfr_cmp_ui(x, 1) > 0) return std::nullopt;
  // x is read at its own precision: copying it to p + 32 bits first would
  // move the point when x carries more bits.
  BigFloat v(q);
  mpfr_li2(v.inner_mut(), x, MPFR_RNDN);
  BigFloat mid = BigFloat::from_mpfr(p, v.inner());
  BigFloat d(q), rad(p), u(p);
  mpfr_sub(d.inner_mut(), v.inner(), mid.inner(), MPFR_RNDN);
  mpfr_abs(d.inner_mut(), d.inner(), MPFR_RNDN);
  mpfr_set(rad.inner_mut(), d.inner(), MPFR_RNDN);
  mpfr_abs(u.inner_mut(), mid.inner(), MPFR_RNDN);
  mpfr_div_2ui(u.inner_mut(), u.inner(), p < 2 ? 0UL : static_cast<unsigned long>(p) - 2UL, MPFR_RNDN);
  mpfr_add(rad.inner_mut(), rad.inner(), u.inner(), MPFR_RNDN);
  return ArbBall(std::move(mid), std::move(rad), p);
}

}  // namespace veltrane
