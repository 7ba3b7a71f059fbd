#include "integrate/integrate_driver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_rules.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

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
      {"x^(1/2), by the algebraic route", pw(x, pool.rational_i32(1, 2)), "algebraic_genus0_parametrize"},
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

// A call made directly in a SubintegralsCheckedByCaller takes its rational
// answer unchecked and counts it; calls outside the scope, and calls nested
// inside such a call (atan's sub-integral of x/(1 + x²) here), check their
// own. The answers and their steps are the same either way.
TEST_F(IntegrateDriver, SubintegralChecksLeftToTheCallerAreCounted) {
  const ExprId rational = pool.mul({x, pw(pool.add({I(1), pw(x, I(2))}), I(-1))});
  auto checked = integrate(rational, x, pool);
  auto checked_atan = integrate(fn("atan", x), x, pool);
  ASSERT_TRUE(checked.ok() && checked_atan.ok());
  EXPECT_FALSE(subintegral_checked_by_caller());
  const SubintegralsCheckedByCaller scope;
  auto left = integrate(rational, x, pool);
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(scope.unchecked(), 1u);
  EXPECT_EQ(left.value().value, checked.value().value);
  ASSERT_EQ(left.value().steps.size(), checked.value().steps.size());
  EXPECT_STREQ(left.value().steps[0].rule, "rothstein_trager");
  auto atan = integrate(fn("atan", x), x, pool);
  ASSERT_TRUE(atan.ok());
  EXPECT_EQ(atan.value().value, checked_atan.value().value);
  EXPECT_EQ(scope.unchecked(), 1u);
  EXPECT_FALSE(subintegral_checked_by_caller());
}

