#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "ball/sign_analysis.hpp"
#include "test_util.hpp"

namespace veltrane {
namespace {

using ball_test::encloses_tightly;
using ball_test::excess;
using ball_test::is_whole_line;
using ball_test::ref;
using ball_test::ref_dec;
using ball_test::ref_value;

ArbBall hf_range(double a, double b, std::uint32_t p = 128) { return ArbBall::new_((a + b) / 2, (b - a) / 2, p); }
ArbBall hf_ball(double mid, double rad, std::uint32_t p = 128) { return ArbBall::new_(mid, rad, p); }

int hf_digamma(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_digamma(r, x, rnd); }
int j0_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_j0(r, x, rnd); }

TEST(BallSpecial, GammaByConvexity) {
  EXPECT_FALSE(ball_gamma(hf_range(0.0, 1.0)).has_value());
  EXPECT_FALSE(ball_gamma(hf_range(-1.5, -0.5)).has_value());
  EXPECT_FALSE(ball_gamma(ArbBall::whole_line(64)).has_value());
  // On [1, 2] the tangent at 2 gives the lower end 1 − ψ(2) ≈ 0.5772, below the
  // true minimum 0.8856; the upper end is Γ(1) = Γ(2) = 1.
  auto g = ball_gamma(hf_range(1.0, 2.0));
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(encloses_tightly(*g, ref_value(0.5772156649015329), ref_value(1.0), 1e-15));
  // A narrow ball is tight.
  auto n = ball_gamma(hf_range(4.5, 4.5 + 1e-20));
  ASSERT_TRUE(n.has_value());
  EXPECT_TRUE(encloses_tightly(*n, ref(mpfr_gamma, 4.5), ref(mpfr_gamma, 4.5), 1e-18));
}

TEST(BallSpecial, DigammaPoles) {
  EXPECT_FALSE(ball_digamma(hf_range(-1.5, -0.5)).has_value());
  EXPECT_FALSE(ball_digamma(hf_range(-0.5, 0.5)).has_value());
  EXPECT_FALSE(ball_digamma(ArbBall::whole_line(64)).has_value());
  auto d = ball_digamma(hf_range(-0.9, -0.1));
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(encloses_tightly(*d, ref(hf_digamma, -0.9), ref(hf_digamma, -0.1), 1e-13));
  EXPECT_TRUE(encloses_tightly(*ball_digamma(hf_range(1.0, 3.0)), ref(hf_digamma, 1.0), ref(hf_digamma, 3.0), 1e-15));
}

TEST(BallSpecial, Trigamma) {
  EXPECT_FALSE(ball_trigamma(hf_range(0.0, 1.0)).has_value());
  EXPECT_FALSE(ball_trigamma(hf_range(-2.0, -1.0)).has_value());
  EXPECT_FALSE(ball_trigamma(ArbBall::whole_line(64)).has_value());
  // Decreasing: [ψ₁(2), ψ₁(1)] = [π²/6 − 1, π²/6].
  BigFloat hi(400), lo(400);
  mpfr_const_pi(hi.inner_mut(), MPFR_RNDN);
  mpfr_sqr(hi.inner_mut(), hi.inner(), MPFR_RNDN);
  mpfr_div_ui(hi.inner_mut(), hi.inner(), 6, MPFR_RNDN);
  mpfr_sub_ui(lo.inner_mut(), hi.inner(), 1, MPFR_RNDN);
  EXPECT_TRUE(encloses_tightly(*ball_trigamma(hf_range(1.0, 2.0)), lo, hi, 1e-15));
}

TEST(BallSpecial, MidpointRadiusFunctions) {
  ArbBall x = hf_ball(1.5, 1e-10);
  auto j0 = ball_bessel_j(x, 0);
  ASSERT_TRUE(j0.has_value());
  EXPECT_TRUE(encloses_tightly(*j0, ref(j0_fn, 1.5), ref(j0_fn, 1.5), 2e-10));
  EXPECT_GE(excess(j0->rad, 1e-10), 0.0);
  EXPECT_FALSE(ball_bessel_j(x, 2).has_value());
  EXPECT_TRUE(ball_bessel_j(ArbBall::whole_line(64), 1)->is_non_finite());

  // |erf′| ≤ 2/√π: the radius grows by that factor.
  auto e = ball_erf(hf_ball(0.5, 1e-3));
  ASSERT_TRUE(e.has_value());
  EXPECT_NEAR(e->rad_f64() / 1e-3, 2 / std::sqrt(M_PI), 1e-12);
  EXPECT_TRUE(encloses_tightly(*ball_erfc(hf_ball(0.5, 0.0)), ref(mpfr_erfc, 0.5), ref(mpfr_erfc, 0.5), 1e-36));
  auto inf_mid = ball_erf(hf_ball(std::numeric_limits<double>::infinity(), 0.0));
  ASSERT_TRUE(inf_mid.has_value());
  EXPECT_TRUE(is_whole_line(*inf_mid));  // a non-finite argument stands for the whole line
  EXPECT_TRUE(is_whole_line(*ball_bessel_j(hf_ball(-std::numeric_limits<double>::infinity(), 0.0), 0)));

  BigFloat bound = erf_derivative_bound(10);
  EXPECT_EQ(bound.prec(), 10u);
  EXPECT_GE(excess(bound, 2 / std::sqrt(M_PI)), 0.0);
  EXPECT_LT(excess(bound, 2 / std::sqrt(M_PI)), 1.2 / 512);
}

// Past 2^65536 a ball of radius 2 or more holds [−1, 1] about any midpoint:
// the bounded midpoint–radius functions give {0, rad} there instead of
// reducing the argument modulo π to the midpoint's exponent in bits. A far
// exact ball and a near wide one still have f(mid) for midpoint.
TEST(BallSpecial, BoundedFunctionsOfFarWideBalls) {
  using Fn = std::optional<ArbBall> (*)(const ArbBall&);
  const std::pair<const char*, Fn> fns[] = {
      {"sin", [](const ArbBall& x) { return std::optional<ArbBall>(ArbBall::sin(x)); }},
      {"cos", [](const ArbBall& x) { return std::optional<ArbBall>(ArbBall::cos(x)); }},
      {"J0", [](const ArbBall& x) { return ball_bessel_j(x, 0); }},
      {"J1", [](const ArbBall& x) { return ball_bessel_j(x, 1); }},
      {"S", [](const ArbBall& x) { return ball_fresnel(x, FresnelPart::S); }},
      {"C", [](const ArbBall& x) { return ball_fresnel(x, FresnelPart::C); }},
  };
  for (long sign : {1L, -1L}) {
    BigFloat mid(128), rad(128);
    mpfr_set_si_2exp(mid.inner_mut(), 3 * sign, 1L << 18, MPFR_RNDN);
    mpfr_set_ui_2exp(rad.inner_mut(), 1, (1L << 18) - 120, MPFR_RNDN);
    const ArbBall far(mid, rad, 128);
    for (const auto& [name, f] : fns) {
      SCOPED_TRACE(name);
      std::optional<ArbBall> r = f(far);
      ASSERT_TRUE(r.has_value());
      EXPECT_TRUE(mpfr_zero_p(r->mid.inner()));
      EXPECT_TRUE(mpfr_equal_p(r->rad.inner(), rad.inner()));
      EXPECT_TRUE(r->contains(-1.0) && r->contains(1.0));
    }
  }
  // An exact midpoint just past the threshold is evaluated: sin(2^65537).
  BigFloat exact(128), ref_sin(256);
  mpfr_set_ui_2exp(exact.inner_mut(), 1, (1L << 16) + 1, MPFR_RNDN);
  mpfr_sin(ref_sin.inner_mut(), BigFloat::from_mpfr(256, exact.inner()).inner(), MPFR_RNDN);
  ArbBall s = ArbBall::sin(ArbBall(exact, BigFloat(128), 128));
  EXPECT_TRUE(encloses_tightly(s, ref_sin, ref_sin, 1e-36));
  // A near midpoint keeps f(mid) whatever the radius.
  ArbBall near = ArbBall::cos(hf_ball(1.0, 10.0));
  EXPECT_NEAR(near.mid_f64(), std::cos(1.0), 1e-15);
}

TEST(BallSpecial, FresnelAndDilog) {
  auto s = ball_fresnel(hf_ball(1.0, 1e-12), FresnelPart::S);
  auto c = ball_fresnel(hf_ball(1.0, 1e-12), FresnelPart::C);
  ASSERT_TRUE(s && c);
  EXPECT_GE(s->rad_f64(), 1e-12);
  BigFloat s1 = ref_dec("0.438259147390354766076756696625152637493786572452"),
           c1 = ref_dec("0.779893400376822829474206413652690136630625708136");
  EXPECT_TRUE(encloses_tightly(*s, s1, s1, 2e-12));
  EXPECT_TRUE(encloses_tightly(*c, c1, c1, 2e-12));
  // The whole line: the kernel's ball at 0 plus an infinite radius.
  auto wl = ball_fresnel(ArbBall::whole_line(64), FresnelPart::S);
  ASSERT_TRUE(wl.has_value());
  EXPECT_TRUE(wl->is_non_finite());

  auto d = ball_dilog(hf_range(-1.0, 0.5));
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->contains(-0.8224670334241132));
  EXPECT_TRUE(d->contains(0.5822405264650125));
  EXPECT_FALSE(ball_dilog(hf_range(0.5, 1.5)).has_value());
  EXPECT_FALSE(ball_dilog(ArbBall::whole_line(64)).has_value());
}

