/*
 * Runs integrands built as expression trees through the special-function integrator and judges the
 * answers by their properties rather than by fixed text. An accepted answer must differentiate
 * back to the integrand, contain the expected function and have exact or floating constants as
 * stated. Further tests pin the refusals, including one under a cancellation request. The last two
 * move outward to the general integrator and the route that records steps, checking the rule name
 * and side conditions. All expressions of a test live in the fixture's one pool.
 */
#include "integrate/nonelementary_antiderivative.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct SpecialFunctions : ::testing::Test {
  // Must stay declared before x: members are initialized in declaration order, and x is created
  // from the pool.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId fn(const char* name, ExprId arg) { return pool.func(name, {arg}); }
  ExprId lin(std::int32_t k, std::int32_t c) { return pool.add({pool.mul({I(k), x}), I(c)}); }
  ExprId sq(ExprId e) { return pw(e, I(2)); }

  // Depth-first search for a node kind, the root included. Sums, products, calls and powers are
  // descended into; other nodes count as leaves. The tests use it to find Float constants.
  bool holds(ExprId e, NodeKind kind) {
    if (pool.kind(e) == kind) return true;
    const ExprNode& n = pool.get(e);
    if (const auto* a = std::get_if<node::Add>(&n))
      for (ExprId t : a->args)
        if (holds(t, kind)) return true;
    if (const auto* m = std::get_if<node::Mul>(&n))
      for (ExprId t : m->args)
        if (holds(t, kind)) return true;
    if (const auto* f = std::get_if<node::Func>(&n))
      for (ExprId t : f->args)
        if (holds(t, kind)) return true;
    // A power keeps its two children in separate fields instead of an argument list, so both are
    // searched by hand.
    if (const auto* p = std::get_if<node::Pow>(&n)) return holds(p->base, kind) || holds(p->exp, kind);
    return false;
  }
  // Looks for a function by name anywhere in the tree, also inside the arguments of other calls,
  // since the wanted function may sit under a sum or a product.
  bool calls(ExprId e, std::string_view name) {
    const ExprNode& n = pool.get(e);
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if (f->name == name) return true;
      for (ExprId t : f->args)
        if (calls(t, name)) return true;
    }
    if (const auto* a = std::get_if<node::Add>(&n))
      for (ExprId t : a->args)
        if (calls(t, name)) return true;
    if (const auto* m = std::get_if<node::Mul>(&n))
      for (ExprId t : m->args)
        if (calls(t, name)) return true;
    if (const auto* p = std::get_if<node::Pow>(&n)) return calls(p->base, name) || calls(p->exp, name);
    return false;
  }
};

