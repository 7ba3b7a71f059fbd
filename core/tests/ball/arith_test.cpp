/*
 * Checks arithmetic on balls, real intervals held as a midpoint, a radius and a working precision.
 * The property tested throughout is enclosure: whatever is rounded, the result must still contain
 * the true values, and NaN or infinite parts widen to the whole line. Constructors come with their
 * rounding rules, then membership and magnitude queries, then the operations, whose in-place forms
 * must reproduce the value-returning ones exactly. Where a double is too coarse to judge a bound,
 * the ends are compared as exact rationals or through the excess helper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "ball/ball.hpp"
#include "base/panic.hpp"
#include "test_util.hpp"

namespace veltrane {
namespace {

using ball_test::inf;
using ball_test::nan_v;

ArbBall ball(double mid, double rad, std::uint32_t p = 53) { return ArbBall::new_(mid, rad, p); }

// The ball of [a, b] as the user would write it (a, b exact f64 values).
ArbBall range(double a, double b, std::uint32_t p = 128) { return ArbBall::new_((a + b) / 2, (b - a) / 2, p); }

using ball_test::encloses_tightly;
using ball_test::excess;
using ball_test::is_whole_line;

// Exact for the exponents used here, so radii can be compared with it by equality.
double pow2(int e) { return std::ldexp(1.0, e); }

TEST(BallArith, AddAssignIsAdd) {
  // In-place sums give the very balls of add, at equal and at mixed
  // precisions, for non-finite operands and for a ball added to itself.
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> balls[] = {{1.0 / 3, 1e-20}, {-2.5, 0.0},  {1e300, 1e290},
                                             {0.0, inf},       {7.0, 0.125}, {-1e-300, 1e-310}};
  // The target starts at px bits while the sum takes the larger of both precisions, so with py =
  // 200 the in-place form must also widen its target.
  for (std::uint32_t px : {53U, 128U}) {
    for (std::uint32_t py : {53U, 128U, 200U}) {
      for (auto [mx, rx] : balls) {
        for (auto [my, ry] : balls) {
          ArbBall x = ArbBall::new_(mx, rx, px), y = ArbBall::new_(my, ry, py);
          ArbBall want = ArbBall::add(x, y);
          ArbBall got = x;
          ArbBall::add_assign(got, y);
          EXPECT_TRUE(got.mid.identical(want.mid) && got.rad.identical(want.rad) && got.prec == want.prec)
              << mx << " " << my << " " << px << " " << py;
        }
        ArbBall self = ArbBall::new_(mx, rx, px);
        // Computed before the in-place call, which overwrites the operand it is still reading when
        // both arguments are the same ball.
        ArbBall twice = ArbBall::add(self, self);
        ArbBall::add_assign(self, self);
        EXPECT_TRUE(self.mid.identical(twice.mid) && self.rad.identical(twice.rad));
      }
    }
  }
}

TEST(BallArith, InPlaceOperationsMatchTheirValues) {
  // add_into, mul_into, assign, mag_upper_into, add_symmetric_assign,
  // add_zero_hull_assign and neg_assign give the very values of add, mul, a
  // copy, mag_upper, the sum with the widened symmetric ball, the sum with
  // the hull of 0 and a ball, and neg, into a target of the result's
  // precision or of another one, and with the target aliasing an operand.
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> balls[] = {{1.0 / 3, 1e-20}, {-2.5, 0.0}, {1e300, 1e290},   {0.0, inf},
                                             {7.0, 0.125},     {-0.0, 0.0}, {-1e-300, 1e-310}};
  // Precision counts as part of the value: a target left at its old precision fails even if the
  // numbers agree.
  auto same = [](const ArbBall& a, const ArbBall& b) {
    return a.mid.identical(b.mid) && a.rad.identical(b.rad) && a.prec == b.prec;
  };
  for (std::uint32_t px : {53U, 128U}) {
    for (std::uint32_t py : {53U, 128U, 200U}) {
      for (auto [mx, rx] : balls) {
        for (auto [my, ry] : balls) {
          const ArbBall x = ArbBall::new_(mx, rx, px), y = ArbBall::new_(my, ry, py);
          const ArbBall sum = ArbBall::add(x, y), product = ArbBall::mul(x, y);
          // The result has the larger of px and py bits, so one of the first two targets already
          // fits, while 64 matches none of the operand precisions and forces a change.
          for (std::uint32_t pt : {px, py, 64U}) {
            // The targets start as 5 ± 1 rather than 0, so contents left over from before the call
            // would show up in the comparison.
            ArbBall a = ArbBall::new_(5.0, 1.0, pt), m = a;
            ArbBall::add_into(a, x, y);
            ArbBall::mul_into(m, x, y);
            EXPECT_TRUE(same(a, sum)) << mx << " " << my << " " << px << " " << py << " " << pt;
            EXPECT_TRUE(same(m, product)) << mx << " " << my << " " << px << " " << py << " " << pt;
            ArbBall c = ArbBall::new_(0.5, 0.0, pt);
            // Assignment also takes over the source's precision: c must end at px bits whatever pt
            // was.
            ArbBall::assign(c, x);
            EXPECT_TRUE(same(c, x));
          }
          ArbBall aliased = x;
          // Here the target is the first operand and in the sum below it is the second, so both
          // positions are covered. The expected values were computed beforehand from the constant
          // x and y.
          ArbBall::mul_into(aliased, aliased, y);
          EXPECT_TRUE(same(aliased, product));
          ArbBall aliased_sum = y;
          ArbBall::add_into(aliased_sum, x, aliased_sum);
          EXPECT_TRUE(same(aliased_sum, sum));
          // The symmetric ball of |y.mid| at py bits, added to x.
          BigFloat r(py);
          mpfr_abs(r.inner_mut(), y.mid.inner(), MPFR_RNDU);
          // The reference is built the long way: midpoint 0, radius |y.mid|, then the usual
          // rounding allowance. add_symmetric_assign must include that same widening.
          ArbBall sym = ArbBall(BigFloat(py), r, py).add_rounding_error();
          ArbBall with_sym = x;
          ArbBall::add_symmetric_assign(with_sym, y.mid.inner(), py);
          EXPECT_TRUE(same(with_sym, ArbBall::add(x, sym))) << mx << " " << my << " " << px << " " << py;
          // The hull of 0 and y, of 0 at px or py bits, added to x.
          for (std::uint32_t pz : {px, py}) {
            // The zero's own precision matters because a union takes the larger precision of its
            // operands, which then carries into the sum.
            ArbBall with_hull = x;
            ArbBall::add_zero_hull_assign(with_hull, y, pz);
            const ArbBall zero{BigFloat(pz), BigFloat(pz), pz};
            EXPECT_TRUE(same(with_hull, ArbBall::add(x, ArbBall::union_(zero, y))))
                << mx << " " << my << " " << px << " " << py << " " << pz;
          }
        }
        ArbBall negated = ArbBall::new_(mx, rx, px);
        ArbBall::neg_assign(negated);
        EXPECT_TRUE(same(negated, ArbBall::neg(ArbBall::new_(mx, rx, px)))) << mx << " " << px;
        const ArbBall x = ArbBall::new_(mx, rx, px);
        // The target is tried at the ball's own precision and at a wider one; the bound must come
        // out the same as from mag_upper.
        for (std::uint32_t pm : {px, 200U}) {
          BigFloat mag(pm);
          x.mag_upper_into(mag);
          EXPECT_TRUE(mag.identical(x.mag_upper())) << mx << " " << px << " " << pm;
        }
      }
    }
  }
}

TEST(BallConstruct, ExactInputsHaveRadiusZero) {
  // 0.1 here means the double nearest to it, which fits 53 bits exactly; the decimal 0.1 itself is
  // not representable.
  EXPECT_TRUE(ArbBall::from_f64(0.1, 53).is_exact());
  EXPECT_TRUE(ArbBall::from_rational(BigRat(1, 2), 7).is_exact());
  ArbBall third = ArbBall::from_rational(BigRat(1, 3), 64);
  EXPECT_GT(third.rad_f64(), 0.0);
  // 1/3 lies in [2^-2, 2^-1), where 64-bit floats are 2^-65 apart, so the radius has to stay below
  // one spacing.
  EXPECT_LT(third.rad_f64(), pow2(-65));
  ArbBall n = ArbBall::new_(1.5, -0.25, 128);  // the radius is taken as |r|
  EXPECT_EQ(n.rad_f64(), 0.25);
  EXPECT_EQ(n.prec, 128u);
  EXPECT_EQ(n.mid.prec(), 128u);
}

TEST(BallConstruct, RoundedInputsStillEnclosed) {
  // 1/3 at 64 bits: the ball contains 1/3 itself, checked exactly.
  ArbBall third = ArbBall::from_rational(BigRat(1, 3), 64);
  BigRat lo, hi;
  // mpfr_get_q converts without rounding, so the comparison with 1/3 is exact. Going through
  // doubles would hide an error this small.
  mpfr_get_q(lo.get_mpq_t(), third.lo().inner());
  mpfr_get_q(hi.get_mpq_t(), third.hi().inner());
  EXPECT_LE(lo, BigRat(1, 3));
  EXPECT_GE(hi, BigRat(1, 3));
  // An f64 value that does not fit the working precision.
  ArbBall tenth = ArbBall::from_f64(0.1, 10);
  EXPECT_LE(tenth.lo_f64(), 0.1);
  EXPECT_GE(tenth.hi_f64(), 0.1);
  // Neither 0.1 nor the ends fit 8 bits. The radius must be rounded up, or the upper end could
  // fall short of 1.1.
  ArbBall user = ArbBall::new_(1.0, 0.1, 8);
  EXPECT_LE(user.lo_f64(), 0.9);
  EXPECT_GE(user.hi_f64(), 1.1);
}

TEST(BallConstruct, FromFloatRoundings) {
  // The value to enclose is this 53-bit double, not the rational 1/3. Cutting it to 20 bits moves
  // the midpoint, and each of the three constructors must cover that shift with its radius.
  BigFloat x = BigFloat::from_f64(53, 1.0 / 3.0);
  ArbBall r = ArbBall::from_float_rounded(x.inner(), 20);
  ArbBall a = ArbBall::from_float_at_prec(x.inner(), 20);
  ArbBall w = ArbBall::from_float_widened(x.inner(), 20);
  for (const ArbBall* b : {&r, &a, &w}) {
    EXPECT_EQ(b->prec, 20u);
    EXPECT_LE(b->lo_f64(), 1.0 / 3.0);
    EXPECT_GE(b->hi_f64(), 1.0 / 3.0);
  }
  ArbBall pi = ArbBall::pi(100);
  // At 400 bits the reference is within 2^-399 of π, far finer than the 100-bit ball, so it can
  // stand for π when the ends are compared strictly.
  BigFloat exact_pi(400);
  mpfr_const_pi(exact_pi.inner_mut(), MPFR_RNDN);
  EXPECT_LT(excess(pi.lo(), exact_pi.inner()), 0.0);
  EXPECT_GT(excess(pi.hi(), exact_pi.inner()), 0.0);
  EXPECT_GT(pi.rad_f64(), 0.0);
}

TEST(BallConstruct, EndpointsInEitherOrder) {
  BigFloat a = BigFloat::from_f64(53, 1.0), b = BigFloat::from_f64(53, 3.0);
  ArbBall f = ArbBall::from_endpoints(a.inner(), b.inner(), 53);
  ArbBall g = ArbBall::from_endpoints(b.inner(), a.inner(), 53);
  EXPECT_EQ(f.mid_f64(), 2.0);
  EXPECT_EQ(g.mid_f64(), 2.0);
  EXPECT_EQ(f.rad_f64(), g.rad_f64());
  // Half the distance between 1 and 3 is exactly 1; the radius exceeds it because a rounding
  // allowance is added even when the midpoint is exact.
  EXPECT_GT(f.rad_f64(), 1.0);
  ArbBall h = ArbBall::from_endpoints_at_prec(a.inner(), b.inner(), 53);
  EXPECT_EQ(h.mid_f64(), 2.0);
  EXPECT_GT(h.rad_f64(), 1.0);
  // A NaN endpoint gives no usable bound, so the answer is the whole line; it is tried as the
  // first endpoint in one constructor and as the second in the other.
  BigFloat n = BigFloat::from_f64(53, nan_v);
  EXPECT_TRUE(is_whole_line(ArbBall::from_endpoints(n.inner(), b.inner(), 53)));
  EXPECT_TRUE(is_whole_line(ArbBall::from_endpoints_at_prec(a.inner(), n.inner(), 53)));
}

TEST(BallConstruct, RadiusUpAndValueWithError) {
  BigFloat a = BigFloat::from_f64(53, 0.1), b = BigFloat::from_f64(53, 0.7);
  ArbBall r = ArbBall::from_endpoints_radius_up(a.inner(), b.inner(), 10);
  EXPECT_LE(r.lo_f64(), 0.1);
  EXPECT_GE(r.hi_f64(), 0.7);
  // The negative error is taken by its magnitude. At 30 bits floats near 1/3 are 2^-31, about
  // 4.7e-10, apart, so rounding the value is comparable to the error of 1e-9 and must be added to
  // the radius too.
  BigFloat v = BigFloat::from_f64(53, 1.0 / 3.0), e = BigFloat::from_f64(53, -1e-9);
  ArbBall ve = ArbBall::from_value_and_error(v.inner(), e.inner(), 30);
  EXPECT_LE(ve.lo_f64(), 1.0 / 3.0 - 1e-9);
  EXPECT_GE(ve.hi_f64(), 1.0 / 3.0 + 1e-9);
}

TEST(BallConstruct, PrecisionZeroIsRefused) {
  EXPECT_THROW(ArbBall::from_f64(1.0, 0), Panic);
  EXPECT_THROW(ArbBall::from_rational(BigRat(1, 3), 0), Panic);
  EXPECT_THROW(ArbBall::whole_line(0), Panic);
  EXPECT_THROW(ball_guard_prec(0, 32), Panic);
  // Adding 32 would wrap around to 16 in 32-bit arithmetic; the guard precision stops at the
  // largest value instead.
  EXPECT_EQ(ball_guard_prec(0xFFFFFFF0u, 32), 0xFFFFFFFFu);
}

TEST(BallWidening, TwoRulesAtFiftyThreeBits) {
  ArbBall one = ArbBall::from_f64(1.0, 53);
  ArbBall two = ArbBall::add(one, one);
  EXPECT_EQ(two.mid_f64(), 2.0);
  // The allowance is |mid|·2^(2−p): for the midpoint 2 at 53 bits that is 2·2^-51 = 2^-50.
  EXPECT_EQ(two.rad_f64(), pow2(-50));
  ArbBall zero = ArbBall::add(ArbBall::from_f64(0.0, 53), ArbBall::from_f64(0.0, 53));
  // The allowance scales with the midpoint, so a sum whose midpoint is 0 gains none and stays
  // exact.
  EXPECT_TRUE(zero.is_exact());

  ArbBall w = one.add_rounding_error();  // a new ball; the input is untouched
  EXPECT_EQ(w.rad_f64(), pow2(-51));
  EXPECT_TRUE(one.is_exact());
  ArbBall m = one;
  m.add_mid_rounding();
  EXPECT_EQ(m.rad_f64(), pow2(-51));

  // A finite midpoint with an infinite radius: the in-place rule keeps it,
  // the other rule makes it the whole line.
  ArbBall big = ball(3.0, inf);
  big.add_mid_rounding();
  EXPECT_EQ(big.mid_f64(), 3.0);
  EXPECT_TRUE(is_whole_line(ball(3.0, inf).add_rounding_error()));
  // Unlike an infinite radius, a NaN midpoint turns into the whole line under the in-place rule as
  // well.
  ArbBall nan_mid = ball(nan_v, 0.0);
  nan_mid.add_mid_rounding();
  EXPECT_TRUE(is_whole_line(nan_mid));
  // p < 2: the factor is 2^0.
  ArbBall tiny = ArbBall::from_f64(1.0, 1).add_rounding_error();
  EXPECT_EQ(tiny.rad_f64(), 1.0);
}

// A rational is tested against the exact ends mid ± rad, however far
// below the working precision the radius lies.
TEST(BallQuery, RationalMembershipIsExact) {
  struct Case {
    ArbBall b;
    BigRat q;
    bool inside;
  };
  // The large midpoint is 2^53. Its upper end 2^53 + 1 has no 53-bit float, and rounding outward
  // to 2^53 + 2 would wrongly admit 9007199254740994. Likewise 1 + 2^-53 would round to 1 as a
  // double and seem to lie in the exact ball of 1. A NaN midpoint admits any rational.
  const Case cases[] = {
      {ArbBall::from_rational(BigRat(1, 10), 128), BigRat(1, 10), true},
      {ArbBall::from_rational(BigRat(1, 10), 16), BigRat(1, 10), true},
      {ArbBall::from_rational(BigRat(1, 10), 128), BigRat(11, 100), false},
      {ArbBall::new_(9007199254740992.0, 1.0, 53), BigRat(BigInt("9007199254740993")), true},
      {ArbBall::new_(9007199254740992.0, 1.0, 53), BigRat(BigInt("9007199254740994")), false},
      {ArbBall::new_(1.0, 0.0, 53), BigRat(1), true},
      {ArbBall::new_(1.0, 0.0, 53), BigRat(BigInt("9007199254740993"), BigInt("9007199254740992")), false},
      {ArbBall::new_(0.0, 0.25, 53), BigRat(-1, 4), true},
      {ArbBall::new_(0.0, 0.25, 53), BigRat(1, 3), false},
      {ArbBall::new_(nan_v, 0.0, 53), BigRat(7), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.b.contains_rational(c.q), c.inside) << c.q.get_str();
}

TEST(BallQuery, EndsAndMembership) {
  ArbBall b = ball(1.0, 0.5);
  EXPECT_EQ(b.lo_f64(), 0.5);
  EXPECT_EQ(b.hi_f64(), 1.5);
  EXPECT_TRUE(b.contains(0.5));
  EXPECT_TRUE(b.contains(1.5));
  EXPECT_FALSE(b.contains(1.5000000001));
  // NaN is in no finite ball, but the non-finite balls below do accept it.
  EXPECT_FALSE(b.contains(nan_v));
  EXPECT_FALSE(b.contains_zero());
  EXPECT_TRUE(ball(0.0, 0.0).contains_zero());
  // The ends belong to the ball, so touching 0 at one end counts as containing it.
  EXPECT_TRUE(ball(-1.0, 1.0).contains_zero());

  // The outward ends at 10 bits lie outside [mid − rad, mid + rad].
  ArbBall c = ArbBall::new_(1.0, 1.0 / 1024 + 1.0 / 4096, 20);
  // The upper end is 1 + 5/4096, which needs 13 bits. At 10 bits it must round up and the lower
  // end must round down.
  ArbBall d(c.mid, c.rad, 10);
  EXPECT_LE(d.lo_f64(), 1.0 - (1.0 / 1024 + 1.0 / 4096));
  EXPECT_GE(d.hi_f64(), 1.0 + (1.0 / 1024 + 1.0 / 4096));

  // One NaN or infinite part, in either place, is enough to make the ball read as the whole line.
  // The first two have radius 0 and still do not count as exact.
  for (ArbBall nf : {ball(nan_v, 0.0), ball(inf, 0.0), ball(0.0, inf), ball(1.0, nan_v)}) {
    EXPECT_TRUE(nf.is_non_finite());
    EXPECT_EQ(nf.lo_f64(), -inf);
    EXPECT_EQ(nf.hi_f64(), inf);
    EXPECT_TRUE(nf.contains(1e300));
    EXPECT_TRUE(nf.contains(nan_v));
    EXPECT_FALSE(nf.is_exact());
  }
  EXPECT_TRUE(ball(2.0, 0.0).is_exact());
  EXPECT_FALSE(ball(2.0, 1e-300).is_exact());
}

TEST(BallQuery, MagnitudeBounds) {
  ArbBall b = range(2.0, 3.0);
  // Doubles near 3 are about 4e-16 apart, so a gap below 1e-30 would vanish if the bound were
  // first converted. The bounds are strict even though 2 and 3 are exact ends.
  double up = excess(b.mag_upper(), 3.0);
  EXPECT_GT(up, 0.0);
  EXPECT_LT(up, 1e-30);
  double low = excess(b.mag_lower(), 2.0);
  EXPECT_LT(low, 0.0);
  EXPECT_GT(low, -1e-30);
  // The interval contains 0, so no positive lower bound on the magnitude exists.
  EXPECT_TRUE(range(-1.0, 2.0).mag_lower().is_zero());
  // For a wholly negative interval the smallest magnitude comes from the upper end, −2.
  double lneg = excess(range(-3.0, -2.0).mag_lower(), 2.0);
  EXPECT_LT(lneg, 0.0);
  EXPECT_GT(lneg, -1e-30);
  double w = excess(b.width_upper(), 1.0);
  EXPECT_GT(w, 0.0);
  EXPECT_LT(w, 1e-30);
  BigFloat m = b.mag_192();
  EXPECT_EQ(m.prec(), 192u);
  // Equality holds because rounding to the nearest double drops any small outward step in the
  // 192-bit bound.
  EXPECT_EQ(mpfr_get_d(m.inner(), MPFR_RNDN), 3.0);
}

TEST(BallArith, NonFiniteOperandsGiveTheWholeLine) {
  ArbBall nan_ball = ball(nan_v, 0.0);
  ArbBall one = ball(1.0, 0.0);
  EXPECT_TRUE(is_whole_line(ArbBall::add(nan_ball, one)));
  EXPECT_TRUE(is_whole_line(ArbBall::sub(one, nan_ball)));
  EXPECT_TRUE(is_whole_line(ArbBall::mul(nan_ball, one)));
  EXPECT_TRUE(is_whole_line(ArbBall::neg(nan_ball)));
  ArbBall wl = ArbBall::add(nan_ball, one);
  EXPECT_EQ(wl.lo_f64(), -inf);
  EXPECT_EQ(wl.hi_f64(), inf);
  EXPECT_TRUE(wl.contains(-1e300));
}

TEST(BallArith, SumProductAndNegation) {
  ArbBall x = range(1.0, 2.0), y = range(-3.0, 5.0);
  // x − y runs from 1 − 5 = −4 to 2 + 3 = 5.
  EXPECT_TRUE(encloses_tightly(ArbBall::sub(x, y), -4.0, 5.0, 1e-30));  // the radii add
  // Midpoint–radius product: 1.5·1 ± (1.5·4 + 1·0.5 + 0.5·4) = [-7, 10] ⊇ [-6, 10].
  EXPECT_TRUE(encloses_tightly(ArbBall::mul(x, y), -7.0, 10.0, 1e-30));
  EXPECT_TRUE(encloses_tightly(ArbBall::add(x, y), -2.0, 7.0, 1e-30));
  ArbBall n = ArbBall::neg(x);
  EXPECT_EQ(n.mid_f64(), -1.5);
  // Negation flips the midpoint and adds no rounding allowance, so the radius stays exactly 0.5.
  EXPECT_EQ(n.rad_f64(), 0.5);
  // The result takes the larger working precision.
  EXPECT_EQ(ArbBall::add(ball(1.0, 0.0, 30), ball(1.0, 0.0, 90)).prec, 90u);
}

TEST(BallArith, Division) {
  ArbBall x = ball(6.0, 0.0);
  // Division returns no ball when the divisor contains 0, touches it or is non-finite. A
  // non-finite numerator over a good divisor still gives a ball, the whole line.
  EXPECT_FALSE(ArbBall::div(x, ball(0.0, 1.0)).has_value());
  EXPECT_FALSE(ArbBall::div(x, ball(1.0, 1.0)).has_value());  // touches 0
  EXPECT_FALSE(ArbBall::div(x, ball(nan_v, 0.0)).has_value());
  EXPECT_FALSE(ArbBall::div(x, ball(1.0, inf)).has_value());
  auto q = ArbBall::div(x, ball(2.0, 1.0));  // 6/[1, 3] = [2, 6]
  ASSERT_TRUE(q.has_value());
  // The result is centred at 4, not at 6/2 = 3, so dividing the midpoints alone would not give
  // this ball.
  EXPECT_TRUE(encloses_tightly(*q, 2.0, 6.0, 1e-14));
  // The extremes come from the divisor's end nearest 0: −1/−2 = 0.5 and 2/−2 = −1.
  auto neg = ArbBall::div(range(-1.0, 2.0), range(-4.0, -2.0));  // [-1, 0.5]
  ASSERT_TRUE(neg.has_value());
  EXPECT_LE(neg->lo_f64(), -1.0);
  EXPECT_GE(neg->hi_f64(), 0.5);
  auto whole = ArbBall::div(ball(nan_v, 0.0), ball(2.0, 0.0));
  ASSERT_TRUE(whole.has_value());
  EXPECT_TRUE(is_whole_line(*whole));
}

TEST(BallArith, IntegerPowers) {
  ArbBall x = range(-1.0, 2.0);
  // Multiplying the ball 0.5 ± 1.5 by itself would give 0.25 ± 3.75, that is [−3.5, 4]. The power
  // must use the ends and notice that an even power of an interval containing 0 bottoms out at 0.
  EXPECT_TRUE(encloses_tightly(ArbBall::powi(x, 2), 0.0, 4.0, 1e-30));  // lower end +0, widened
  EXPECT_TRUE(encloses_tightly(ArbBall::powi(x, 3), -1.0, 8.0, 1e-30));
  // On negative numbers an even power swaps the ends: −2 gives the lower bound 4 and −3 the upper
  // bound 9.
  EXPECT_TRUE(encloses_tightly(ArbBall::powi(range(-3.0, -2.0), 2), 4.0, 9.0, 1e-30));

  ArbBall wl = ArbBall::whole_line(53);
  for (const ArbBall& b : {x, wl}) {
    // The zeroth power is decided before the base is looked at, so even the whole line gives the
    // exact 1.
    ArbBall one = ArbBall::powi(b, 0);
    EXPECT_TRUE(one.is_exact());
    EXPECT_EQ(one.mid_f64(), 1.0);
  }
  // Where div returns no value, powi reports a base containing 0 under a negative exponent as the
  // whole line.
  EXPECT_TRUE(is_whole_line(ArbBall::powi(x, -1)));
  // 2^32 is one more than a 32-bit unsigned integer holds; exponents of this size give the whole
  // line instead of a computed power.
  EXPECT_TRUE(is_whole_line(ArbBall::powi(range(1.0, 1.5), std::int64_t{1} << 32)));
  // The smallest 64-bit integer has no positive counterpart in its type, so its magnitude cannot
  // be taken by plain negation.
  EXPECT_TRUE(is_whole_line(ArbBall::powi(range(1.0, 1.5), std::numeric_limits<std::int64_t>::min())));
  EXPECT_TRUE(is_whole_line(ArbBall::powi(wl, 3)));
  ArbBall inv = ArbBall::powi(range(2.0, 4.0), -2);  // [1/16, 1/4]
  EXPECT_LE(inv.lo_f64(), 1.0 / 16);
  EXPECT_GE(inv.hi_f64(), 0.25);
}

TEST(BallArith, Union) {
  // The union is one ball, so it also covers the gap between 1 and 5. Its precision is the larger
  // of 128 and 64.
  ArbBall u = ArbBall::union_(range(0.0, 1.0), range(5.0, 6.0, 64));
  EXPECT_LE(u.lo_f64(), 0.0);
  EXPECT_GE(u.hi_f64(), 6.0);
  EXPECT_EQ(u.prec, 128u);
  EXPECT_TRUE(is_whole_line(ArbBall::union_(range(0.0, 1.0), ball(nan_v, 0.0, 128))));
}

}  // namespace
}  // namespace veltrane