TEST(BallSpecial, LambertW) {
  auto z = ball_lambert_w(hf_ball(0.0, 0.0));
  ASSERT_TRUE(z.has_value());
  EXPECT_TRUE(z->contains(0.0));
  EXPECT_LT(z->rad_f64(), 1e-35);
  EXPECT_FALSE(ball_lambert_w(hf_range(-1.0, 0.0)).has_value());  // −1 < −1/e
  EXPECT_FALSE(ball_lambert_w(ArbBall::whole_line(64)).has_value());
  auto one = ball_lambert_w(ArbBall::exp(hf_ball(1.0, 0.0)));  // a ball around e
  ASSERT_TRUE(one.has_value());
  EXPECT_TRUE(encloses_tightly(*one, ref_value(1.0), ref_value(1.0), 1e-35));
  auto wide = ball_lambert_w(hf_range(1.0, 10.0));
  ASSERT_TRUE(wide.has_value());
  EXPECT_TRUE(encloses_tightly(*wide, ref_dec("0.567143290409783872999968662210355549753815787186512508135"),
                               ref_dec("1.745528002740699383074301264875389911535288129080941331322"), 1e-30));
  // Just above the branch point the lower end can be −1 itself.
  BigFloat branch(128);
  mpfr_set_d(branch.inner_mut(), -0.36787944117144, MPFR_RNDN);
  auto br = lambert_w0_bracket(branch.inner(), 128);
  ASSERT_TRUE(br.has_value());
  EXPECT_LT(excess(br->first, br->second.inner()), 0.0);
  EXPECT_GE(excess(br->first, -1.0), 0.0);
  EXPECT_LT(excess(br->second, -1.0), 1e-6);
  BigFloat below(128);
  mpfr_set_d(below.inner_mut(), -0.3678794411714434, MPFR_RNDN);
  EXPECT_FALSE(lambert_w0_bracket(below.inner(), 128).has_value());
  BigFloat nan_x(64);
  mpfr_set_nan(nan_x.inner_mut());
  EXPECT_FALSE(lambert_w0_bracket(nan_x.inner(), 64).has_value());
  // c·e^c at c = 1.
  ArbBall we = ball_w_exp_w(BigFloat::from_f64(64, 1.0).inner(), 64);
  EXPECT_TRUE(encloses_tightly(we, ref(mpfr_exp, 1.0), ref(mpfr_exp, 1.0), 1e-17));
}

