// verified_integral: argument checks, single-panel and adaptive enclosures
// that contain the true integral, the quotient route, the interval fallback
// at a domain end, the failure report, work limits and cancellation.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>

#include "budget/budget.hpp"
#include "validated/verified_integral.hpp"

namespace veltrane {
namespace verified_integral_test {

using VE = ValidatedError;

// Holds one pool and the variable x made in it. The pool must stay declared before x, because
// members are initialized in declaration order and x is created from the pool.
struct IntegralFixture {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId neg(ExprId e) { return pool.mul({i(-1), e}); }
  // Quotients are written as a product with a power of −1, so sin(x)/x is the product of sin(x)
  // and x^(−1). The quotient cases below depend on that shape.
  ExprId inv(ExprId e) { return pool.pow(e, i(-1)); }
};

// With 4096 subdivisions allowed, the cases below can reach their tolerance before the limit;
// tests of the limit itself lower it afterwards.
BoundOptions integral_opts(std::uint64_t order = 8, double tol = 1e-9, std::uint32_t prec = 128) {
  BoundOptions o;
  o.order = order;
  o.tol = tol;
  o.prec = prec;
  o.max_subdivisions = 4096;
  return o;
}

// Whether the ball's outward ends hold the decimal value v.
::testing::AssertionResult holds(const ArbBall& b, const char* v) {
  // The decimal is read at 256 bits, finer than the 128 bits used by default for the integrals,
  // and compared in MPFR because rounding the ends to doubles could hide a narrow miss. A NaN end
  // makes the comparison false and so counts as a failure.
  BigFloat t(256);
  mpfr_set_str(t.inner_mut(), v, 10, MPFR_RNDN);
  ArbBall w = b.add_rounding_error();
  if (mpfr_lessequal_p(w.lo().inner(), t.inner()) != 0 && mpfr_lessequal_p(t.inner(), w.hi().inner()) != 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << v << " outside [" << b.lo_f64() << ", " << b.hi_f64() << "]";
}

TEST(VerifiedIntegral, ArgumentChecks) {
  IntegralFixture F;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(
      verified_integral(F.x, F.pool, F.x, integral_opts(), 0, inf).error(),
      VE::invalid_request("integration bounds must be finite; infinite-limit improper integrals are not supported"));
  // Reversed limits are refused, not turned into the negated integral.
  EXPECT_EQ(verified_integral(F.x, F.pool, F.x, integral_opts(), 1, 0).error(),
            VE::invalid_request("verified_integral requires a <= b"));
  EXPECT_EQ(verified_integral(F.x, F.pool, F.x, integral_opts(25), 0, 1).error(),
            VE::invalid_request("Taylor order must be in 1..=24"));
  // Equal limits are valid and give an exact zero without any panel being split.
  auto z = verified_integral(F.x, F.pool, F.x, integral_opts(), 2, 2);
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->ball.is_exact() && z->ball.contains(0.0));
  EXPECT_EQ(z->subdivisions, 0u);
  // A function without a Taylor rule is reported as NoRule, which callers can tell apart from a
  // domain failure.
  EXPECT_EQ(verified_integral(F.f("floor", F.x), F.pool, F.x, integral_opts(), 0, 1).error().kind, VE::Kind::NoRule);
}

TEST(VerifiedIntegral, EnclosuresContainTheTrueValue) {
  IntegralFixture F;
  ExprPool& p = F.pool;
  const ExprId x = F.x;
  struct Case {
    const char* what;
    ExprId e;
    double a, b;
    std::uint64_t order;
    double tol;
    const char* value;
  };
  // The two quotients have a zero denominator at x = 0, inside or at the end of the interval,
  // where a plain reciprocal is refused. In the second one numerator and denominator both vanish
  // to second order. asin and sqrt(1 − x²) are finite at x = 1, but their derivatives are not;
  // their integrals are π/2 − 1 and π/4.
  const Case cases[] = {
      {"x² single panel", p.pow(x, F.i(2)), 0, 1, 8, 1e-9, "0.333333333333333333333333333333333333333"},
      {"exp(−x²) order 8", F.f("exp", F.neg(p.pow(x, F.i(2)))), 0, 1, 8, 1e-30,
       "0.74682413281242702539946743613185300535"},
      {"exp(−x²) order 16", F.f("exp", F.neg(p.pow(x, F.i(2)))), 0, 1, 16, 1e-30,
       "0.74682413281242702539946743613185300535"},
      {"sin(x)/x removable at 0", p.mul({F.f("sin", x), F.inv(x)}), -1, 1, 8, 1e-9,
       "1.89216614073436355936087140292866"},
      {"(1 − cos x)/(x·x), second level", p.mul({p.add({F.i(1), F.neg(F.f("cos", x))}), F.inv(p.mul({x, x}))}), 0, 1, 8,
       1e-9, "0.486385376235759800494457917011"},
      {"asin at the end of its domain", F.f("asin", x), 0, 1, 8, 1e-6, "0.570796326794896619231321691639751"},
      {"sqrt(1 − x²) at the end of its domain", F.f("sqrt", p.add({F.i(1), F.neg(p.pow(x, F.i(2)))})), 0, 1, 8, 1e-6,
       "0.785398163397448309615660845819876"},
      {"erf", F.f("erf", x), 0, 2, 8, 1e-12, "1.436788439167195208304593531827026009262"},
      {"atanh", F.f("atanh", x), -0.5, 0.9, 8, 1e-12, "0.3638199012729358265512222921191183651464"},
  };
  for (const Case& c : cases) {
    auto r = verified_integral(c.e, p, x, integral_opts(c.order, c.tol), c.a, c.b);
    ASSERT_TRUE(r) << c.what << ": " << r.error().display();
    EXPECT_TRUE(holds(r->ball, c.value)) << c.what;
    // Containing the value is not enough: the run must also finish without using up its work
    // limit.
    EXPECT_FALSE(r->budget_exhausted) << c.what;
  }
  auto sq = verified_integral(p.pow(x, F.i(2)), p, x, integral_opts(), 0, 1);
  // x² has degree 2, below the order 8, so the model has no truncation error and the first panel
  // already meets the tolerance.
  EXPECT_EQ(sq->subdivisions, 0u);
}

TEST(VerifiedIntegral, PanelPreimageAtTheEdgeOfDoublePrecision) {
  // (x − C)² with C = 1 + 2^−53 on [1, 1 + 2^−52] at 64 bits: the true
  // integral is ((2^−53)³ + (2^−53)³)/3 = 2^−158/3.
  IntegralFixture F;
  ExprPool& p = F.pool;
  // C lies halfway between the neighbouring doubles 1 and 1 + 2^−52, so it is entered as the exact
  // fraction (2^53 + 1)/2^53.
  BigInt num = (BigInt(1) << 53) + 1, den = BigInt(1) << 53;
  ExprId c = p.rational(num, den);
  ExprId e = p.pow(p.add({F.x, F.neg(c)}), F.i(2));
  // The interval is one double spacing wide and its centre is C, which needs 54 bits. A centre
  // rounded to a double would land on an endpoint, half the width away.
  auto r = verified_integral(e, p, F.x, integral_opts(8, 1e-9, 64), 1.0, 1.0 + std::ldexp(1.0, -52));
  ASSERT_TRUE(r);
  BigFloat want(256);
  mpfr_set_ui_2exp(want.inner_mut(), 1, -158, MPFR_RNDN);
  mpfr_div_ui(want.inner_mut(), want.inner(), 3, MPFR_RNDN);
  ArbBall w = r->ball.add_rounding_error();
  EXPECT_LE(mpfr_cmp(w.lo().inner(), want.inner()), 0);
  EXPECT_GE(mpfr_cmp(w.hi().inner(), want.inner()), 0);
}

TEST(VerifiedIntegral, UnboundedIntegrandIsRefusedWithTheReport) {
  IntegralFixture F;
  // The integral itself is finite, equal to 1, but the integrand grows without bound at 0, so no
  // finite enclosure covers the first panel.
  auto r = verified_integral(F.neg(F.f("log", F.x)), F.pool, F.x, integral_opts(), 0, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, VE::Kind::DomainViolation);
  // Searching with rfind from position 0 tests for a prefix, which leaves the printed coordinate
  // after it open.
  EXPECT_EQ(r.error().detail.rfind("no rigorous enclosure of the integrand could be built near the left endpoint x "
                                   "\u2248 ",
                                   0),
            0u)
      << r.error().detail;
  EXPECT_NE(r.error().detail.find("The Taylor-model rule that stopped there was: log of an argument"),
            std::string::npos);
  // Other errors pass the report unchanged.
  const BigFloat z = BigFloat::from_f64(64, 0), o = BigFloat::from_f64(64, 1);
  EXPECT_EQ(enclosure_failure_report(VE::not_finite("integral piece"), z, o, z, o), VE::not_finite("integral piece"));
  // The first pair of numbers is the failing panel and the second the whole interval. [0.25, 0.5]
  // touches neither end of [0, 1], so the report names its midpoint 0.375.
  EXPECT_NE(enclosure_failure_report(VE::domain_violation("d"), BigFloat::from_f64(64, 0.25),
                                     BigFloat::from_f64(64, 0.5), z, o)
                .detail.find("near an interior point x \u2248 0.375."),
            std::string::npos);
}

TEST(VerifiedIntegral, WorkLimitsAcceptWidePanels) {
  IntegralFixture F;
  ExprPool& p = F.pool;
  ExprId e = F.f("exp", F.f("sin", p.mul({F.i(5), F.x})));
  BoundOptions o = integral_opts(4, 1e-12);
  // With no splits allowed, the single wide panel is returned as a valid enclosure and flagged as
  // exhausted instead of failing.
  o.max_subdivisions = 0;
  auto one = verified_integral(e, p, F.x, o, 0, 3);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->subdivisions, 0u);
  EXPECT_TRUE(one->budget_exhausted);
  auto full = verified_integral(e, p, F.x, integral_opts(8, 1e-12), 0, 3);
  ASSERT_TRUE(full);
  EXPECT_LE(full->ball.lo_f64(), full->ball.hi_f64());
  // The coarse ball must enclose the fine one, so more work may only tighten the result.
  EXPECT_LE(one->ball.lo_f64(), full->ball.lo_f64());
  EXPECT_GE(one->ball.hi_f64(), full->ball.hi_f64());
  // A cancellation accepts what it has; an integrand with no enclosure
  // anywhere reports the cancellation, not a domain failure.
  request_cancel();
  auto c = verified_integral(e, p, F.x, integral_opts(8, 1e-12), 0, 3);
  auto d = verified_integral(F.neg(F.f("log", F.x)), p, F.x, integral_opts(), 0, 1);
  // The cancel request stays in force across both calls. It is cleared before the assertions
  // because a failing ASSERT leaves the test at once and would let the request reach later tests.
  clear_cancel();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->budget_exhausted);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, VE::Kind::InvalidRequest);
}

}  // namespace verified_integral_test
}  // namespace veltrane