// Each shape's answer differentiates back to the integrand and is written in
// its special function; rational coefficients give exact constants.
TEST_F(SpecialFunctions, ShapesAnswerVerified) {
  // Positive, so that −a·x² has a negative leading coefficient and √a is real; with a sign left
  // open the erf form would not be settled.
  const ExprId a = pool.symbol("a", Domain::Positive);
  const ExprId inv_x = pw(x, I(-1));
  struct Case {
    const char* what;
    ExprId f;
    const char* function;
    bool exact_constants;
  };
  // The named function is the one left after integration by parts, which may differ from the
  // integrand's own kind: ∫cos(x)/x² = −cos(x)/x − Si(x), hence Si in that row. Likewise
  // ∫x²·exp(−x²) = −x·exp(−x²)/2 + (√π/4)·erf(x).
  const std::vector<Case> cases = {
      {"sin(x)/x", pool.mul({fn("sin", x), inv_x}), "Si", true},
      {"sinh(x)/x", pool.mul({fn("sinh", x), inv_x}), "Shi", true},
      {"cosh(x)/x", pool.mul({fn("cosh", x), inv_x}), "Chi", true},
      {"sin(2x)/(3x)", pool.mul({Q(1, 3), fn("sin", lin(2, 0)), inv_x}), "Si", true},
      {"cos(3x+3)/(x+1)", pool.mul({fn("cos", lin(3, 3)), pw(lin(1, 1), I(-1))}), "Ci", true},
      {"exp(2x+1)/x", pool.mul({fn("exp", lin(2, 1)), inv_x}), "Ei", true},
      {"exp(x)/x^2", pool.mul({fn("exp", x), pw(x, I(-2))}), "Ei", true},
      {"cos(x)/x^2", pool.mul({fn("cos", x), pw(x, I(-2))}), "Si", true},
      {"sin(x)/x^3", pool.mul({fn("sin", x), pw(x, I(-3))}), "Si", true},
      {"exp(3x)/x^12", pool.mul({fn("exp", lin(3, 0)), pw(x, I(-12))}), "Ei", true},
      {"1/log(2x+1)", pw(fn("log", lin(2, 1)), I(-1)), "li", true},
      {"exp(-x^2)", fn("exp", pool.mul({I(-1), sq(x)})), "erf", true},
      {"exp(-2x^2+4x)", fn("exp", pool.add({pool.mul({I(-2), sq(x)}), pool.mul({I(4), x})})), "erf", true},
      {"exp(-x^2/3 + 1/2)", fn("exp", pool.add({pool.mul({Q(-1, 3), sq(x)}), Q(1, 2)})), "erf", true},
      {"exp(-sqrt(2) x^2)", fn("exp", pool.mul({I(-1), pw(I(2), Q(1, 2)), sq(x)})), "erf", false},
      {"exp(-a x^2), a > 0", fn("exp", pool.mul({I(-1), a, sq(x)})), "erf", true},
      {"x^2 exp(-x^2)", pool.mul({sq(x), fn("exp", pool.mul({I(-1), sq(x)}))}), "erf", true},
      {"x^6 exp(-2x^2)", pool.mul({pw(x, I(6)), fn("exp", pool.mul({I(-2), sq(x)}))}), "erf", true},
      {"sin(x^2)", fn("sin", sq(x)), "fresnels", true},
      {"sin(-3x^2)", fn("sin", pool.mul({I(-3), sq(x)})), "fresnels", true},
      {"cos(x^2/2)", fn("cos", pool.mul({Q(1, 2), sq(x)})), "fresnelc", true},
      {"log(x)/(x+1)", pool.mul({fn("log", x), pw(lin(1, 1), I(-1))}), "dilog", true},
      {"log(x)/(2x+3)", pool.mul({fn("log", x), pw(lin(2, 3), I(-1))}), "dilog", true},
  };
  for (const auto& c : cases) {
    auto r = special_function_integral(c.f, x, pool);
    // Fatal, because the checks below dereference r.
    ASSERT_TRUE(r.has_value()) << c.what;
    // Any status other than NotVerified passes, so the check does not insist on one particular
    // kind of verification.
    EXPECT_EQ(antiderivative_verification(r->value, c.f, x, pool) == VerificationStatus::NotVerified, false)
        << c.what << " gave " << display_plain(pool, r->value);
    EXPECT_TRUE(calls(r->value, c.function)) << c.what << " gave " << display_plain(pool, r->value);
    // Compared in both directions: the √2 row must contain a Float, so it also fails if its
    // constants become exact.
    EXPECT_EQ(!holds(r->value, NodeKind::Float), c.exact_constants)
        << c.what << " gave " << display_plain(pool, r->value);
  }
}

TEST_F(SpecialFunctions, ExactGaussianConstant) {
  auto r = special_function_integral(fn("exp", pool.mul({I(-1), sq(x)})), x, pool);
  ASSERT_TRUE(r.has_value());
  const ExprId half_sqrt_pi = pool.mul({Q(1, 2), pw(pool.pi_symbol(), Q(1, 2))});
  // The comparison is between expression ids, not numeric values, so the expected √π/2·erf(x) goes
  // through simplify to reach the same form as the answer.
  EXPECT_EQ(r->value, simplify(pool.mul({half_sqrt_pi, fn("erf", x)}), pool).value) << display_plain(pool, r->value);
}

