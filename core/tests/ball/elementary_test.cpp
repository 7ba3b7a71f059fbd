/*
 * Runs the elementary ball functions on chosen intervals and compares the result with the known
 * image. Each test builds an input ball, calls one function and expects one of three outcomes: no
 * ball when part of the input lies outside the domain, the whole line when no finite ball can hold
 * the image, or an enclosure that exceeds the exact range by no more than a tolerance. Reference
 * ends come from MPFR or from plain doubles. The tests share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "test_util.hpp"

namespace veltrane {
namespace {

using ball_test::encloses_tightly;
using ball_test::excess;
using ball_test::is_whole_line;
using ball_test::ref;
using ball_test::ref_value;

using ball_test::inf;
using ball_test::nan_v;

// The midpoint and radius are computed in double, so the ends are exact only when both fit: [-1,
// 2] becomes 0.5 ± 1.5.
ArbBall el_range(double a, double b, std::uint32_t p = 128) { return ArbBall::new_((a + b) / 2, (b - a) / 2, p); }
ArbBall el_ball(double mid, double rad, std::uint32_t p = 128) { return ArbBall::new_(mid, rad, p); }

TEST(BallElementary, LogAndSqrtDomains) {
  auto l = ArbBall::log(el_range(1.0, 2.0));
  ASSERT_TRUE(l.has_value());
  EXPECT_TRUE(encloses_tightly(*l, ref_value(0.0), ref(mpfr_log, 2.0), 1e-15));
  // The logarithm is unbounded at 0, so a ball that merely touches 0 is refused like one that
  // crosses it.
  EXPECT_FALSE(ArbBall::log(el_range(0.0, 1.0)).has_value());
  EXPECT_FALSE(ArbBall::log(el_range(-1.0, 1.0)).has_value());
  EXPECT_FALSE(ArbBall::log(ArbBall::whole_line(128)).has_value());

  // Rounding 2 − 2 downwards gives −0, so the domain check has to compare by value; a test of the
  // sign bit would refuse this ball.
  auto s = ArbBall::sqrt(el_ball(2.0, 2.0, 53));  // lower end −0 passes
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(encloses_tightly(*s, 0.0, 2.0, 1e-14));
  // The ball is built from its ends because el_range would round both halves to 0.5 and lose the
  // negative end. At 128 bits 1e-30, about 2^-100, survives beside 1, and even that small an
  // excursion must be refused.
  BigFloat a = BigFloat::from_f64(128, -1e-30), b = BigFloat::from_f64(128, 1.0);
  EXPECT_FALSE(ArbBall::sqrt(ArbBall::from_endpoints(a.inner(), b.inner(), 128)).has_value());
  EXPECT_FALSE(ArbBall::sqrt(ArbBall::whole_line(128)).has_value());
}

TEST(BallElementary, ExpAndTheImageOfTheWholeLine) {
  EXPECT_TRUE(encloses_tightly(ArbBall::exp(el_range(0.0, 1.0)), ref_value(1.0), ref(mpfr_exp, 1.0), 1e-15));
  ArbBall wl = ArbBall::whole_line(64);
  // The image of exp is the half line above 0, which no finite midpoint and radius can describe,
  // so the whole line stands for it.
  EXPECT_TRUE(is_whole_line(ArbBall::exp(wl)));
  EXPECT_TRUE(is_whole_line(*ball_sinh(wl)));
  EXPECT_TRUE(is_whole_line(*ball_asinh(wl)));
  // Bounded increasing functions take the infinite ends to their limits, so an infinite input
  // still gives a finite ball.
  EXPECT_TRUE(encloses_tightly(*ball_atan(wl), -M_PI_2, M_PI_2, 1e-15));
  EXPECT_TRUE(encloses_tightly(*ball_tanh(wl), -1.0, 1.0, 1e-15));
  // Here part of the line lies outside the domain, which calls for no ball rather than the whole
  // line.
  EXPECT_FALSE(ball_acosh(wl).has_value());
  EXPECT_FALSE(ball_asin(wl).has_value());
}

TEST(BallElementary, InverseTrigDomains) {
  EXPECT_TRUE(encloses_tightly(*ball_asin(el_range(-1.0, 1.0)), -M_PI_2, M_PI_2, 1e-15));
  EXPECT_FALSE(ball_asin(el_range(-1.0, 1.0000001)).has_value());
  // acos decreases, so the lower end 0 comes from the input's upper end 1.
  EXPECT_TRUE(encloses_tightly(*ball_acos(el_range(0.0, 1.0)), 0.0, M_PI_2, 1e-15));  // ends swapped
  EXPECT_FALSE(ball_acos(el_range(-1.5, 0.0)).has_value());
  EXPECT_FALSE(ball_atanh(el_range(-1.0, 0.0)).has_value());  // open interval
  EXPECT_TRUE(encloses_tightly(*ball_atanh(el_range(-0.5, 0.5)), ref(mpfr_atanh, -0.5), ref(mpfr_atanh, 0.5), 1e-15));
  EXPECT_TRUE(encloses_tightly(*ball_acosh(el_range(1.0, 2.0)), ref_value(0.0), ref(mpfr_acosh, 2.0), 1e-15));
  EXPECT_FALSE(ball_acosh(el_range(0.999, 2.0)).has_value());
}

TEST(BallElementary, TangentPoles) {
  EXPECT_TRUE(is_whole_line(*ball_tan(el_range(1.0, 2.0))));  // holds π/2
  EXPECT_TRUE(encloses_tightly(*ball_tan(el_range(0.0, 1.0)), ref_value(0.0), ref(mpfr_tan, 1.0), 1e-15));
  // A bounded ball over a pole gives the whole line, but an unbounded argument gives no ball at
  // all.
  EXPECT_FALSE(ball_tan(ArbBall::whole_line(128)).has_value());
  // A ball that ends within one unit in the last place of the pole at π/2.
  BigFloat half_pi(60);
  // π is irrational, so rounding up lands strictly above it, and halving is exact. The upper end
  // therefore passes π/2 by less than one unit in the last place, and the pole is just inside the
  // ball.
  mpfr_const_pi(half_pi.inner_mut(), MPFR_RNDU);
  mpfr_div_2ui(half_pi.inner_mut(), half_pi.inner(), 1, MPFR_RNDU);
  BigFloat one = BigFloat::from_f64(60, 1.0);
  ArbBall near_pole = ArbBall::from_endpoints_at_prec(one.inner(), half_pi.inner(), 60);
  auto t = ball_tan(near_pole);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(is_whole_line(*t));
}

TEST(BallElementary, CoshHasItsMinimumAtZero) {
  // cosh is not monotone across 0: the lower end is cosh(0) = 1, which neither input end gives,
  // and the upper end comes from the end of larger magnitude, 2.
  EXPECT_TRUE(encloses_tightly(*ball_cosh(el_range(-1.0, 2.0)), ref_value(1.0), ref(mpfr_cosh, 2.0), 1e-14));
  EXPECT_TRUE(encloses_tightly(*ball_cosh(el_range(1.0, 2.0)), ref(mpfr_cosh, 1.0), ref(mpfr_cosh, 2.0), 1e-14));
  EXPECT_TRUE(encloses_tightly(*ball_cosh(el_range(-3.0, -2.0)), ref(mpfr_cosh, 2.0), ref(mpfr_cosh, 3.0), 1e-13));
}

TEST(BallElementary, SineIsNotClipped) {
  ArbBall s = ArbBall::sin(el_ball(0.0, 10.0));
  EXPECT_EQ(s.mid_f64(), 0.0);
  // As |sin′| ≤ 1, the input radius 10 carries over, and the result is not cut to [−1, 1]. The
  // radius must come out slightly above 10, by less than 1e-30.
  EXPECT_GT(excess(s.rad, 10.0), 0.0);
  EXPECT_LT(excess(s.rad, 10.0), 1e-30);
  // A finite midpoint with an infinite radius stays; a NaN value becomes the
  // whole line.
  ArbBall c = ArbBall::cos(el_ball(1.0, inf));
  EXPECT_TRUE(c.rad.is_inf());
  EXPECT_TRUE(is_whole_line(ArbBall::sin(el_ball(inf, 0.0))));
  // The midpoint is evaluated at no less than the working precision.
  ArbBall coarse(BigFloat::from_f64(8, 1.0), BigFloat(8), 200);
  // The midpoint 1 has only 8 bits, but the ball's precision is 200. A sine rounded to 8 bits
  // would need a radius near 2^-9, so the bound 1e-55 fails unless the full precision is used.
  ArbBall sc = ArbBall::sin(coarse);
  BigFloat exact(400);
  mpfr_sin(exact.inner_mut(), BigFloat::from_f64(400, 1.0).inner(), MPFR_RNDN);
  EXPECT_LE(excess(sc.lo(), exact.inner()), 0.0);
  EXPECT_GE(excess(sc.hi(), exact.inner()), 0.0);
  EXPECT_LT(sc.rad_f64(), 1e-55);
}

TEST(BallElementary, AbsFloorCeil) {
  // The ball holds 0, so the image is [0, 3], that is 1.5 ± 1.5; taking the magnitudes of the two
  // ends alone would give [2, 3].
  ArbBall a = *ball_abs(el_range(-3.0, 2.0));
  EXPECT_EQ(a.mid_f64(), 1.5);
  EXPECT_EQ(a.rad_f64(), 1.5);
  EXPECT_TRUE(encloses_tightly(*ball_abs(el_range(2.0, 3.0)), 2.0, 3.0, 1e-30));
  EXPECT_TRUE(encloses_tightly(*ball_abs(el_range(-3.0, -2.0)), 2.0, 3.0, 1e-30));
  EXPECT_TRUE(is_whole_line(*ball_abs(ArbBall::whole_line(53))));

  // floor does not decrease, so the ends suffice: floor(0.5) = 0 and floor(2.5) = 2 give 1 ± 1.
  ArbBall f = *ball_floor(el_range(0.5, 2.5));
  EXPECT_EQ(f.mid_f64(), 1.0);
  EXPECT_TRUE(encloses_tightly(f, 0.0, 2.0, 1e-30));
  EXPECT_TRUE(encloses_tightly(*ball_ceil(el_range(0.5, 2.5)), 1.0, 3.0, 1e-30));
  // Negative ends tell floor from truncation, which would give [−1, 0] here.
  EXPECT_TRUE(encloses_tightly(*ball_floor(el_range(-1.5, -0.5)), -2.0, -1.0, 1e-30));
  EXPECT_TRUE(is_whole_line(*ball_floor(ArbBall::whole_line(53))));
}

TEST(BallElementary, RealPowers) {
  // The double nearest 1/3 is a fraction with a power of two below the line, so (−8)^third is not
  // the real cube root −2 and has no real value.
  ArbBall two = el_ball(2.0, 0.0), half = el_ball(0.5, 0.0), third = el_ball(1.0 / 3.0, 0.0);
  // An exponent whose midpoint is not an integer, though its p-bit lower end is.
  BigFloat e(300);
  // This makes 2 + 2^-298. Rounded down to 53 bits it reads as 2, so pow has to test the exact
  // midpoint before it treats the exponent as an integer.
  mpfr_set_ui(e.inner_mut(), 2, MPFR_RNDN);
  mpfr_nextabove(e.inner_mut());
  const ArbBall near_two(e, BigFloat(53), 53);
  enum class Want { Encloses, WholeLine, NoBall };
  struct Case {
    ArbBall x, y;
    Want want;
    // Read only for Want::Encloses; the other rows leave them at 0.
    double lo = 0, hi = 0, tol = 0;
  };
  const Case cases[] = {
      {el_range(2.0, 3.0), two, Want::Encloses, 4.0, 9.0, 1e-30},      // corners
      {el_range(-2.0, 3.0), two, Want::Encloses, 0.0, 9.0, 1e-30},     // integer power
      {el_ball(2.0, 2.0, 53), half, Want::Encloses, 0.0, 2.0, 1e-14},  // lower end −0
      {el_range(0.0, 4.0), el_range(0.0, 1.0), Want::Encloses, 0.0, 4.0, 1e-30},
      {el_range(-2.0, -1.0), el_ball(-1.0, 0.0), Want::Encloses, -1.0, -0.5, 1e-30},
      {el_ball(nan_v, 0.0), two, Want::WholeLine},
      {el_range(1.0, 2.0), el_ball(1e10, 0.0), Want::WholeLine},    // overflowing corner
      {el_range(0.0, 1.0), el_ball(-0.5, 0.0), Want::WholeLine},    // a pole at 0
      {el_range(-2.0, -1.0), el_ball(1e30, 0.0), Want::WholeLine},  // an integer beyond 64 bits
      // A base holding negative numbers has no real power unless the
      // exponent is an exact integer.
      {el_range(-2.0, 3.0), half, Want::NoBall},
      {el_ball(-4.0, 0.0), half, Want::NoBall},
      {el_ball(-8.0, 0.0), third, Want::NoBall},
      {el_range(-1.0, 1.0), third, Want::NoBall},
      {el_range(-2.0, -1.0), el_range(1.0, 2.0), Want::NoBall},
      {el_range(-2.0, 3.0, 53), near_two, Want::NoBall},
      {ArbBall::whole_line(128), half, Want::NoBall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.x.lo_f64() << ", " << c.x.hi_f64() << "]^[" << c.y.lo_f64() << ", "
                                    << c.y.hi_f64() << "]");
    const std::optional<ArbBall> r = ArbBall::pow(c.x, c.y);
    switch (c.want) {
      case Want::NoBall: EXPECT_FALSE(r.has_value()); break;
      case Want::WholeLine:
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(is_whole_line(*r));
        break;
      case Want::Encloses:
        // A missing ball ends the whole test here, since the next line dereferences the result.
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(encloses_tightly(*r, c.lo, c.hi, c.tol));
        break;
    }
  }
}

// Values below MPFR's exponent range round to 0 (or its smallest number): the
// balls of such values must still hold them, never be the exact ball 0.
TEST(BallElementary, UnderflowedValuesStayEnclosed) {
  // The true values are positive but too small to represent, so the ball must reach above 0 and
  // have a nonzero radius. An upper end below the smallest double must still convert to a positive
  // double for this to hold.
  auto positive_inside = [](const ArbBall& b) { return b.hi_f64() > 0 && !b.is_exact(); };
  EXPECT_TRUE(positive_inside(ArbBall::exp(el_ball(-1e40, 0.0))));
  EXPECT_TRUE(positive_inside(ArbBall::exp(el_ball(-1e20, 1.0, 53))));
  // The value is 2^-2147483648, a plain power of two, yet below MPFR's default exponent range.
  EXPECT_TRUE(positive_inside(ArbBall::powi(el_ball(0.5, 0.0), std::int64_t{1} << 31)));
  auto erfc = ball_erfc(el_ball(1e6, 0.0));
  ASSERT_TRUE(erfc.has_value());
  EXPECT_TRUE(positive_inside(*erfc));
  // A product and a quotient of such balls and a sum with a tiny difference.
  ArbBall tiny = ArbBall::exp(el_ball(-1e40, 0.0));
  EXPECT_TRUE(positive_inside(ArbBall::mul(tiny, el_ball(3.0, 0.0))));
  auto q = ArbBall::div(tiny, el_ball(1e300, 0.0));
  ASSERT_TRUE(q.has_value());
  EXPECT_TRUE(positive_inside(*q));
  EXPECT_TRUE(positive_inside(ArbBall::add(tiny, tiny)));
  // The result is 10^(-3·10^10), so pow underflows although both inputs are ordinary doubles.
  auto power = ArbBall::pow(el_ball(1e-300, 0.0), el_ball(1e8, 0.0));
  ASSERT_TRUE(power.has_value());
  EXPECT_TRUE(positive_inside(*power));
  // An exact zero that no underflow made stays exact.
  EXPECT_TRUE(ArbBall::mul(el_ball(0.0, 0.0), el_ball(3.0, 0.0)).is_exact());
}

}  // namespace
}  // namespace veltrane
