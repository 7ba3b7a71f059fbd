/*
 * Checks the multiprecision kernels for trigamma, the exponential, logarithmic and Fresnel
 * integrals and the dilogarithm against long decimal references. Point results pass through
 * certifies, which asks both that the radius covers the true error and that it is small; results
 * over a range pass through covers, which asks only that the ball reaches both end values.
 * Arguments outside the real domain, or too costly to evaluate, are expected to give an empty
 * optional, while a precision of zero must throw Panic.
 */
#include "ball/kernels_mp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/panic.hpp"

namespace veltrane {
namespace {

// A decimal reference value (mpmath, 75 digits) at 256 bits.
BigFloat dec(const char* text) {
  // 320 bits hold about 96 decimal digits, so reading the text adds an error far below the
  // tightest tolerance used here, 2^-124 relative.
  BigFloat r(320);
  mpfr_set_str(r.inner_mut(), text, 10, MPFR_RNDN);
  return r;
}

// The default 128 bits hold a double's 53 bits without rounding, so the kernel sees the exact
// double and the references must match it, not the decimal literal. The double 1e-3 lies about
// 2.1e-20 above one thousandth, which alone moves trigamma by about 4e-11.
BigFloat num(double v, std::uint32_t prec = 128) { return BigFloat::from_f64(prec, v); }

// |ref − mid| ≤ rad, and rad ≤ |ref|·2^−min_bits (tightness).
::testing::AssertionResult certifies(mpfr_srcptr mid, mpfr_srcptr rad, const BigFloat& ref, int min_bits) {
  // At 1024 bits the difference between a 320-bit reference and a nearby 128-bit midpoint is
  // exact, so the comparison with the radius judges the kernel's error and not this helper's
  // rounding.
  BigFloat d(1024), bound(1024);
  mpfr_sub(d.inner_mut(), ref.inner(), mid, MPFR_RNDN);
  mpfr_abs(d.inner_mut(), d.inner(), MPFR_RNDN);
  if (mpfr_greater_p(d.inner(), rad)) {
    return ::testing::AssertionFailure() << "error " << mpfr_get_d(d.inner(), MPFR_RNDN) << " exceeds radius "
                                         << mpfr_get_d(rad, MPFR_RNDN);
  }
  // Dividing by a power of two changes only the exponent. With ref 0.454 and min_bits 110 the
  // radius may be at most about 3.5e-34; without this limit a kernel could pass by returning a
  // huge radius.
  mpfr_abs(bound.inner_mut(), ref.inner(), MPFR_RNDN);
  mpfr_div_2ui(bound.inner_mut(), bound.inner(), static_cast<unsigned long>(min_bits), MPFR_RNDN);
  if (mpfr_greater_p(rad, bound.inner())) {
    return ::testing::AssertionFailure() << "radius " << mpfr_get_d(rad, MPFR_RNDN) << " is wider than 2^-" << min_bits
                                         << " relative";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult certifies(const ArbBall& b, const BigFloat& ref, int min_bits) {
  return certifies(b.mid.inner(), b.rad.inner(), ref, min_bits);
}

// The kernel returns a bare value with no radius, so the test supplies its own error allowance and
// reuses certifies.
TEST(KernelsMp, Trigamma) {
  std::optional<BigFloat> one = trigamma_mpfr(num(1.0).inner());
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->prec(), 128u);
  BigFloat zero_rad(128);
  BigFloat tol(128);
  // tol becomes 2^-124, a relative allowance of 8 to 16 units in the last place of a 128-bit
  // result.
  mpfr_set_ui(tol.inner_mut(), 1, MPFR_RNDN);
  mpfr_div_2ui(tol.inner_mut(), tol.inner(), 124, MPFR_RNDN);
  struct Case {
    double x;
    const char* ref;
  };
  for (Case c :
       {Case{1, "1.6449340668482264364724151666460251892189499012067984377355582293700074704"},
        Case{-0.5,
             "8.93480220054467930941724549993807556765684970362039531320667468811002241121"},  // π²/2 + 4 by reflection
        Case{1e-3, "1000001.64253319582734466950414879516745953196505073441804442188962194751155"},
        Case{-2.5, "9.53924664498912375386168994438252001210129414806483975765111913255446685565"},
        Case{1e6, "0.00000100000050000016666666666663333333333335714285714282380952380959956709956685"}}) {
    std::optional<BigFloat> v = trigamma_mpfr(num(c.x).inner());
    ASSERT_TRUE(v.has_value()) << c.x;
    BigFloat r = dec(c.ref), err(256);
    // The allowance scales with the reference, |ref|·2^-124, because the cases run from about 1e-6
    // to 1e6. It is already narrower than the 2^-120 asked below, so only the error half of
    // certifies can fail.
    mpfr_abs(err.inner_mut(), r.inner(), MPFR_RNDN);
    mpfr_mul(err.inner_mut(), err.inner(), tol.inner(), MPFR_RNDN);
    EXPECT_TRUE(certifies(v->inner(), err.inner(), r, 120)) << c.x;
  }
  for (double x : {0.0, -1.0, -2.0}) EXPECT_FALSE(trigamma_mpfr(num(x).inner()).has_value()) << x;
  EXPECT_FALSE(trigamma_mpfr(num(std::numeric_limits<double>::infinity()).inner()).has_value());
  // At 600 bits the threshold is about 1.19 million: beyond the recurrence cap.
  EXPECT_FALSE(trigamma_mpfr(num(0.5, 600).inner()).has_value());
}

TEST(KernelsMp, ExponentialIntegralSeries) {
  struct Case {
    ExpintKind kind;
    double x;
    const char* ref;
  };
  const Case cases[] = {
      {ExpintKind::Ei, -30,
       "-0.0000000000000030215520106888125448158250451536979211673575550998739155626442055608555231"},
      {ExpintKind::Ei, -1, "-0.219383934395520273677163775460121649031047293406908207577978613073568698559"},
      {ExpintKind::Ei, 0.5, "0.454219904863173579920523812662802365281405554352642045162817786688152896927"},
      {ExpintKind::Ei, 50, "105856368971316909630.615414332299871950989197517087379780790879658955785042"},
      {ExpintKind::Si, 2, "1.60541297680269484857672014819858894084858342232849966028900630656452935717"},
      {ExpintKind::Si, 20, "1.54824170104343984016364334212951369226157336210930340601362432680231748742"},
      {ExpintKind::Ci, 0.5, "-0.177784078806612901335810271070569078090519474812621968666825357595127265016"},
      {ExpintKind::Ci, 7, "0.0766952784821845183829157630314368468489030155167366130525164059693316444665"},
      {ExpintKind::Shi, 6, "42.9950611124456837311213478510532309182428062770235742752058705935261604315"},
      {ExpintKind::Chi, 20, "12807826.3320282943610629339487996274627064136343962909314054413475190555285"},
  };
  for (const Case& c : cases) {
    std::optional<MidRad> r = expint_series_mpfr(c.kind, num(c.x).inner(), 128);
    ASSERT_TRUE(r.has_value()) << static_cast<int>(c.kind) << " " << c.x;
    EXPECT_EQ(r->mid.prec(), 128u);
    // Ei(−30) ≈ 3e−15 comes out of terms near 1e11: the extra bits keep it tight.
    EXPECT_TRUE(certifies(r->mid.inner(), r->rad.inner(), dec(c.ref), 110)) << static_cast<int>(c.kind) << " " << c.x;
  }
  // Ei and Ci have a logarithmic singularity at 0 and must refuse it, while Si(0) is exactly 0 and
  // must come back with a zero radius.
  EXPECT_FALSE(expint_series_mpfr(ExpintKind::Ei, num(0).inner(), 64).has_value());
  EXPECT_FALSE(expint_series_mpfr(ExpintKind::Ci, num(0).inner(), 64).has_value());
  std::optional<MidRad> si0 = expint_series_mpfr(ExpintKind::Si, num(0).inner(), 64);
  ASSERT_TRUE(si0.has_value());
  EXPECT_TRUE(si0->mid.is_zero());
  EXPECT_TRUE(si0->rad.is_zero());
  EXPECT_FALSE(expint_series_mpfr(ExpintKind::Ci, num(-1).inner(), 64).has_value());
  EXPECT_FALSE(expint_series_mpfr(ExpintKind::Chi, num(-1).inner(), 64).has_value());
  // More than 2048 extra bits.
  EXPECT_TRUE(expint_series_mpfr(ExpintKind::Si, num(1419.5).inner(), 64).has_value());
  // The two Si points straddle the limit when the extra bits are counted as |x|·log2(e): 1419.5
  // gives about 2047.9 and 1419.7 about 2048.2.
  EXPECT_FALSE(expint_series_mpfr(ExpintKind::Si, num(1419.7).inner(), 64).has_value());
  // A negative Ei argument costs twice as much, because the terms grow like e^|x| while the result
  // shrinks like e^-|x|: 2·709.9·log2(e) is about 2048.3.
  EXPECT_FALSE(expint_series_mpfr(ExpintKind::Ei, num(-709.9).inner(), 64).has_value());
  EXPECT_FALSE(expint_series_mpfr(ExpintKind::Ei, num(std::nan("")).inner(), 64).has_value());
  EXPECT_THROW((void)expint_series_mpfr(ExpintKind::Ei, num(1).inner(), 0), Panic);
}

// li(x) equals Ei(ln x), so x below 1 stands for negative Ei arguments and x above 1 for positive
// ones.
TEST(KernelsMp, LogarithmicIntegral) {
  std::optional<MidRad> zero = li_mpfr(num(0).inner(), 64);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->mid.is_zero() && zero->rad.is_zero());
  for (auto [x, ref] :
       {std::pair{2.0, "1.04516378011749278484458888919461313652261557815120157583290914407501320521"},
        std::pair{0.5, "-0.378671043061087976727207184636560980551234040978213996944420941734554756727"},
        std::pair{10.0, "6.16559950478729793752298175266952274913060280637658157893233849020558993476"},
        std::pair{1e-5, "-0.000000803676729144733391075632602447416887342857388492954043988589350091741460526"}}) {
    std::optional<MidRad> r = li_mpfr(num(x).inner(), 128);
    ASSERT_TRUE(r.has_value()) << x;
    EXPECT_TRUE(certifies(r->mid.inner(), r->rad.inner(), dec(ref), 110)) << x;
  }
  EXPECT_FALSE(li_mpfr(num(1).inner(), 64).has_value());  // Ei(0)
  EXPECT_FALSE(li_mpfr(num(-1).inner(), 64).has_value());
}

// Midpoint and half-width are formed in double arithmetic, which is exact for the ends used here:
// -2 and 0.5 give -0.75 and 1.25. Equal ends give a zero radius, a single point.
ArbBall mp_range(double a, double b, std::uint32_t p = 128) { return ArbBall::new_((a + b) / 2, (b - a) / 2, p); }

// The ball contains the reference values at both ends of [a, b].
::testing::AssertionResult covers(const std::optional<ArbBall>& b, const char* at_a, const char* at_b) {
  if (!b) return ::testing::AssertionFailure() << "no ball";
  BigFloat lo = b->lo(), hi = b->hi();
  for (const char* s : {at_a, at_b}) {
    BigFloat r = dec(s);
    if (mpfr_less_p(r.inner(), lo.inner()) || mpfr_greater_p(r.inner(), hi.inner())) {
      return ::testing::AssertionFailure() << s << " outside [" << b->lo_f64() << ", " << b->hi_f64() << "]";
    }
  }
  return ::testing::AssertionSuccess();
}

// Each covers check uses a range on which the function is monotonic, so a ball holding both end
// values holds every value between. Ci turns at 3π/2 ≈ 4.71 and 5π/2 ≈ 7.85, both outside [6, 7].
TEST(KernelsMp, BallsOfTheExponentialIntegrals) {
  EXPECT_TRUE(covers(ei_ball(mp_range(0.5, 1)),
                     "0.454219904863173579920523812662802365281405554352642045162817786688152896927",
                     "1.89511781635593675546652093433163426901706058173270759164622843188251383453"));
  EXPECT_TRUE(covers(ei_ball(mp_range(-1, -0.5)),
                     "-0.219383934395520273677163775460121649031047293406908207577978613073568698559",
                     "-0.55977359477616081174679593931508523522684689031635351524829321910733989883"));
  EXPECT_TRUE(covers(li_ball(mp_range(0.5, 0.5)),
                     "-0.378671043061087976727207184636560980551234040978213996944420941734554756727",
                     "-0.378671043061087976727207184636560980551234040978213996944420941734554756727"));
  EXPECT_TRUE(covers(li_ball(mp_range(2, 10)),
                     "1.04516378011749278484458888919461313652261557815120157583290914407501320521",
                     "6.16559950478729793752298175266952274913060280637658157893233849020558993476"));
  EXPECT_TRUE(covers(si_ball(mp_range(-2, 2)), "-1.6054129768026948485767201481985889408485834223285",
                     "1.60541297680269484857672014819858894084858342232849966028900630656452935717"));
  EXPECT_TRUE(covers(ci_ball(mp_range(6, 7)),
                     "-0.068057243893247126204168304840617428415969190135648991258484458315115602038",
                     "0.0766952784821845183829157630314368468489030155167366130525164059693316444665"));
  EXPECT_TRUE(covers(chi_ball(mp_range(0.5, 2)),
                     "-0.0527768449564936159131360633261414349727206679818557350427377162095935009518",
                     "2.45266692264691452190613264749949287660178068872850946909988619042950749229"));
  EXPECT_TRUE(covers(shi_ball(mp_range(-2, 0.5)),
                     "-2.50156743335497564147337248272754239891627287369153258542720906414120042101",
                     "0.506996749819667195833659875988943800254126222334497780205555502897746397878"));
  // covers would accept a ball that is far too wide, so a zero-width input is also checked for
  // tightness.
  std::optional<ArbBall> point = ei_ball(mp_range(0.5, 0.5));
  ASSERT_TRUE(point.has_value());
  EXPECT_TRUE(
      certifies(*point, dec("0.454219904863173579920523812662802365281405554352642045162817786688152896927"), 110));
  EXPECT_EQ(point->prec, 128u);

  // A range is refused when it touches a singularity, even at its end as with 0 for Ci and Chi, or
  // when part of it leaves the real domain.
  EXPECT_FALSE(ei_ball(mp_range(-1, 1)).has_value());
  EXPECT_FALSE(li_ball(mp_range(0.5, 2)).has_value());
  EXPECT_FALSE(li_ball(mp_range(-0.5, 0.5)).has_value());
  EXPECT_FALSE(ci_ball(mp_range(0, 1)).has_value());
  EXPECT_FALSE(chi_ball(mp_range(0, 1)).has_value());
  // The slope of Shi, sinh(x)/x, is unbounded over the whole line, whereas that of Si, sin(x)/x,
  // never exceeds 1 in size.
  EXPECT_FALSE(shi_ball(ArbBall::whole_line(64)).has_value());
  // Si at the midpoint 0 plus an infinite radius: the whole line, not a refusal.
  std::optional<ArbBall> si_wl = si_ball(ArbBall::whole_line(64));
  ASSERT_TRUE(si_wl.has_value());
  EXPECT_TRUE(si_wl->is_non_finite());
}

// Each result is a pair of balls, S first and C second, in the scaling where both tend to 1/2 for
// large x. The points 5.9 and 6 sit on either side of the switch to the asymptotic series.
TEST(KernelsMp, Fresnel) {
  struct Case {
    double x;
    const char* s;
    const char* c;
  };
  for (Case k :
       {Case{0.5, "0.0647324328599992776114805122306147676507259184935124927875889456482868976739",
             "0.492344225871446392878843665156681637766095145771501253294652619319107679598"},
        Case{5.9, "0.516330691504153426256289343810007805525304824789965458558354469335103130379",
             "0.448591953169829998553612997868993752989112739814774107005254293812679369104"},
        Case{6,
             "0.446960761236930277623920287840778919106245547083153128495796692329331301394",  // first asymptotic point
             "0.49953146785550112018827990327113522776270895305321653521392982303124019693"},
        Case{20, "0.48408453592595389271475424485583471677010737243331506483285644826598517745",
             "0.499987334972344388187006213697660216425205287110465048581250830208495587419"},
        Case{1000, "0.499681690113816306083065531728607342024925390578996462219659397227356480551",
             "0.499999999898678816357816218289939818865517402506158776570215111864007019913"}}) {
    auto r = fresnel_mpfr(num(k.x).inner(), 128);
    ASSERT_TRUE(r.has_value()) << k.x;
    // At 6 the asymptotic series reaches only about 80 bits (its smallest term).
    int bits = k.x == 6 ? 70 : 110;
    EXPECT_TRUE(certifies(r->first, dec(k.s), bits)) << k.x;
    EXPECT_TRUE(certifies(r->second, dec(k.c), bits)) << k.x;
  }
  auto pos = fresnel_mpfr(num(1).inner(), 64), neg = fresnel_mpfr(num(-1).inner(), 64);
  ASSERT_TRUE(pos && neg);
  BigFloat s_neg(64), c_neg(64);
  // Both functions are odd, so the midpoints at -1 must be the exact negatives of those at 1, and
  // the radius of S must not change.
  mpfr_neg(s_neg.inner_mut(), pos->first.mid.inner(), MPFR_RNDN);
  mpfr_neg(c_neg.inner_mut(), pos->second.mid.inner(), MPFR_RNDN);
  EXPECT_TRUE(mpfr_equal_p(neg->first.mid.inner(), s_neg.inner()));
  EXPECT_TRUE(mpfr_equal_p(neg->second.mid.inner(), c_neg.inner()));
  EXPECT_EQ(neg->first.rad_f64(), pos->first.rad_f64());
  auto zero = fresnel_mpfr(num(0).inner(), 64);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->first.contains(0.0) && zero->second.contains(0.0));
  EXPECT_FALSE(fresnel_mpfr(num(std::numeric_limits<double>::infinity()).inner(), 64).has_value());
}

// Li2 is real only up to its branch point at 1, where it equals π²/6, the same value as
// trigamma(1). The point -5 lies outside the unit disc, where the defining power series diverges.
TEST(KernelsMp, Dilog) {
  auto one = dilog_mpfr(num(1).inner(), 128);
  ASSERT_TRUE(one.has_value());
  EXPECT_TRUE(certifies(*one, dec("1.6449340668482264364724151666460251892189499012067984377355582293700074704"), 120));
  auto m5 = dilog_mpfr(num(-5).inner(), 128);
  ASSERT_TRUE(m5.has_value());
  EXPECT_TRUE(
      certifies(*m5, dec("-2.74927912606080829002558751537626864449706250327587169501896943033103745735"), 120));
  EXPECT_FALSE(dilog_mpfr(num(1.0000001).inner(), 128).has_value());
  EXPECT_FALSE(dilog_mpfr(num(-std::numeric_limits<double>::infinity()).inner(), 128).has_value());
  EXPECT_THROW((void)dilog_mpfr(num(0.5).inner(), 0), Panic);
}

}  // namespace
}  // namespace veltrane
