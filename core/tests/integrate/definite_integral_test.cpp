#include "integrate/definite_integral.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "budget/budget.hpp"
#include "integrate/definite_soundness.hpp"
#include "integrate/residue_route.hpp"
#include "validated/verified_integral.hpp"

namespace veltrane {
namespace {

struct DefiniteIntegral : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId bp = pool.symbol("bp", Domain::Positive);
  ExprId pi = pool.pi_symbol();
  ExprId inf = pool.pos_infinity();
  ExprId ninf = pool.mul({pool.integer(-1), pool.pos_infinity()});
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId base, std::int32_t e) { return pool.pow(base, I(e)); }
  ExprId inv(ExprId e) { return pw(e, -1); }
  ExprId fn(const char* name, ExprId arg) { return pool.func(name, {arg}); }
  ExprId minus(ExprId p, ExprId q) { return pool.add({p, pool.mul({I(-1), q})}); }

  std::string refusal(ExprId f, ExprId lo, ExprId hi) {
    const IntegrateResult r = integrate_definite(f, x, lo, hi, pool);
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    EXPECT_EQ(r.error().kind, IntegrateError::Kind::NotImplemented);
    return r.error().text;
  }
};

bool di_test_starts_with(const std::string& text, std::string_view prefix) {
  return std::string_view(text).starts_with(prefix);
}

TEST_F(DefiniteIntegral, FundamentalTheoremValuesAgreeWithVerifiedIntegrals) {
  struct Case {
    const char* what;
    ExprId f;
    double lo, hi;  // the bounds as doubles for the enclosure
    ExprId lo_e, hi_e;
  };
  const Case cases[] = {
      {"x^2 on [0, 1]", pw(x, 2), 0, 1, I(0), I(1)},
      {"reversed bounds give the negative", pw(x, 2), 1, 0, I(1), I(0)},
      {"sin on [0, pi]", fn("sin", x), 0, std::numbers::pi, I(0), pi},
      {"x e^x on [-1, 2]", pool.mul({x, fn("exp", x)}), -1, 2, I(-1), I(2)},
      {"cos on [1/2, 3]", fn("cos", x), 0.5, 3, pool.rational_i32(1, 2), I(3)},
      {"equal bounds", fn("exp", x), 2, 2, I(2), I(2)},
  };
  for (const Case& c : cases) {
    const IntegrateResult r = integrate_definite(c.f, x, c.lo_e, c.hi_e, pool);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text;
    const std::optional<double> v = value_with_pi(r.value().value, pool);
    ASSERT_TRUE(v) << c.what;
    BoundOptions opts;
    const double lo = std::min(c.lo, c.hi);
    const double hi = std::max(c.lo, c.hi);
    const double sign = c.lo <= c.hi ? 1.0 : -1.0;
    if (lo == hi) {
      EXPECT_EQ(*v, 0.0) << c.what;
      continue;
    }
    const Result<Enclosure, ValidatedError> e = verified_integral(c.f, pool, x, opts, lo, hi);
    ASSERT_TRUE(e.ok()) << c.what;
    EXPECT_LE(e.value().ball.lo_f64() - 1e-9, sign * *v) << c.what;
    EXPECT_LE(sign * *v, e.value().ball.hi_f64() + 1e-9) << c.what;
    // The log ends with the difference step and its simplification.
    bool has_step = false;
    for (const DerivationStep& s : r.value().steps)
      has_step |= std::string_view(s.rule) == "fundamental_theorem_of_calculus";
    EXPECT_TRUE(has_step) << c.what;
  }
}

TEST_F(DefiniteIntegral, ImproperValues) {
  // ∫₀^∞ e^(−x) = 1: the value at ∞ is a limit; the enclosure of [0, 40]
  // leaves a tail below 1e-17.
  const IntegrateResult decay = integrate_definite(fn("exp", pool.mul({I(-1), x})), x, I(0), inf, pool);
  ASSERT_TRUE(decay.ok()) << decay.error().text;
  const Result<Enclosure, ValidatedError> e =
      verified_integral(fn("exp", pool.mul({I(-1), x})), pool, x, BoundOptions{}, 0.0, 40.0);
  ASSERT_TRUE(e.ok());
  EXPECT_NEAR(*value_with_pi(decay.value().value, pool), e.value().ball.mid_f64(), 1e-9);

  // ∫₀¹ log x = −1: F = x·log x − x has no value at 0, its limit from the
  // right is 0. The enclosure starts just right of 0 (x·log x − x at 1e-9
  // is below 3e-8 in size).
  const IntegrateResult log_at_zero = integrate_definite(fn("log", x), x, I(0), I(1), pool);
  ASSERT_TRUE(log_at_zero.ok()) << log_at_zero.error().text;
  const Result<Enclosure, ValidatedError> le = verified_integral(fn("log", x), pool, x, BoundOptions{}, 1e-9, 1.0);
  ASSERT_TRUE(le.ok());
  EXPECT_NEAR(*value_with_pi(log_at_zero.value().value, pool), le.value().ball.mid_f64(), 1e-7);

  // Over the real line the residue route answers with one step.
  const IntegrateResult line = integrate_definite(inv(pool.add({pw(x, 2), I(1)})), x, ninf, inf, pool);
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(line.value().steps.size(), 1u);
  EXPECT_STREQ(line.value().steps[0].rule, "residue_theorem");
  EXPECT_NEAR(*value_with_pi(line.value().value, pool), std::numbers::pi, 1e-15);
}

