#include "integrate/integrate_driver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_rules.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

struct IntegrateDriver : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId base, ExprId e) { return pool.pow(base, e); }
  ExprId fn(const char* name, ExprId arg) { return pool.func(name, {arg}); }
  ExprId lin(std::int32_t k, std::int32_t c) { return pool.add({pool.mul({I(k), x}), I(c)}); }
  bool has_step(const DerivationLog& log, std::string_view tag) {
    for (const auto& s : log.steps)
      if (std::string_view(s.rule) == tag) return true;
    return false;
  }
};

// Every answer is checked by differentiation, and the rule that built it
// is in the log.
TEST_F(IntegrateDriver, AntiderivativesVerifyAndNameTheirRule) {
  struct Case {
    const char* what;
    ExprId f;
    const char* tag;
  };
  const std::vector<Case> cases = {
      {"5", I(5), "int_constant_rule"},
      {"x", x, "int_power_rule"},
      {"x^-1", pw(x, I(-1)), "log_rule"},
      {"(2x+1)^-1", pw(lin(2, 1), I(-1)), "int_linear_inv"},
      {"y (another symbol)", y, "int_constant_rule"},
      {"x^3 + sin x", pool.add({pw(x, I(3)), fn("sin", x)}), "int_sum_rule"},
      {"3 log x", pool.mul({I(3), fn("log", x)}), "int_constant_multiple_rule"},
      {"log x", fn("log", x), "int_log"},
      {"exp(3x+1)", fn("exp", lin(3, 1)), "int_exp_linear"},
      {"x exp x", pool.mul({x, fn("exp", x)}), "int_x_exp"},
      {"3 x exp x", pool.mul({I(3), x, fn("exp", x)}), "int_x_exp"},
      {"x^2 sin(3x+1)", pool.mul({pw(x, I(2)), fn("sin", lin(3, 1))}), "int_poly_trig_ibp"},
      {"x cos x", pool.mul({x, fn("cos", x)}), "int_poly_trig_ibp"},
      {"exp(2x) cos(3x)", pool.mul({fn("exp", lin(2, 0)), fn("cos", lin(3, 0))}), "int_exp_trig_ibp"},
      {"exp(x) sin(x)", pool.mul({fn("exp", x), fn("sin", x)}), "int_exp_trig_ibp"},
      {"sin(x)^-3", pw(fn("sin", x), I(-3)), "int_reciprocal_trig_power"},
      {"cos(2x)^-4", pw(fn("cos", lin(2, 0)), I(-4)), "int_reciprocal_trig_power"},
      {"(sin(x)^2)^-2", pw(pw(fn("sin", x), I(2)), I(-2)), "int_reciprocal_trig_power"},
      {"exp(0*x) kept unsimplified", fn("exp", pool.mul({x, I(0)})), "simplify_integrand"},
      {"sin(x)^8", pw(fn("sin", x), I(8)), "int_trig_linearize"},
      {"sin(x) cos(x)", pool.mul({fn("sin", x), fn("cos", x)}), "int_trig_linearize"},
      {"sin(x)^-2", pw(fn("sin", x), I(-2)), "int_trig_reciprocal_sq"},
      {"atan x", fn("atan", x), "int_inverse_trig_ibp"},
      {"2x cos(x^2)", pool.mul({I(2), x, fn("cos", pw(x, I(2)))}), "u_substitution"},
      {"exp(x)/(1+exp(x))^2", pool.mul({fn("exp", x), pw(pool.add({I(1), fn("exp", x)}), I(-2))}), "u_substitution"},
  };
  for (const auto& c : cases) {
    auto r = integrate(c.f, x, pool);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().display();
    EXPECT_NE(antiderivative_verification(r.value().value, c.f, x, pool), VerificationStatus::NotVerified)
        << c.what << " gave " << display_plain(pool, r.value().value);
    EXPECT_TRUE(has_step(r.value(), c.tag)) << c.what;
  }
}

TEST_F(IntegrateDriver, DeclinesCarryTheRuleText) {
  struct Case {
    const char* what;
    ExprId f;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"x^(1/2)", pw(x, pool.rational_i32(1, 2)),
       "\u222B x^(1/2) \u2014 the algebraic (radical) route is not available yet"},
      {"exp(x^2)", fn("exp", pw(x, I(2))),
       "\u222B exp(non-trivial arg) \u2014 no rule-engine chain rule; later tiers declined too"},
      {"sin x cos(x^2)", pool.mul({fn("sin", x), fn("cos", pw(x, I(2)))}),
       "\u222B " + display_plain(pool, pool.mul({fn("sin", x), fn("cos", pw(x, I(2)))})) +
           " \u2014 irreducible product of var-dependent factors"},
      {"2 piecewise", pool.mul({I(2), pool.piecewise({{pool.gt(x, I(0)), x}}, I(0))}), "unsupported expression node"},
      {"sin(x)^-9", pw(fn("sin", x), I(-9)), "\u222B (expr)^(exp) where base or exp is non-trivial"},
  };
  for (const auto& c : cases) {
    auto r = integrate(c.f, x, pool);
    ASSERT_FALSE(r.ok()) << c.what << " gave " << display_plain(pool, r.value().value);
    EXPECT_EQ(r.error().kind, IntegrateError::Kind::NotImplemented) << c.what;
    EXPECT_EQ(r.error().text, c.text) << c.what;
  }
}

// The rule engine alone has no rule for tan x; the driver finds
// -log(cos x) by substitution in the trigonometric form of tan x.
TEST_F(IntegrateDriver, TanDeclinedByRulesFoundBySubstitution) {
  DerivationLog log{0, {}};
  auto rules = integrate_by_rules(fn("tan", x), x, pool, log);
  ASSERT_FALSE(rules.ok());
  EXPECT_EQ(rules.error().text, "\u222B tan(x)");
  auto r = integrate(fn("tan", x), x, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(has_step(r.value(), "u_substitution"));
  EXPECT_NE(antiderivative_verification(r.value().value, fn("tan", x), x, pool), VerificationStatus::NotVerified);
}

// exp(a·x) = exp(a·x)/a holds only for a ≠ 0: the step says so.
TEST_F(IntegrateDriver, SymbolicSlopeAddsNonZeroCondition) {
  auto r = integrate(fn("exp", pool.mul({a, x})), x, pool);
  ASSERT_TRUE(r.ok());
  bool found = false;
  for (const auto& s : r.value().steps)
    for (const auto& sc : s.side_conditions) found |= sc == SideCondition::non_zero(a);
  EXPECT_TRUE(found);
  auto numeric = integrate(fn("exp", lin(2, 0)), x, pool);
  ASSERT_TRUE(numeric.ok());
  for (const auto& s : numeric.value().steps) EXPECT_TRUE(s.side_conditions.empty()) << s.rule;
}

TEST_F(IntegrateDriver, CancellationStopsBeforeAnyRule) {
  request_cancel();
  auto r = integrate(x, x, pool);
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_budget_text(r.error()));
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
}

// Tabular integration by parts stops above its degree cap instead of
// recursing once per degree.
TEST_F(IntegrateDriver, PolyTrigDegreeCap) {
  auto low = integrate(pool.mul({pw(x, I(20)), fn("sin", x)}), x, pool);
  EXPECT_TRUE(low.ok());
  auto high = integrate(pool.mul({pw(x, I(1000)), fn("sin", x)}), x, pool);
  EXPECT_FALSE(high.ok());
}

}  // namespace
}  // namespace veltrane
