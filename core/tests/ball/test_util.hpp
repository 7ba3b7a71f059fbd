#pragma once
// Helpers shared by the ball tests: exact comparisons of MPFR values.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <limits>

#include "ball/ball.hpp"

namespace veltrane::ball_test {

inline const double inf = std::numeric_limits<double>::infinity();
inline const double nan_v = std::numeric_limits<double>::quiet_NaN();

// x − v formed at 512 bits and read as f64 (sign exact; magnitude to nearest).
inline double excess(const BigFloat& x, double v) {
  BigFloat d(512);
  mpfr_sub_d(d.inner_mut(), x.inner(), v, MPFR_RNDN);
  return mpfr_get_d(d.inner(), MPFR_RNDN);
}
inline double excess(const BigFloat& x, mpfr_srcptr v) {
  BigFloat d(512);
  mpfr_sub(d.inner_mut(), x.inner(), v, MPFR_RNDN);
  return mpfr_get_d(d.inner(), MPFR_RNDN);
}

// True when the ball's outward ends lie within [a − tol, a] and [b, b + tol]:
// the ball contains [a, b] and is at most tol wider on each side.
inline ::testing::AssertionResult encloses_tightly(const ArbBall& x, double a, double b, double tol) {
  double dl = excess(x.lo(), a), dh = excess(x.hi(), b);
  if (dl <= 0 && dl >= -tol && dh >= 0 && dh <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ball [" << x.lo_f64() << ", " << x.hi_f64() << "] vs [" << a << ", " << b
                                       << "]: lo excess " << dl << ", hi excess " << dh;
}

inline bool is_whole_line(const ArbBall& b) {
  return b.mid.is_zero() && !b.mid.sign_bit() && b.rad.is_inf() && !b.rad.sign_bit();
}

}  // namespace veltrane::ball_test

namespace veltrane::ball_test {

// f(v) at 400 bits.
inline BigFloat ref(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double v) {
  BigFloat x = BigFloat::from_f64(400, v), r(400);
  f(r.inner_mut(), x.inner(), MPFR_RNDN);
  return r;
}
inline BigFloat ref_value(double v) { return BigFloat::from_f64(400, v); }

// As above with end values given as MPFR numbers.
inline ::testing::AssertionResult encloses_tightly(const ArbBall& x, const BigFloat& a, const BigFloat& b, double tol) {
  double dl = excess(x.lo(), a.inner()), dh = excess(x.hi(), b.inner());
  if (dl <= 0 && dl >= -tol && dh >= 0 && dh <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ball [" << x.lo_f64() << ", " << x.hi_f64() << "] vs [" << a.to_f64() << ", "
                                       << b.to_f64() << "]: lo excess " << dl << ", hi excess " << dh;
}

}  // namespace veltrane::ball_test

namespace veltrane::ball_test {

// A decimal reference value at 400 bits.
inline BigFloat ref_dec(const char* text) {
  BigFloat r(400);
  mpfr_set_str(r.inner_mut(), text, 10, MPFR_RNDN);
  return r;
}

}  // namespace veltrane::ball_test
