// The Taylor rules: their coefficients at the expansion point, their
// remainder bounds, their domain tests and the exact refusal texts.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>

#include "validated/taylor_expr.hpp"
#include "validated/taylor_higher_functions.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {
namespace taylor_rules_test {

// Precision in bits of the models and balls built here. Coefficients are read back as doubles, so
// a tolerance of 1e-30 demands the very same double wherever the expected value is not zero; the
// looser 1e-14 and 1e-15 are for values that come from the double math library.
constexpr std::uint32_t kP = 128;
using VE = ValidatedError;

// The model of x over [lo, hi] at the given order.
TaylorModel var_model(double lo, double hi, std::size_t order) {
  // Doubles convert exactly at 128 bits. The box becomes x = c + r·t with t in [−1, 1], so [1, 3]
  // gives c = 2 and r = 1.
  BigFloat l = BigFloat::from_f64(kP, lo), h = BigFloat::from_f64(kP, hi);
  ArbBall b = ArbBall::from_endpoints_at_prec(l.inner(), h.inner(), kP);
  return TaylorModel::variable(0, b.mid.inner(), b.rad.inner(), 1, order, kP);
}

// The coefficients of f(c + r·t) as a model in t: a_k·r^k for the a_k of the
// expansion in x − c.
double coef(const TaylorModel& m, std::uint32_t k) {
  // A term missing from the map counts as a zero coefficient. Only the midpoint is read, so these
  // checks say nothing about the coefficient's own radius.
  auto it = m.terms.find(Exponents{k});
  return it == m.terms.end() ? 0.0 : it->second.mid_f64();
}

// The tests check this end from both sides: at least the analytic bound, so that the enclosure
// holds, and barely above it, so that it stays tight.
double rem_hi(const TaylorModel& m) { return m.remainder.hi_f64(); }

// Polynomial bound plus remainder encloses the function over the whole box, which is what the
// containment checks compare with known extremes.
ArbBall range_of(const TaylorModel& m) { return ArbBall::add(TaylorModel::poly_bound(m), m.remainder); }

TEST(TaylorAbsRule, SignOfTheBox) {
  auto pos = taylor_abs(var_model(1, 2, 3));
  ASSERT_TRUE(pos);
  EXPECT_DOUBLE_EQ(coef(*pos, 0), 1.5);
  // The centre is −1.5 and the radius 0.5, so negating the model gives 1.5 − 0.5·t.
  auto neg = taylor_abs(var_model(-2, -1, 3));
  ASSERT_TRUE(neg);
  EXPECT_DOUBLE_EQ(coef(*neg, 0), 1.5);
  EXPECT_DOUBLE_EQ(coef(*neg, 1), -0.5);
  const VE straddle = VE::domain_violation("abs over a box whose enclosure straddles zero is not smooth");
  // Merely touching zero, as [0, 1] does, is refused with the same text as having zero inside.
  for (auto [lo, hi] : {std::pair{-1.0, 1.0}, std::pair{0.0, 1.0}}) {
    auto r = taylor_abs(var_model(lo, hi, 3));
    ASSERT_FALSE(r) << lo;
    EXPECT_EQ(r.error(), straddle);
  }
}

TEST(TaylorPowiRule, ExponentsAndLimits) {
  TaylorModel x = var_model(1, 2, 4);
  auto p0 = taylor_powi(x, 0);
  ASSERT_TRUE(p0);
  EXPECT_EQ(p0->terms.size(), 1u);
  EXPECT_EQ(coef(*p0, 0), 1.0);
  auto p1 = taylor_powi(x, 1);
  ASSERT_TRUE(p1);
  EXPECT_EQ(coef(*p1, 0), 1.5);
  EXPECT_EQ(coef(*p1, 1), 0.5);
  // Exponent −1 must agree with the reciprocal rule exactly, coefficient by coefficient, not just
  // within a tolerance.
  auto inv = taylor_powi(x, -1);
  auto rec = taylor_reciprocal(x);
  ASSERT_TRUE(inv && rec);
  for (std::uint32_t k = 0; k <= 4; ++k) EXPECT_EQ(coef(*inv, k), coef(*rec, k));
  // 4294967296 is 2^32, one past the largest accepted magnitude, and the limit holds for both
  // signs. INT64_MIN is tried as well because its magnitude does not fit in a signed 64-bit
  // integer.
  EXPECT_EQ(taylor_powi(x, 4294967296LL).error(),
            VE::no_rule("integer exponent 4294967296 is too large for a Taylor model"));
  EXPECT_EQ(taylor_powi(x, -4294967296LL).error(),
            VE::no_rule("integer exponent -4294967296 is too large for a Taylor model"));
  EXPECT_EQ(taylor_powi(x, INT64_MIN).error(),
            VE::no_rule("integer exponent -9223372036854775808 is too large for a Taylor model"));
  // 2^32 − 1 is still accepted. The box lies inside (0, 1), so its powers shrink instead of
  // growing.
  EXPECT_TRUE(taylor_powi(var_model(0.5, 0.75, 1), 4294967295LL));
}

TEST(TaylorReciprocalRule, CoefficientsRemainderAndRefusals) {
  // Over [1, 3] at order 2 (c = 2, r = 1): 1/2 − t/4 + t²/8, and the
  // remainder bound |x − 2|³ / min|x|⁴ is about 1.
  auto r = taylor_reciprocal(var_model(1, 3, 2));
  ASSERT_TRUE(r);
  EXPECT_NEAR(coef(*r, 0), 0.5, 1e-30);
  EXPECT_NEAR(coef(*r, 1), -0.25, 1e-30);
  EXPECT_NEAR(coef(*r, 2), 0.125, 1e-30);
  EXPECT_GE(rem_hi(*r), 1.0);
  EXPECT_LE(rem_hi(*r), 1.0 + 1e-12);
  EXPECT_EQ(taylor_reciprocal(var_model(-1, 1, 2)).error(),
            VE::domain_violation("reciprocal of an enclosure containing zero"));
  TaylorModel bad = var_model(1, 3, 2);
  bad.remainder = ArbBall::whole_line(kP);
  // The whole line contains zero too, yet the error is the non-finite one: that test has to come
  // before the zero test.
  EXPECT_EQ(taylor_reciprocal(bad).error(), VE::not_finite("reciprocal argument"));
}

TEST(TaylorExpRule, CoefficientsAndRemainder) {
  const std::size_t n = 6;
  auto e = taylor_exp(var_model(-1, 1, n));
  ASSERT_TRUE(e);
  double fact = 1;
  for (std::uint32_t k = 0; k <= n; ++k) {
    // Keeps fact equal to k!. With c = 0 and r = 1 the coefficients of the model are the plain
    // Taylor coefficients 1/k!.
    if (k > 0) fact *= k;
    EXPECT_NEAR(coef(*e, k), 1 / fact, 1e-30) << k;
  }
  // e/(n + 1)! times |x|^(n+1) ≤ 1, plus Horner's rounding.
  const double bound = std::exp(1.0) / 5040.0;
  // 5040 is 7!, which makes the bound about 5.4e-4.
  EXPECT_GE(rem_hi(*e), bound);
  EXPECT_LE(rem_hi(*e), bound * 1.0001);
  TaylorModel bad = var_model(-1, 1, n);
  bad.remainder = ArbBall::whole_line(kP);
  EXPECT_EQ(taylor_exp(bad).error(), VE::not_finite("exp argument"));
}

TEST(TaylorLogRule, CoefficientsAndDomain) {
  auto l = taylor_log(var_model(1, 3, 4));  // c = 2, r = 1
  ASSERT_TRUE(l);
  // log(2 + t) has the coefficients (−1)^(k+1)/(k·2^k) for k ≥ 1, so k = 3 gives 1/(3·8) = 1/24.
  EXPECT_NEAR(coef(*l, 0), std::log(2.0), 1e-15);
  EXPECT_NEAR(coef(*l, 1), 0.5, 1e-30);
  EXPECT_NEAR(coef(*l, 2), -0.125, 1e-30);
  EXPECT_NEAR(coef(*l, 3), 1.0 / 24, 1e-30);
  // The derivative bound at x = 1: 1/((n + 1)·1^(n+1)) times 1^(n+1).
  EXPECT_GE(rem_hi(*l), 0.2);
  EXPECT_LE(rem_hi(*l), 0.2 + 1e-12);
  EXPECT_EQ(taylor_log(var_model(0, 1, 4)).error(),
            VE::domain_violation("log of an argument whose enclosure reaches 0 or below"));
}

TEST(TaylorSqrtRule, CoefficientsAndDomain) {
  auto s = taylor_sqrt(var_model(1, 9, 3));  // c = 5, r = 4
  ASSERT_TRUE(s);
  const double r5 = std::sqrt(5.0);
  EXPECT_NEAR(coef(*s, 0), r5, 1e-14);
  // The derivative at 5 is 1/(2√5) = √5/10, scaled by r = 4. The second coefficient is −1/(8·5√5)
  // = −√5/200, scaled by r² = 16.
  EXPECT_NEAR(coef(*s, 1), r5 / 10 * 4, 1e-14);
  EXPECT_NEAR(coef(*s, 2), -r5 / 200 * 16, 1e-14);
  EXPECT_EQ(taylor_sqrt(var_model(0, 4, 3)).error(),
            VE::domain_violation("sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)"));
  // A rational power reaching 0 fails in the logarithm, not in the square root.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId half = pool.pow(x, pool.rational_i32(1, 2));
  // The box entry lists the lower end, the variable and the upper end, in that order.
  auto r = taylor_range_ball(half, pool, {BoxEntry{BigFloat::from_f64(kP, 0), x, BigFloat::from_f64(kP, 1)}}, 3, kP);
  EXPECT_EQ(r.error(), VE::domain_violation("log of an argument whose enclosure reaches 0 or below"));
}

TEST(TaylorHyperbolicRules, CoshBoundAtTheLargestMagnitude) {
  const std::size_t n = 3;
  auto c = taylor_sinh_cosh(var_model(-2, 1, n), HyperbolicKind::Cosh);  // c = −0.5, r = 1.5
  ASSERT_TRUE(c);
  EXPECT_NEAR(coef(*c, 0), std::cosh(-0.5), 1e-15);
  EXPECT_NEAR(coef(*c, 1), std::sinh(-0.5) * 1.5, 1e-15);
  // cosh(2)/4! · 1.5⁴, not cosh(0.5)/4! · 1.5⁴.
  const double bound = std::cosh(2.0) / 24 * std::pow(1.5, 4);
  // The bound is about 0.794. Using the magnitude at the centre would give about 0.238, which
  // fails this check, so the test tells the two apart.
  EXPECT_GE(rem_hi(*c), bound);
  EXPECT_LE(rem_hi(*c), bound * 1.001);
  auto s = taylor_sinh_cosh(var_model(-2, 1, n), HyperbolicKind::Sinh);
  ASSERT_TRUE(s);
  EXPECT_NEAR(coef(*s, 0), std::sinh(-0.5), 1e-15);
  TaylorModel bad = var_model(-2, 1, n);
  bad.remainder = ArbBall::whole_line(kP);
  EXPECT_EQ(taylor_tanh(bad).error(), VE::not_finite("hyperbolic argument"));
  auto t = taylor_tanh(var_model(-0.5, 0.5, 8));
  ASSERT_TRUE(t);
  // tanh is increasing, so its values at the two ends are the extremes that the enclosure must
  // reach.
  ArbBall rng = range_of(*t);
  EXPECT_LE(rng.lo_f64(), std::tanh(-0.5));
  EXPECT_GE(rng.hi_f64(), std::tanh(0.5));
}

TEST(TaylorTrigRules, SinCosCoefficientsAndRemainder) {
  const std::size_t n = 5;
  auto s = taylor_sin_cos(var_model(-1, 1, n), TrigKind::Sin);
  auto c = taylor_sin_cos(var_model(-1, 1, n), TrigKind::Cos);
  ASSERT_TRUE(s && c);
  const double sin_k[] = {0, 1, 0, -1.0 / 6, 0, 1.0 / 120};
  const double cos_k[] = {1, 0, -0.5, 0, 1.0 / 24, 0};
  for (std::uint32_t k = 0; k <= n; ++k) {
    EXPECT_NEAR(coef(*s, k), sin_k[k], 1e-30) << k;
    EXPECT_NEAR(coef(*c, k), cos_k[k], 1e-30) << k;
  }
  // The sixth derivative is bounded by 1, giving 1/6! = 1/720. A bound using sin(1) ≈ 0.84 instead
  // would fall below this.
  EXPECT_GE(rem_hi(*s), 1.0 / 720);
  EXPECT_LE(rem_hi(*s), 1.0 / 720 * 1.0001);
  TaylorModel bad = var_model(-1, 1, n);
  bad.remainder = ArbBall::whole_line(kP);
  EXPECT_EQ(taylor_sin_cos(bad, TrigKind::Sin).error(), VE::not_finite("trig argument"));
  EXPECT_EQ(taylor_tan(bad).error(), VE::not_finite("trig argument"));
}

// An argument ranging over at least 4 around 3·2^(2^18 − 1): the functions
// bounded by 1 give no terms and the remainder [−1, 1] rather than an
// expansion at a point whose values need π to 2^18 bits.
TEST(TaylorTrigRules, BoundedFunctionsOfFarWideArguments) {
  BigFloat m(kP), r(kP);
  // Both numbers are far outside the range of a double, so they are set directly in MPFR. The
  // radius is huge in absolute terms but only 2^−99/3 of the centre.
  mpfr_set_ui_2exp(m.inner_mut(), 3, (1L << 18) - 1, MPFR_RNDN);
  mpfr_set_ui_2exp(r.inner_mut(), 1, (1L << 18) - 100, MPFR_RNDN);
  const TaylorModel x = TaylorModel::variable(0, m.inner(), r.inner(), 1, 4, kP);
  const std::pair<const char*, TaylorResult> rules[] = {
      {"sin", taylor_sin_cos(x, TrigKind::Sin)}, {"cos", taylor_sin_cos(x, TrigKind::Cos)},
      {"J0", taylor_bessel_j(x, false)},         {"J1", taylor_bessel_j(x, true)},
      {"S", taylor_fresnel(x, FresnelKind::S)},  {"C", taylor_fresnel(x, FresnelKind::C)},
  };
  for (const auto& [name, t] : rules) {
    ASSERT_TRUE(t) << name;
    EXPECT_TRUE(t->terms.empty()) << name;
    EXPECT_EQ(t->remainder.lo_f64(), -1.0) << name;
    EXPECT_EQ(t->remainder.hi_f64(), 1.0) << name;
  }
  // tan over such a range holds a pole.
  EXPECT_EQ(taylor_tan(x).error(), VE::domain_violation("tan: cos enclosure contains zero (pole in the box)"));
}

TEST(TaylorTrigRules, TanPoles) {
  // π/2 ≈ 1.571 lies inside [1, 2].
  EXPECT_EQ(taylor_tan(var_model(1, 2, 6)).error(),
            VE::domain_violation("tan: cos enclosure contains zero (pole in the box)"));
  auto t = taylor_tan(var_model(-1, 1, 10));
  ASSERT_TRUE(t);
  ArbBall rng = range_of(*t);
  EXPECT_LE(rng.lo_f64(), std::tan(-1.0));
  EXPECT_GE(rng.hi_f64(), std::tan(1.0));
}

TEST(TaylorInverseTrigRules, AtanCoefficientsAndBounds) {
  const std::size_t n = 5;
  auto a = taylor_atan(var_model(-1, 1, n));
  ASSERT_TRUE(a);
  const double atan_k[] = {0, 1, 0, -1.0 / 3, 0, 1.0 / 5};
  for (std::uint32_t k = 0; k <= n; ++k) EXPECT_NEAR(coef(*a, k), atan_k[k], 1e-30) << k;
  // L = 0: 1/(n + 1).
  EXPECT_GE(rem_hi(*a), 1.0 / 6);
  // L is the least |x| over the box and the bound is 1/((n + 1)·(1 + L²)^((n+1)/2)); with L = 0
  // the second factor is 1.
  EXPECT_LE(rem_hi(*a), 1.0 / 6 * 1.0001);
  // Over [2, 4] (c = 3, r = 1), L = 2: 1/((n + 1)·5^((n+1)/2)).
  auto b = taylor_atan(var_model(2, 4, n));
  ASSERT_TRUE(b);
  EXPECT_NEAR(coef(*b, 0), std::atan(3.0), 1e-15);
  EXPECT_NEAR(coef(*b, 1), 0.1, 1e-15);
  // L = 2 makes 1 + L² = 5, and 5³ = 125, so the bound is 1/750.
  const double bound = 1.0 / (6 * 125.0);
  EXPECT_GE(rem_hi(*b), bound);
  EXPECT_LE(rem_hi(*b), bound * 1.0001);
}

TEST(TaylorInverseTrigRules, AsinAcos) {
  EXPECT_EQ(taylor_asin(var_model(-1, 1, 4)).error(),
            VE::domain_violation("asin: the enclosure of 1-x\u00B2 reaches 0 or below (|x| \u2265 1)"));
  // acos reports the refusal in the asin wording, so a caller matching on the text sees the same
  // message for both.
  EXPECT_EQ(taylor_acos(var_model(-1, 1, 4)).error(),
            VE::domain_violation("asin: the enclosure of 1-x\u00B2 reaches 0 or below (|x| \u2265 1)"));
  auto s = taylor_asin(var_model(-0.5, 0.5, 8));
  auto c = taylor_acos(var_model(-0.5, 0.5, 8));
  ASSERT_TRUE(s && c);
  ArbBall rs = range_of(*s), rc = range_of(*c);
  EXPECT_LE(rs.lo_f64(), std::asin(-0.5));
  EXPECT_GE(rs.hi_f64(), std::asin(0.5));
  // acos is decreasing, so its least value is at x = 0.5 and its greatest at x = −0.5, the reverse
  // of asin.
  EXPECT_LE(rc.lo_f64(), std::acos(0.5));
  EXPECT_GE(rc.hi_f64(), std::acos(-0.5));
  // acos x = π/2 − asin x: only the constant term involves π, and the others just change sign.
  EXPECT_NEAR(coef(*c, 0), M_PI / 2 - coef(*s, 0), 1e-15);
  EXPECT_NEAR(coef(*c, 1), -coef(*s, 1), 1e-15);
}

}  // namespace taylor_rules_test
}  // namespace veltrane