SignExpansion expansion(double v, std::vector<ArbBall> coefficients, double tail, std::int64_t k, double h) {
  return SignExpansion{std::move(coefficients), BigFloat::from_f64(128, h), hf_ball(v, 0.0), hf_ball(tail, 0.0), 0, k};
}

TEST(BallSignAnalysis, FirstTryAndRefusals) {
  auto r = ball_sign_analysis(expansion(1.0, {}, 0.0, 0, 0.75), 128);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->sign, 1);
  EXPECT_EQ(r->step.to_f64(), 0.75);
  EXPECT_EQ(r->step.prec(), 128u);
  SignExpansion holds_zero = expansion(1.0, {}, 0.0, 0, 0.75);
  holds_zero.value = hf_ball(0.5, 1.0);
  EXPECT_FALSE(ball_sign_analysis(holds_zero, 128).has_value());
  EXPECT_FALSE(ball_sign_analysis(expansion(1.0, {}, 0.0, 0, 0.0), 128).has_value());   // step 0
  EXPECT_FALSE(ball_sign_analysis(expansion(1.0, {}, 0.0, -1, 0.5), 128).has_value());  // negative exponent
  // A tail that never drops below v: 240 tries and no result.
  EXPECT_FALSE(ball_sign_analysis(expansion(1.0, {}, 5.0, 0, 1.0), 128).has_value());
}

