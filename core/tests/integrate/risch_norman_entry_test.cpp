/*
 * Runs integrate_parallel_risch on its own and then as a stage of the integrate driver, over
 * integrands that the fixture builds in one ExprPool. Accepted answers must report Exact and also
 * pass check_antiderivative, while refused ones are compared by the full display text of their
 * error. The cancel flag and the pushed budget live outside the fixture, so the tests that set
 * them undo the change straight after the call under test, before an assertion can return early
 * and leave the stop active.
 */
#include "integrate/risch_norman_entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

// The pool is declared first because the initializers of x and y call into it, and members are
// initialized in declaration order.
struct RischNormanEntry : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId ex(ExprId a) { return pool.func("exp", {a}); }
  ExprId lg(ExprId a) { return pool.func("log", {a}); }
  // exp applied `levels` times to x: nesting depth levels + 1.
  ExprId exp_tower(int levels) {
    ExprId e = x;
    // With levels = 0 the loop does not run and x itself comes back, at depth 1.
    for (int k = 0; k < levels; ++k) e = ex(e);
    return e;
  }
};

// Every answer differentiates back to its integrand, checked independently
// of the route's own gate.
TEST_F(RischNormanEntry, AnswersDifferentiateBack) {
  struct Case {
    const char* what;
    ExprId f;
  };
  // The answer may need a logarithm that the integrand lacks: 1/(1+e^x) integrates to x -
  // log(1+e^x). x^64 sits on the largest exponent magnitude the ring converts.
  const std::vector<Case> cases = {
      {"exp x", ex(x)},
      {"x^3 log^2 x", pool.mul({pw(x, 3), pw(lg(x), 2)})},
      {"x^50 e^x", pool.mul({pw(x, 50), ex(x)})},
      {"x^64 e^x", pool.mul({pw(x, 64), ex(x)})},
      {"x exp(x^2)", pool.mul({x, ex(pw(x, 2))})},
      {"log x", lg(x)},
      {"1/x", pw(x, -1)},
      {"1/(x log x)", pw(pool.mul({x, lg(x)}), -1)},
      {"exp(2x) + exp(x/2)", pool.add({ex(pool.mul({I(2), x})), ex(pool.mul({Q(1, 2), x}))})},
      {"x e^-x", pool.mul({x, ex(pool.mul({I(-1), x}))})},
      {"2x/(x^2+1)", pool.mul({I(2), x, pw(pool.add({pw(x, 2), I(1)}), -1)})},
      {"1/(1+e^x)", pw(pool.add({I(1), ex(x)}), -1)},
      {"x^x (1 + log x)", pool.mul({ex(pool.mul({x, lg(x)})), pool.add({I(1), lg(x)})})},
      {"log(x+1) + e^x log x + e^x/x",
       pool.add({lg(pool.add({x, I(1)})), pool.mul({ex(x), lg(x)}), pool.mul({ex(x), pw(x, -1)})})},
  };
  for (const Case& c : cases) {
    RischNormanAnswer a = integrate_parallel_risch(c.f, x, pool);
    ASSERT_TRUE(a.ok()) << c.what << ": " << a.error().display();
    EXPECT_EQ(a->verification, RischNormanVerification::Exact) << c.what;
    // Both an exact and a numeric verdict are accepted here, because the independent check may
    // settle by sampling what the route itself has proved.
    EXPECT_NE(check_antiderivative(a->antiderivative, c.f, x, pool), VerificationStatus::NotVerified)
        << c.what << ": " << display_plain(pool, a->antiderivative);
  }
  // x - x is passed in as a sum, so the route has to recognize a zero integrand. The expected
  // answer is the integer 0 itself, not just some constant.
  RischNormanAnswer zero = integrate_parallel_risch(pool.add({x, pool.mul({I(-1), x})}), x, pool);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->antiderivative, I(0));
  EXPECT_EQ(zero->verification, RischNormanVerification::Exact);
}