TEST_F(DefiniteIntegral, PolesAreRefused) {
  const std::string pole_inside = refusal(inv(x), I(-1), I(1));
  EXPECT_EQ(pole_inside,
            "improper integral: the integrand has a pole at x = 0, inside the interval of integration [-1, 1]. The "
            "integral does not converge (or converges only as a principal value), so the fundamental-theorem "
            "difference F(b) - F(a) is not its value");
  // A pole at a bound counts.
  EXPECT_TRUE(di_test_starts_with(refusal(inv(x), I(0), I(1)), "improper integral: the integrand has a pole at x = 0"));
  // An irrational pole is reported by its isolating interval.
  EXPECT_TRUE(di_test_starts_with(refusal(inv(minus(pw(x, 2), I(2))), I(0), I(2)),
                                  "improper integral: the integrand has a pole at x = in ["));
  // x² − 2 has the isolating interval [1, 2] around √2: against the bound
  // √2 it is narrowed, so the pole at the bound is found, and one at 3/2
  // keeps it outside.
  const ExprId sqrt2 = pool.pow(I(2), pool.rational_i32(1, 2));
  const std::optional<std::string> at_bound = definite_pole_check(inv(minus(pw(x, 2), I(2))), x, sqrt2, I(2), pool);
  ASSERT_TRUE(at_bound);
  EXPECT_TRUE(di_test_starts_with(*at_bound, "improper integral: the integrand has a pole at x = in [1.41421356237309"))
      << *at_bound;
  EXPECT_EQ(definite_pole_check(inv(minus(pw(x, 2), I(2))), x, pool.rational_i32(3, 2), I(2), pool), std::nullopt);
  // The quotient's root that is not removable is still a pole.
  EXPECT_TRUE(di_test_starts_with(refusal(pool.mul({fn("sin", x), inv(pool.mul({x, minus(x, I(2))}))}), I(0), I(3)),
                                  "improper integral: the integrand has a pole at x = 2,"));
}

TEST_F(DefiniteIntegral, RemovableRootsAndCommonFactorsAreNoPoles) {
  // sin x / x at 0 has the limit 1 (from the right at a bound, from both
  // sides inside).
  EXPECT_EQ(definite_pole_check(pool.mul({fn("sin", x), inv(x)}), x, I(0), inf, pool), std::nullopt);
  EXPECT_EQ(definite_pole_check(pool.mul({fn("sin", x), inv(x)}), x, I(-1), I(1), pool), std::nullopt);
  // (x² − 1)/(x − 1): the common factor is divided out.
  const ExprId f = pool.mul({minus(pw(x, 2), I(1)), inv(minus(x, I(1)))});
  EXPECT_EQ(definite_pole_check(f, x, I(0), I(2), pool), std::nullopt);
}

TEST_F(DefiniteIntegral, ParameterAndBoundDependentPolesAreRefused) {
  // With a parameter, the sampling finds the pole at a = 0.137.
  const std::string param = refusal(inv(minus(x, a)), I(0), I(1));
  EXPECT_TRUE(di_test_starts_with(param, "improper integral: the integrand blows up at x \u2248 0.137")) << param;
  EXPECT_NE(param.find(". This holds at a = 0.137; the answer would be returned for every value of a, so it is "
                       "refused rather than stated without the side condition that keeps the pole outside [0, 1]"),
            std::string::npos)
      << param;

  // ∫₀^b 1/(x − 1): whether the pole lies inside depends on b.
  EXPECT_EQ(refusal(inv(minus(x, I(1))), I(0), b),
            "improper integral: the integrand has a pole at x = 1, and whether it lies inside the interval of "
            "integration [0, b] depends on the bounds. The fundamental-theorem difference F(b) - F(a) would be "
            "returned without the side condition that keeps the pole outside, so it is refused");
  // A positive bound keeps the root −1 outside [0, bp].
  EXPECT_EQ(bound_dependent_pole_check(inv(pool.add({x, I(1)})), x, I(0), bp, pool), std::nullopt);
  EXPECT_NE(bound_dependent_pole_check(inv(minus(x, I(1))), x, I(0), bp, pool), std::nullopt);
  // A parameter in the integrand and the bound: ∫₀^b 1/(x − a) at a = 0.43
  // with b positive.
  const std::optional<std::string> both = bound_dependent_pole_check(inv(minus(x, a)), x, I(0), bp, pool);
  ASSERT_TRUE(both);
  EXPECT_NE(both->find(". This holds at a = 0.43;"), std::string::npos) << *both;
  // Without a real root for any sampled value: nothing.
  EXPECT_EQ(bound_dependent_pole_check(inv(pool.add({pw(x, 2), pw(a, 2)})), x, I(0), b, pool), std::nullopt);
}

