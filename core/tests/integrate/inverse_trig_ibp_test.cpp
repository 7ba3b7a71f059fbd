/*
 * Checks integration by parts for inverse trigonometric functions, through the driver, by direct
 * calls to the rule, and through its helpers for matching, derivatives and termwise integrals.
 * Most answers are judged by differentiating them, since antiderivatives of one function can
 * differ in form and by a constant. The rule keeps a nesting depth outside its arguments, which
 * has to be back at zero after an attempt, whether it answered or declined.
 */
#include "integrate/inverse_trig_ibp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

struct InverseTrigIbp : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId fn(const char* name, ExprId e) { return pool.func(name, {e}); }
  // Rule names are compared by content through string_view, not by pointer.
  bool has_step(const DerivationLog& log, std::string_view tag) {
    for (const auto& s : log.steps)
      if (std::string_view(s.rule) == tag) return true;
    return false;
  }
};

// By parts through the driver; every answer differentiates back.
TEST_F(InverseTrigIbp, ByPartsThroughTheDriver) {
  for (const char* name : {"atan", "asin", "acos", "asinh", "atanh"}) {
    const ExprId f = fn(name, x);
    auto r = integrate(f, x, pool);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().display();
    EXPECT_TRUE(has_step(r.value(), "int_inverse_trig_ibp")) << name;
    EXPECT_NE(antiderivative_verification(r.value().value, f, x, pool), VerificationStatus::NotVerified)
        << name << " gave " << display_plain(pool, r.value().value);
    // A depth left above zero would carry over into later integrations.
    EXPECT_EQ(inverse_trig_ibp_depth(), 0u);
  }
  // atan(x) = x·atan(x) − ∫ x/(1 + x²): the second integral by substitution.
  auto F = rule_inverse_trig_ibp(fn("atan", x), x, pool);
  ASSERT_TRUE(F);
  const auto* sum = std::get_if<node::Add>(&pool.get(*F));
  ASSERT_NE(sum, nullptr) << display_plain(pool, *F);
  // The remaining integral is log(1 + x²)/2, so the answer has two terms: x·atan(x) and that
  // logarithm with its sign.
  EXPECT_EQ(sum->args.size(), 2u);
}

TEST_F(InverseTrigIbp, ShapesOfTheRule) {
  // A bare call counts as power 1, so it shares the form of atan(x)³, which gives 3.
  EXPECT_EQ(inverse_trig_power(fn("asin", x), x, pool), (std::pair<std::string, std::int64_t>{"asin", 1}));
  EXPECT_EQ(inverse_trig_power(pw(fn("atan", x), I(3)), x, pool), (std::pair<std::string, std::int64_t>{"atan", 3}));
  // The argument has to be x itself; even the linear 2·x is not matched.
  EXPECT_FALSE(inverse_trig_power(fn("atan", pool.mul({I(2), x})), x, pool));
  EXPECT_FALSE(inverse_trig_power(pw(fn("atan", x), I(-1)), x, pool));
  EXPECT_FALSE(inverse_trig_power(fn("sin", x), x, pool));
  // Above the twelfth power, with two inverse factors, or with an inverse
  // function in the coefficient, the rule does not apply.
  EXPECT_FALSE(rule_inverse_trig_ibp(pw(fn("atan", x), I(13)), x, pool));
  EXPECT_FALSE(rule_inverse_trig_ibp(pool.mul({fn("atan", x), fn("asin", x)}), x, pool));
  EXPECT_FALSE(rule_inverse_trig_ibp(pool.mul({fn("atan", x), fn("sin", fn("atan", x))}), x, pool));
  EXPECT_EQ(inverse_trig_ibp_depth(), 0u);
}

TEST_F(InverseTrigIbp, DerivativesOfTheSixNames) {
  for (const char* name : {"atan", "asin", "acos", "atanh", "asinh", "acosh"}) {
    auto d = inverse_trig_derivative(name, x, pool);
    ASSERT_TRUE(d) << name;
    // Either check is enough: an exact match of the derivative, or the general check when the two
    // forms differ.
    EXPECT_TRUE(derivative_equals_exactly(fn(name, x), *d, x, pool) ||
                check_antiderivative(fn(name, x), *d, x, pool) != VerificationStatus::NotVerified)
        << name;
  }
  EXPECT_FALSE(inverse_trig_derivative("sin", x, pool));
}

// A coefficient integral that fails ends the attempt without an answer.
TEST_F(InverseTrigIbp, FailedCoefficientIntegralGivesNothing) {
  // By parts starts by integrating the coefficient, and exp(x²) has no elementary antiderivative,
  // so there is nothing to continue with.
  EXPECT_FALSE(ibp_inverse_trig(fn("exp", pw(x, I(2))), "atan", 1, x, pool));
  // One failing term discards the whole sum: x alone would give x²/2, but no partial answer is
  // returned.
  EXPECT_EQ(integrate_termwise(pool.add({x, fn("exp", pw(x, I(2)))}), x, pool), std::nullopt);
  // With both terms integrable the same function answers, here x²/2 + sin(x) up to form and a
  // constant.
  auto sum = integrate_termwise(pool.add({x, fn("cos", x)}), x, pool);
  ASSERT_TRUE(sum);
  EXPECT_NE(check_antiderivative(*sum, pool.add({x, fn("cos", x)}), x, pool), VerificationStatus::NotVerified);
}

}  // namespace
}  // namespace veltrane