TEST_F(RischNormanEntry, Declines) {
  struct Case {
    const char* what;
    ExprId f;
    ExprId var;
    const char* text;
  };
  // 1/(x^2+1) shows why the text denies a non-elementarity result: its antiderivative arctan x is
  // elementary but cannot be written with the ring's exp and log over the rationals. The two tower
  // cases straddle the depth limit, exp_tower(256) having depth 257 and exp_tower(255) depth 256.
  const std::vector<Case> cases = {
      {"exp(x^2)", ex(pw(x, 2)), x,
       "the Risch\u2013Norman ansatz did not close (this is not a non-elementarity result)"},
      {"1/(x^2+1)", pw(pool.add({pw(x, 2), I(1)}), -1), x,
       "the Risch\u2013Norman ansatz did not close (this is not a non-elementarity result)"},
      {"sin x", pool.func("sin", {x}), x, "integrand is outside the exp/log ring: `sin` is outside the exp/log ring"},
      {"x y", pool.mul({x, y}), x,
       "integrand is outside the exp/log ring: free symbol `y` is outside the exp/log ring"},
      {"depth 257", exp_tower(256), x, "expression nesting depth exceeded the size cap"},
      // Depth 256 passes the gate and stops at the ring's atom count.
      {"depth 256", exp_tower(255), x, "exponential atom count exceeded the size cap"},
      {"a Piecewise in x", pool.piecewise({{pool.lt(x, I(0)), x}}, I(1)), x,
       "integrand is outside the exp/log ring: unsupported expression node"},
      {"a constant Piecewise", pool.mul({x, pool.piecewise({{pool.lt(y, I(0)), I(2)}}, I(1))}), x,
       "integrand is outside the exp/log ring: non-algebraic node is outside the exp/log ring"},
      {"the variable is not a symbol", ex(x), ex(x),
       "integrand is outside the exp/log ring: the variable of integration is not a symbol"},
  };
  for (const Case& c : cases) {
    RischNormanAnswer a = integrate_parallel_risch(c.f, c.var, pool);
    ASSERT_FALSE(a.ok()) << c.what << ": " << display_plain(pool, a->antiderivative);
    EXPECT_EQ(a.error().display(), c.text) << c.what;
  }
}

TEST_F(RischNormanEntry, ExpressionDepth) {
  EXPECT_EQ(expression_depth(x, pool), 1u);
  EXPECT_EQ(expression_depth(exp_tower(255), pool), 256u);
  // A shared subexpression: each level reuses the one below twice.
  ExprId e = x;
  // One round puts exp or a sum around e and a product around that, adding 2 to the depth: 1 +
  // 200·2 = 401. Written out as a tree the expression doubles each round, so the count finishes
  // only if shared nodes are visited once.
  for (int k = 0; k < 200; ++k) e = pool.mul({ex(e), pool.add({e, I(1)})});
  EXPECT_EQ(expression_depth(e, pool), 401u);
  // The branch exp_tower(5) has depth 6 on its own, yet the result is 1: a Piecewise counts as a
  // leaf and is not descended into.
  EXPECT_EQ(expression_depth(pool.piecewise({{pool.lt(x, I(0)), exp_tower(5)}}, I(1)), pool), 1u);
}

// integrate runs the route as a stage and logs it; a decline of the route
// leaves the driver's own outcome. exp(x + 1)·exp(exp(x)) is left undecided
// by the exponential Risch case first (exp(x + 1) is not in ℚ(x)(eˣ) as
// written).
TEST_F(RischNormanEntry, DriverStage) {
  const ExprId f = pool.mul({ex(pool.add({x, I(1)})), ex(ex(x))});
  IntegrateResult r = integrate(f, x, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_FALSE(r->steps.empty());
  // The route's step has to be the first one logged, and its before and after must be the whole
  // integrand and the final value.
  EXPECT_STREQ(r->steps.front().rule, "risch_norman");
  EXPECT_EQ(r->steps.front().before, f);
  EXPECT_EQ(r->steps.front().after, r->value);
  EXPECT_NE(check_antiderivative(r->value, f, x, pool), VerificationStatus::NotVerified);

  // For exp(x^2) the route only reports that its ansatz did not close; the stronger NonElementary
  // verdict has to come from the rest of the driver.
  IntegrateResult declined = integrate(ex(pw(x, 2)), x, pool);
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error().kind, IntegrateError::Kind::NonElementary);

  // Cancelled: the route declines and the driver reports the stop.
  request_cancel();
  IntegrateResult stopped = integrate(f, x, pool);
  clear_cancel();
  ASSERT_FALSE(stopped.ok());
  // The stop must come out as a budget error with its own code, not as a statement about the
  // integrand.
  EXPECT_TRUE(is_budget_text(stopped.error()));
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
}

// A cut-short attempt declines with the stop itself, whichever step it made
// fail; the same attempt unstopped answers.
TEST_F(RischNormanEntry, AStoppedAttemptDeclinesWithTheStop) {
  const ExprId f = pool.mul({ex(x), pw(x, 3)});
  request_cancel();
  RischNormanAnswer cancelled = integrate_parallel_risch(f, x, pool);
  clear_cancel();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind, RischNormanError::Kind::Stopped);
  EXPECT_EQ(cancelled.error().budget, BudgetExceeded::cancelled());
  EXPECT_EQ(cancelled.error().display(), BudgetExceeded::cancelled().display());
  // The limit of 0 is the step count, as the Steps kind expected below confirms; the limits left
  // empty do not apply.
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  RischNormanAnswer out_of_steps = integrate_parallel_risch(f, x, pool);
  pop_budget();
  ASSERT_FALSE(out_of_steps.ok());
  EXPECT_EQ(out_of_steps.error().budget.kind, BudgetExceeded::Kind::Steps);
  // The same integrand succeeds once the flag is cleared and the budget popped, so neither stop
  // leaves anything behind.
  EXPECT_TRUE(integrate_parallel_risch(f, x, pool).ok());
}

}  // namespace
}  // namespace veltrane
