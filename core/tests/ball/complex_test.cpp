// Complex balls: exact constants, products and reciprocals, integer powers,
// the principal square root on both sides of the cut and across it, and the
// clamp to the non-negative half-line.
#include "ball/complex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_util.hpp"

namespace veltrane {
namespace {

using ball_test::encloses_tightly;

ArbBall iv(double lo, double hi) { return ArbBall::new_((lo + hi) / 2, (hi - lo) / 2, 128); }
ComplexBall cb(double re, double im) { return {ArbBall::from_f64(re, 128), ArbBall::from_f64(im, 128)}; }
bool exact_zero(const ArbBall& b) { return b.is_exact() && b.mid.is_zero(); }

TEST(ComplexBall, FromRational) {
  const ComplexBall half = ComplexBall::from_rational(BigRat(1, 2));
  EXPECT_TRUE(half.re.is_exact());
  EXPECT_EQ(half.re.mid_f64(), 0.5);
  EXPECT_TRUE(exact_zero(half.im));
  EXPECT_EQ(half.re.prec, 192u);
  EXPECT_EQ(half.im.prec, 192u);
  const ComplexBall third = ComplexBall::from_rational(BigRat(1, 3));
  EXPECT_FALSE(third.re.is_exact());
  EXPECT_LT(mpfr_cmp_d(third.re.rad.inner(), std::ldexp(1.0, -190)), 0);
  EXPECT_TRUE(exact_zero(third.im));
  // The ball holds 1/3 itself.
  BigRat lo, hi;
  mpfr_get_q(lo.get_mpq_t(), third.re.lo().inner());
  mpfr_get_q(hi.get_mpq_t(), third.re.hi().inner());
  EXPECT_TRUE(lo <= BigRat(1, 3) && BigRat(1, 3) <= hi);
}

TEST(ComplexBall, ProductsReciprocalsAndPowers) {
  const ComplexBall p = ComplexBall::mul(cb(1, 2), cb(3, 4));
  EXPECT_TRUE(encloses_tightly(p.re, -5, -5, 1e-30));
  EXPECT_TRUE(encloses_tightly(p.im, 10, 10, 1e-30));
  const ComplexBall s = ComplexBall::add(cb(1, 2), cb(3, 4));
  EXPECT_TRUE(encloses_tightly(s.re, 4, 4, 1e-30));
  const std::optional<ComplexBall> r = ComplexBall::recip(cb(1, 1));
  ASSERT_TRUE(r);
  EXPECT_TRUE(encloses_tightly(r->re, 0.5, 0.5, 1e-30));
  EXPECT_TRUE(encloses_tightly(r->im, -0.5, -0.5, 1e-30));
  EXPECT_FALSE(ComplexBall::recip(ComplexBall{iv(-1, 1), iv(-1, 1)}));

  const std::optional<ComplexBall> five = ComplexBall::powi(cb(1, 1), 5);
  ASSERT_TRUE(five);
  EXPECT_TRUE(encloses_tightly(five->re, -4, -4, 1e-30));
  EXPECT_TRUE(encloses_tightly(five->im, -4, -4, 1e-30));
  const std::optional<ComplexBall> inv = ComplexBall::powi(cb(0, 2), -2);
  ASSERT_TRUE(inv);
  EXPECT_TRUE(encloses_tightly(inv->re, -0.25, -0.25, 1e-30));
  EXPECT_TRUE(inv->im.contains(0.0));
  // z⁰ is the exact 1 even for a non-finite z; 0⁻¹ has no ball; the
  // magnitude of −2^63 is taken unsigned.
  const ComplexBall bad{ArbBall::whole_line(128), ArbBall::whole_line(128)};
  const std::optional<ComplexBall> one = ComplexBall::powi(bad, 0);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->re.is_exact());
  EXPECT_EQ(one->re.mid_f64(), 1.0);
  EXPECT_TRUE(exact_zero(one->im));
  EXPECT_EQ(one->re.prec, 192u);
  EXPECT_FALSE(ComplexBall::powi(cb(0, 0), -1));
  const std::optional<ComplexBall> unit = ComplexBall::powi(cb(-1, 0), std::numeric_limits<std::int64_t>::min());
  ASSERT_TRUE(unit);
  EXPECT_TRUE(unit->re.contains(1.0));
}

// The same floats, precisions and signs of zero.
bool same_ball_bits(const ArbBall& x, const ArbBall& y) {
  auto same = [](const BigFloat& a, const BigFloat& b) {
    return mpfr_get_prec(a.inner()) == mpfr_get_prec(b.inner()) && a.sign_bit() == b.sign_bit() &&
           (mpfr_equal_p(a.inner(), b.inner()) != 0 || (a.is_nan() && b.is_nan()));
  };
  return x.prec == y.prec && same(x.mid, y.mid) && same(x.rad, y.rad);
}

// The product of two real balls is the very ball the four real products
// give, signs of zero included, at every mix of precisions and signs.
TEST(ComplexBall, RealProductsAreTheBallsOfTheFourProducts) {
  const ArbBall neg_zero = ArbBall::mul(ArbBall::exact_int(-1, 128), ArbBall::exact_int(0, 128));
  ASSERT_TRUE(neg_zero.mid.is_zero() && neg_zero.mid.sign_bit());
  const ArbBall parts[] = {ArbBall::exact_int(3, 192),
                           ArbBall::from_rational(BigRat(-1, 3), 192),
                           ArbBall::exact_int(0, 128),
                           neg_zero,
                           iv(-2.5, 1.5),
                           ArbBall::from_f64(-7.25, 64),
                           ArbBall::exact_int(-1, 192),
                           ArbBall::from_rational(BigRat(2, 7), 128),
                           ArbBall::whole_line(128)};
  const ArbBall zeros[] = {ArbBall::exact_int(0, 192), ArbBall::exact_int(0, 128), neg_zero};
  for (const ArbBall& x : parts) {
    for (const ArbBall& y : parts) {
      for (const ArbBall& zx : zeros) {
        for (const ArbBall& zy : zeros) {
          const ComplexBall a{x, zx};
          const ComplexBall b{y, zy};
          const ComplexBall p = ComplexBall::mul(a, b);
          const ArbBall re = ArbBall::sub(ArbBall::mul(x, y), ArbBall::mul(zx, zy));
          const ArbBall im = ArbBall::add(ArbBall::mul(x, zy), ArbBall::mul(zx, y));
          EXPECT_TRUE(same_ball_bits(p.re, re));
          EXPECT_TRUE(same_ball_bits(p.im, im));
        }
      }
    }
  }
}

TEST(ComplexBall, SquareRoots) {
  struct Row {
    ArbBall re, im;
    double want_re_lo, want_re_hi, want_im_lo, want_im_hi;
  };
  const Row rows[] = {
      {ArbBall::from_f64(-4, 128), ArbBall::exact_int(0, 128), 0, 0, 2, 2},
      {ArbBall::from_f64(4, 128), ArbBall::exact_int(0, 128), 2, 2, 0, 0},
      {ArbBall::from_f64(-4, 128), iv(0.1, 0.2), 0.025, 0.0499, 2.0001, 2.0006},
      {ArbBall::from_f64(-4, 128), iv(-0.2, -0.1), 0.025, 0.0499, -2.0006, -2.0001},
      {ArbBall::from_f64(0, 128), ArbBall::from_f64(2, 128), 1, 1, 1, 1},
  };
  for (const Row& r : rows) {
    const std::optional<ComplexBall> s = ComplexBall::sqrt(ComplexBall{r.re, r.im});
    ASSERT_TRUE(s);
    EXPECT_LE(s->re.lo_f64(), r.want_re_lo);
    EXPECT_GE(s->re.hi_f64(), r.want_re_hi);
    EXPECT_LE(s->im.lo_f64(), r.want_im_lo);
    EXPECT_GE(s->im.hi_f64(), r.want_im_hi);
    EXPECT_LT(s->re.hi_f64() - s->re.lo_f64(), 0.05);
    EXPECT_LT(s->im.hi_f64() - s->im.lo_f64(), 0.05);
  }
  // On the real axis the other part is exactly zero.
  EXPECT_TRUE(exact_zero(ComplexBall::sqrt(cb(-4, 0))->re));
  EXPECT_TRUE(exact_zero(ComplexBall::sqrt(cb(4, 0))->im));
  // Across the cut the imaginary part is centred at 0 and covers ±2.
  const std::optional<ComplexBall> across = ComplexBall::sqrt(ComplexBall{ArbBall::from_f64(-4, 128), iv(-0.1, 0.1)});
  ASSERT_TRUE(across);
  EXPECT_TRUE(across->im.mid.is_zero());
  EXPECT_TRUE(across->im.contains(2.0) && across->im.contains(-2.0));
  // [−1, 1] on the real axis takes the general route: im = v, the root of a
  // non-negative quantity (not a part centred at 0).
  const std::optional<ComplexBall> seg = ComplexBall::sqrt(ComplexBall{iv(-1, 1), ArbBall::exact_int(0, 128)});
  ASSERT_TRUE(seg);
  EXPECT_GE(seg->im.lo_f64(), -1e-50);
  EXPECT_GE(seg->im.hi_f64(), 1.0);
  EXPECT_GE(seg->re.hi_f64(), 1.0);
}

TEST(ComplexBall, ClampNonnegative) {
  const ArbBall pos = iv(1, 2);
  const ArbBall same = ArbBall::clamp_nonnegative(pos);
  EXPECT_TRUE(mpfr_equal_p(same.mid.inner(), pos.mid.inner()) && mpfr_equal_p(same.rad.inner(), pos.rad.inner()));
  const ArbBall part = ArbBall::clamp_nonnegative(iv(-1, 3));
  EXPECT_EQ(part.lo_f64(), 0.0);
  EXPECT_GE(part.hi_f64(), 3.0);
  EXPECT_EQ(part.prec, 192u);
  // Wholly negative: the exact 0, never a negative radius.
  const ArbBall neg = ArbBall::clamp_nonnegative(iv(-3, -1));
  EXPECT_TRUE(exact_zero(neg));
  EXPECT_FALSE(neg.rad.sign_bit());
  EXPECT_TRUE(ArbBall::sqrt(neg));
  EXPECT_TRUE(ArbBall::clamp_nonnegative(ArbBall::whole_line(128)).is_non_finite());
}

}  // namespace
}  // namespace veltrane