TEST_F(IntegrateDriver, DeclinesCarryTheRuleText) {
  struct Case {
    const char* what;
    ExprId f;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Degree 600 over genus two: past the square-root Risch ansatz bound.
      {"x^600 (x^5+1)^(1/2)", pool.mul({pw(x, I(600)), pw(pool.add({pw(x, I(5)), I(1)}), pool.rational_i32(1, 2))}),
       "no logarithmic part, but the Risch DE b' + (P'/2P)b = B was not decided \u2014 an unsolved DE is not a proof "
       "that no algebraic primitive exists"},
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

// The logarithmic-derivative rule: c·log(u)ⁿ with c a constant multiple of
// u'/u, answered before the rules and verified.
TEST_F(IntegrateDriver, LogarithmicDerivativeRule) {
  const ExprId L = fn("log", x);
  const ExprId inv_x = pw(x, I(-1));
  struct Case {
    const char* what;
    ExprId f;
    ExprId expected;
  };
  const std::vector<Case> cases = {
      {"1/(x log x)", pool.mul({inv_x, pw(L, I(-1))}), fn("log", L)},
      {"3/(x log(x)^2)", pool.mul({I(3), inv_x, pw(L, I(-2))}), pool.mul({I(-3), pw(L, I(-1))})},
      {"2x/(x^2+1) / log(x^2+1)",
       pool.mul(
           {I(2), x, pw(pool.add({pw(x, I(2)), I(1)}), I(-1)), pw(fn("log", pool.add({pw(x, I(2)), I(1)})), I(-1))}),
       fn("log", fn("log", pool.add({pw(x, I(2)), I(1)})))},
  };
  for (const auto& c : cases) {
    auto r = integrate(c.f, x, pool);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().display();
    ASSERT_FALSE(r.value().steps.empty());
    EXPECT_EQ(std::string_view(r.value().steps[0].rule), "log_derivative_rule") << c.what;
    EXPECT_EQ(r.value().steps[0].before, c.f) << c.what;
    EXPECT_EQ(r.value().value, simplify(c.expected, pool).value)
        << c.what << " gave " << display_plain(pool, r.value().value);
  }
  // One exponential generator, or two logarithms, leave the rule aside.
  for (ExprId f : {pool.mul({x, fn("exp", x)}), pool.mul({fn("log", x), fn("log", lin(1, 1)), inv_x})}) {
    auto r = integrate(f, x, pool);
    if (r.ok()) {
      EXPECT_FALSE(has_step(r.value(), "log_derivative_rule")) << display_plain(pool, f);
    }
  }
}

// A finding of "no elementary antiderivative" is made only when it is
// proven; the special-function route answers first when it can.
TEST_F(IntegrateDriver, NonElementaryFindings) {
  const ExprId b = pool.symbol("b", Domain::Positive);
  const ExprId x2p1 = pool.add({pw(x, I(2)), I(1)});
  struct Case {
    const char* what;
    ExprId f;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"sin(x)/(x^2+1)", pool.mul({fn("sin", x), pw(x2p1, I(-1))}), "sin(x) divided by a polynomial"},
      {"exp(x)/(x+1)", pool.mul({fn("exp", x), pw(lin(1, 1), I(-1))}), "the Risch DE v'(x) + 1\u00B7(1(x))"},
      {"sin(b x)/(x^2+1), b > 0", pool.mul({fn("sin", pool.mul({b, x})), pw(x2p1, I(-1))}), "sin("},
      {"1/(log(x)(x+1))", pool.mul({pw(fn("log", x), I(-1)), pw(lin(1, 1), I(-1))}),
       "1/log(x) is the logarithmic integral li"},
      {"log(x)^-2", pw(fn("log", x), I(-2)), "1/log(x) is the logarithmic integral li"},
  };
  for (const auto& c : cases) {
    auto r = integrate(c.f, x, pool);
    ASSERT_FALSE(r.ok()) << c.what << " gave " << display_plain(pool, r.value().value);
    EXPECT_EQ(r.error().kind, IntegrateError::Kind::NonElementary) << c.what << ": " << r.error().display();
    EXPECT_EQ(r.error().code(), "E-INT-004");
    EXPECT_EQ(r.error().text.rfind(c.prefix, 0), 0u) << c.what << ": " << r.error().text;
  }
  // 1/log(x) is found non-elementary, and li answers it.
  auto li = integrate(pw(fn("log", x), I(-1)), x, pool);
  ASSERT_TRUE(li.ok());
  EXPECT_TRUE(has_step(li.value(), "special_function_integral"));
  EXPECT_EQ(li.value().value, fn("li", x));
}

// Zero or possibly-zero slopes and constant denominators never make a
// finding: they are elementary for some value, or for all.
TEST_F(IntegrateDriver, NoFindingWithoutProof) {
  const std::vector<std::pair<const char*, ExprId>> cases = {
      {"exp(x*0)/x", pool.mul({fn("exp", pool.mul({x, I(0)})), pw(x, I(-1))})},
      {"exp(x)/(x - x + 1)", pool.mul({fn("exp", x), pw(pool.add({x, pool.mul({I(-1), x}), I(1)}), I(-1))})},
      {"sin(a x)/(x^2+1)", pool.mul({fn("sin", pool.mul({a, x})), pw(pool.add({pw(x, I(2)), I(1)}), I(-1))})},
      {"exp(x)/(a x + 1)", pool.mul({fn("exp", x), pw(pool.add({pool.mul({a, x}), I(1)}), I(-1))})},
      {"1/log(a x)^2", pw(fn("log", pool.mul({a, x})), I(-2))},
      {"exp(x) sin(x)/x (two special factors)", pool.mul({fn("exp", x), fn("sin", x), pw(x, I(-1))})},
  };
  for (const auto& [what, f] : cases) {
    auto r = integrate(f, x, pool);
    if (r.ok()) {
      EXPECT_NE(antiderivative_verification(r.value().value, f, x, pool), VerificationStatus::NotVerified) << what;
    } else {
      EXPECT_NE(r.error().kind, IntegrateError::Kind::NonElementary) << what << ": " << r.error().display();
    }
  }
  auto zero_slope = integrate(pool.mul({fn("exp", pool.mul({x, I(0)})), pw(x, I(-1))}), x, pool);
  ASSERT_TRUE(zero_slope.ok());
  EXPECT_EQ(zero_slope.value().value, fn("log", x));
}

// Whatever step the budget runs out at, the answer is the budget text or
// the exponential case's proof, never another route's error.
TEST_F(IntegrateDriver, StepBudgetEndsInTheBudgetText) {
  const ExprId f = fn("exp", pw(x, I(2)));
  bool stopped = false;
  for (std::uint64_t steps = 1; steps <= 40; ++steps) {
    BudgetLimits limits;
    limits.max_steps = steps;
    push_budget(limits);
    auto r = integrate(f, x, pool);
    pop_budget();
    ASSERT_FALSE(r.ok());
    if (is_budget_text(r.error())) {
      stopped = true;
      EXPECT_EQ(r.error().code(), "E-BUDGET-002");
    } else {
      EXPECT_EQ(r.error().code(), "E-INT-004") << steps;
    }
  }
  EXPECT_TRUE(stopped);
}

// A stop of the byte limit that a route met and declined on is gone once
// its bytes are freed (here a charge refused before anything was held),
// but the frame has stopped: a solver's "no solution" after it proves
// nothing, and the routes' declines are the budget's.
TEST_F(IntegrateDriver, AByteStopMetByADecliningRouteEndsInTheBudgetText) {
  const ExprId cases[] = {fn("exp", pw(x, I(2))), pw(x, x)};
  for (ExprId f : cases) {
    const auto unstopped = integrate(f, x, pool);
    ASSERT_FALSE(unstopped.ok());
    EXPECT_FALSE(is_budget_text(unstopped.error())) << unstopped.error().display();
    BudgetLimits limits;
    limits.max_bytes = std::uint64_t{1} << 30;
    push_budget(limits);
    const bool refused = charge_exact_bytes(std::uint64_t{1} << 31).has_value();
    auto r = integrate(f, x, pool);
    pop_budget();
    ASSERT_TRUE(refused);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_budget_text(r.error())) << display_plain(pool, f) << ": " << r.error().display();
  }
}
}  // namespace
}  // namespace veltrane