TEST_F(DefiniteIntegral, RouteInteractions) {
  // Divergence over the real line: the fundamental theorem is not tried.
  EXPECT_TRUE(di_test_starts_with(refusal(pool.mul({x, inv(pool.add({pw(x, 2), I(1)}))}), ninf, inf),
                                  "divergent integral: \u222B_{-\u221E}^{\u221E} of a rational function converges"));
  // The residue route does not apply and the fundamental theorem fails: a
  // not-implemented refusal carries the residue reason, any other variant
  // is returned as it is.
  const IntegrateResult r = integrate_definite(fn("exp", pool.mul({I(-1), pw(x, 4)})), x, ninf, inf, pool);
  ASSERT_FALSE(r.ok());
  const bool appended = r.error().text.ends_with(
      " (the residue-theorem route did not apply: the integrand is not a rational function of the integration "
      "variable)");
  EXPECT_EQ(appended, r.error().kind == IntegrateError::Kind::NotImplemented) << r.error().text;
  // ∫ 1/x from −2 to −1 with F = log x: F is undefined where the integrand
  // is finite.
  const std::string undefined = refusal(inv(x), I(-2), I(-1));
  EXPECT_TRUE(di_test_starts_with(undefined,
                                  "improper application of the fundamental theorem: the antiderivative log(x) is "
                                  "undefined across [-2, "))
      << undefined;
}

// A budget stop inside the fall-back keeps its marker at the start of the
// text (the residue reason is appended at the end).
TEST_F(DefiniteIntegral, BudgetStopInTheFallBackStaysABudgetStop) {
  const ExprId f = inv(pool.mul({pool.add({pw(x, 4), I(1)}), pool.add({pw(x, 2), I(1)})}));
  BudgetLimits limits;
  limits.wall_clock = std::chrono::nanoseconds(0);
  push_budget(limits);
  const IntegrateResult r = integrate_definite(f, x, ninf, inf, pool);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_budget_text(r.error())) << r.error().text;
  EXPECT_NE(r.error().text.find(" (the residue-theorem route did not apply: "), std::string::npos);
}

TEST_F(DefiniteIntegral, AntiderivativeAtBounds) {
  // At ∞ a divergent antiderivative is refused.
  const Result<ExprId, IntegrateError> grows =
      antiderivative_at_bound(pw(x, 2), x, inf, LimitDirection::TwoSided, pool);
  ASSERT_FALSE(grows.ok());
  EXPECT_TRUE(
      di_test_starts_with(grows.error().text, "improper integral with an infinite bound: lim_{x\u2192\u221E} x^2"))
      << grows.error().text;
  // At a finite bound the value is substituted; a non-finite value falls
  // back to the one-sided limit, and a divergent one is refused.
  const Result<ExprId, IntegrateError> plain = antiderivative_at_bound(pw(x, 2), x, I(3), LimitDirection::Minus, pool);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*value_with_pi(plain.value(), pool), 9.0);
  const Result<ExprId, IntegrateError> pole =
      antiderivative_at_bound(fn("log", x), x, I(0), LimitDirection::Plus, pool);
  ASSERT_FALSE(pole.ok());
  EXPECT_TRUE(di_test_starts_with(pole.error().text, "the antiderivative log(x) is not finite at x = 0"))
      << pole.error().text;
}

TEST(ParameterDiscontinuityScan, JumpsUnderAParameterAreRefused) {
  // F = atan(1/(x − a)) jumps by π at x = a while its derivative
  // −1/((x − a)² + 1) stays bounded.
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId shifted = pool.add({x, pool.mul({pool.integer(-1), a})});
  const ExprId F = pool.func("atan", {pool.pow(shifted, pool.integer(-1))});
  const ExprId f = pool.mul(
      {pool.integer(-1), pool.pow(pool.add({pool.pow(shifted, pool.integer(2)), pool.integer(1)}), pool.integer(-1))});
  const std::optional<std::string> t =
      parameter_discontinuity_scan(F, f, x, pool.integer(0), pool.integer(1), {a}, pool);
  ASSERT_TRUE(t);
  EXPECT_TRUE(std::string_view(*t).starts_with("improper application of the fundamental theorem: the antiderivative "))
      << *t;
  EXPECT_NE(t->find(". This holds at a = 0.137; the answer would be returned for every value of a"), std::string::npos)
      << *t;
  // No parameter: nothing to sample.
  EXPECT_EQ(parameter_discontinuity_scan(F, f, x, pool.integer(0), pool.integer(1), {}, pool), std::nullopt);
}

}  // namespace
}  // namespace veltrane