TEST(BallSignAnalysis, HalvesUntilTheLeadDominates) {
  // A collar: lead 2, tail 1, 1, 1, remainder 1, exponent 4 (degree − zero order):
  // t + t² + t³ + t⁴ < 2 first at t = 1/2.
  SignExpansion collar{{hf_ball(1.0, 0.0), hf_ball(1.0, 0.0), hf_ball(1.0, 0.0)},
                       BigFloat::from_f64(128, 1.0),
                       hf_ball(2.0, 0.0),
                       hf_ball(1.0, 0.0),
                       3,
                       7};
  auto r = ball_sign_analysis(collar, 128);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->sign, 1);
  EXPECT_EQ(r->step.to_f64(), 0.5);
  // A negative lead.
  collar.value = hf_ball(-2.0, 0.0);
  r = ball_sign_analysis(collar, 128);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->sign, 0);
  EXPECT_EQ(r->step.to_f64(), 0.5);
}

TEST(BallSignAnalysis, SignedCoefficientsAreTakenByMagnitude) {
  // 1 − 100t is negative at t = 1: the upper end of the sum (−100) lies below
  // the lead, but its magnitude does not, so the search goes on to t ≤ 1/100.
  auto r = ball_sign_analysis(expansion(1.0, {hf_ball(-100.0, 0.0)}, 0.0, 1, 1.0), 128);
  ASSERT_TRUE(r.has_value());
  EXPECT_LT(r->step.to_f64(), 0.01);
  EXPECT_EQ(r->step.to_f64(), 1.0 / 128);
  // 1 + t − t²/0.01: zero near t = 0.105 although the sum is 0 at t = 0.01·…
  // the signed sum at t = 0.5 is −24.5 (upper end below 1); magnitudes refuse it.
  auto m = ball_sign_analysis(expansion(1.0, {hf_ball(1.0, 0.0), hf_ball(-100.0, 0.0)}, 0.0, 1, 0.5), 128);
  ASSERT_TRUE(m.has_value());
  double t = m->step.to_f64();
  EXPECT_LT(t + 100 * t * t, 1.0);
}

}  // namespace
}  // namespace veltrane