// Shapes that do not fit, and reductions longer than the cap, decline.
TEST_F(SpecialFunctions, Declines) {
  const ExprId g = fn("exp", pool.mul({I(-1), sq(x)}));
  // Some rows are elementary, such as x·exp(−x²) with antiderivative −exp(−x²)/2, and log(x)/x
  // with log(x)²/2. The large powers test the cap: parts lowers the power of x in a Gaussian by 2,
  // so x^66 would take 33 rounds and x^2000000 a million. The exponent −4000000000 does not fit in
  // 32 signed bits, hence integer_i64.
  const std::vector<std::pair<const char*, ExprId>> cases = {
      {"exp(2x+1)/(x+1)", pool.mul({fn("exp", lin(2, 1)), pw(lin(1, 1), I(-1))})},
      {"exp(x^2)", fn("exp", sq(x))},
      {"x exp(-x^2) (odd power)", pool.mul({x, g})},
      {"x^3 exp(-x^2)", pool.mul({pw(x, I(3)), g})},
      {"cos(x^2+1)", fn("cos", pool.add({sq(x), I(1)}))},
      {"log(x)/x", pool.mul({fn("log", x), pw(x, I(-1))})},
      {"log(2x)/(x+1)", pool.mul({fn("log", lin(2, 0)), pw(lin(1, 1), I(-1))})},
      {"sin(x^2)/x", pool.mul({fn("sin", sq(x)), pw(x, I(-1))})},
      {"three factors", pool.mul({fn("sin", x), fn("exp", x), pw(x, I(-1))})},
      {"x^66 exp(-x^2)", pool.mul({pw(x, I(66)), g})},
      {"x^2000000 exp(-x^2)", pool.mul({pw(x, I(2000000)), g})},
      {"sin(x)/x^65", pool.mul({fn("sin", x), pw(x, I(-65))})},
      {"exp(x)/x^4000000000", pool.mul({fn("exp", x), pw(x, pool.integer_i64(-4000000000))})},
  };
  for (const auto& [what, f] : cases) {
    auto r = special_function_integral(f, x, pool);
    // The streamed message is evaluated only when the expectation fails, that is when r holds a
    // value, so the dereference is not reached on an empty result.
    EXPECT_FALSE(r.has_value()) << what << " gave " << display_plain(pool, r->value);
  }
}

TEST_F(SpecialFunctions, CancellationDeclinesAtOnce) {
  request_cancel();
  // sin(x)/x is answered in the shapes test, so a refusal here comes from the pending request. The
  // request is cleared before the check so that it does not carry over into later tests.
  auto r = special_function_integral(pool.mul({fn("sin", x), pw(x, I(-1))}), x, pool);
  clear_cancel();
  EXPECT_FALSE(r.has_value());
}

// The driver reaches the route as a stage of its own, with one step.
TEST_F(SpecialFunctions, DriverStage) {
  const ExprId f = pool.mul({pw(x, I(2)), fn("exp", pool.mul({I(-1), sq(x)}))});
  auto r = integrate(f, x, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  // Fatal, since the lines below index steps[0].
  ASSERT_EQ(r.value().steps.size(), 1u);
  // Wrapping the rule in a string_view compares its characters, not a pointer.
  EXPECT_EQ(std::string_view(r.value().steps[0].rule), "special_function_integral");
  EXPECT_EQ(r.value().steps[0].before, f);
  EXPECT_TRUE(r.value().steps[0].side_conditions.empty());
}

// Ei(a·x) is ∫exp(a·x)/x only for a ≠ 0 (for a = 0 the integrand is 1/x):
// a slope that is not a number is a side condition of the step.
TEST_F(SpecialFunctions, SymbolicSlopeIsASideCondition) {
  // A Real symbol may be zero, unlike the Positive one in the shapes test, so the slope cannot be
  // taken as nonzero without a condition.
  const ExprId a = pool.symbol("a", Domain::Real);
  auto r = special_function_route(pool.mul({fn("exp", pool.mul({a, x})), pw(x, I(-1))}), x, pool);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->steps.size(), 1u);
  const auto& conditions = r->steps[0].side_conditions;
  // Searching the list lets other conditions stand beside a ≠ 0, whereas the numeric slope 2 below
  // must leave the list empty.
  EXPECT_NE(std::find(conditions.begin(), conditions.end(), SideCondition::non_zero(a)), conditions.end());
  auto numeric = special_function_route(pool.mul({fn("exp", lin(2, 0)), pw(x, I(-1))}), x, pool);
  ASSERT_TRUE(numeric.has_value());
  EXPECT_TRUE(numeric->steps[0].side_conditions.empty());
}

}  // namespace
}  // namespace veltrane
