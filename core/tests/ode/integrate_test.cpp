/*
 * Integrates small ODE systems with fixed-step RK4 and adaptive RK45 and checks end values,
 * recorded times, error codes and reasons for stopping. The fixture owns the expression pool in
 * which the systems are built, and the integrators and the right-hand-side evaluator read the
 * expressions from that same pool. Comparisons are exact where step times or the order of
 * floating-point operations are part of the contract, and use a tolerance where accuracy is the
 * point. Budget frames and the cancel request live outside the integrators' arguments, so the test
 * that sets them has to undo them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "ode/ode.hpp"

namespace veltrane {
namespace {

// Ordered comparisons with NaN are false, so a check written as t0 >= t1 would let a NaN bound
// through; the interval check has to fail unless t0 < t1 holds.
constexpr double kOdeNaN = std::numeric_limits<double>::quiet_NaN();

struct OdeIntegrate : ::testing::Test {
  // Must stay the first member: members initialise in declaration order, and the symbols below are
  // created from it.
  ExprPool pool;
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);

  ExprId neg(ExprId e) { return pool.mul({pool.integer(-1), e}); }
  // The value is taken without a check, so the two lists must have the same length; ODE::make
  // returns an error otherwise.
  ODE make(std::vector<ExprId> states, std::vector<ExprId> rhs) {
    return ODE::make(std::move(states), std::move(rhs), t, pool).value();
  }
  ODE growth() { return make({y}, {y}); }
  // Differences are built as sums with a factor of -1. At (1, 1, 1) the right-hand sides are 10·(1
  // − 1) = 0, 1·(28 − 1) − 1 = 26 and 1 − 8/3 = −5/3.
  ODE lorenz() {
    return make({x, y, z}, {pool.mul({pool.integer(10), pool.add({y, neg(x)})}),
                            pool.add({pool.mul({x, pool.add({pool.integer(28), neg(z)})}), neg(y)}),
                            pool.add({pool.mul({x, y}), neg(pool.mul({pool.rational_i32(8, 3), z}))})});
  }
};

// The returned reference points into the argument, so the failed result must outlive its use.
// EXPECT_TRUE does not stop the test: with another alternative held, std::get then throws.
const OdeError& ode_error(const OdeIntegrateError& e) {
  EXPECT_TRUE(std::holds_alternative<OdeError>(e));
  return std::get<OdeError>(e);
}

TEST_F(OdeIntegrate, BothMethodsReachE) {
  // y' = y with y(0) = 1 has the solution e^t, so the value at t = 1 is e. RK4 with h = 0.001 has
  // a global error of order h^4 = 1e-12, far inside the tolerance.
  const double y0[] = {1.0};
  auto rk4 = ode_integrate_rk4(growth(), y0, 0.0, 1.0, {0.001, 1000000}, pool);
  ASSERT_TRUE(rk4.ok());
  EXPECT_NEAR(rk4->state(rk4->size() - 1)[0], std::exp(1.0), 1e-6);
  EXPECT_EQ(rk4->t.front(), 0.0);
  EXPECT_EQ(rk4->state(0)[0], 1.0);

  Rk45Options o;
  o.rtol = 1e-9;
  o.atol = 1e-12;
  auto rk45 = ode_integrate_rk45(growth(), y0, 0.0, 1.0, o, pool);
  ASSERT_TRUE(rk45.ok());
  EXPECT_NEAR(rk45->state(rk45->size() - 1)[0], std::exp(1.0), 1e-8);
  // Compared exactly: the last step has to end on the given end time itself, not on a sum that
  // lands near it.
  EXPECT_EQ(rk45->t.back(), 1.0);
}

TEST_F(OdeIntegrate, FixedStepTimesAreSumsOfSteps) {
  const double y0[] = {1.0};
  // Three full steps reach 0.8999999999999999; a fourth of 0.3 would overshoot, so it is cut short
  // to end at 1.0.
  auto coarse = ode_integrate_rk4(growth(), y0, 0.0, 1.0, {0.3, 100}, pool);
  ASSERT_TRUE(coarse.ok());
  EXPECT_EQ(coarse->t, (std::vector<double>{0.0, 0.3, 0.6, 0.8999999999999999, 1.0}));

  // Ten additions of 0.1 give 0.9999999999999999: an eleventh step is needed.
  auto tenth = ode_integrate_rk4(growth(), y0, 0.0, 1.0, {0.1, 100}, pool);
  ASSERT_TRUE(tenth.ok());
  // Eleven steps plus the start make 12 points. Times computed as k·h would give 10·0.1 = 1.0 and
  // stop one point earlier, so this fails if the running sum is replaced by a product.
  ASSERT_EQ(tenth->size(), 12u);
  EXPECT_EQ(tenth->t[10], 0.9999999999999999);
  EXPECT_EQ(tenth->t[11], 1.0);

  // A limit of 10 is one step short of the eleven needed, and a limit of 0 permits no step at all;
  // both must give an error rather than a shortened trajectory.
  for (std::uint64_t max_steps : {std::uint64_t{10}, std::uint64_t{0}}) {
    auto r = ode_integrate_rk4(growth(), y0, 0.0, 1.0, {0.1, max_steps}, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(ode_error(r.error()).code(), "E-ODE-022");
  }
  // A step that does not advance ends in the step limit as well.
  for (double h : {0.0, -0.5}) {
    auto r = ode_integrate_rk4(growth(), y0, 0.0, 1.0, {h, 50}, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(ode_error(r.error()).code(), "E-ODE-022");
  }
}

TEST_F(OdeIntegrate, InputChecksComeFirstAndInOrder) {
  const ODE none = make({}, {});
  const ODE two = make({x, y}, {y, x});
  const double one[] = {1.0};
  struct Case {
    const char* what;
    const ODE* ode;
    std::span<const double> y0;
    double t0, t1;
    const char* code;
    std::string text;
  };
  // Held in a variable because the cases store pointers; the address of a temporary would dangle.
  const ODE g = growth();
  // The first row also has a reversed interval, 1.0 to 0.0, so it passes only if the check for
  // states runs before the check of the interval.
  const Case cases[] = {
      {"no states", &none, {}, 1.0, 0.0, "E-ODE-020", "ODE system has no state variables"},
      {"y0 too short", &two, one, 0.0, 1.0, "E-ODE-025",
       "initial condition vector has length 1 but ODE has 2 state variables"},
      {"empty interval", &g, one, 1.0, 1.0, "E-ODE-026", "t_start must be strictly less than t_end"},
      {"NaN start", &g, one, kOdeNaN, 1.0, "E-ODE-026", "t_start must be strictly less than t_end"},
      {"NaN end", &g, one, 0.0, kOdeNaN, "E-ODE-026", "t_start must be strictly less than t_end"},
  };
  for (const Case& c : cases) {
    auto a = ode_integrate_rk4(*c.ode, c.y0, c.t0, c.t1, {}, pool);
    auto b = ode_integrate_rk45(*c.ode, c.y0, c.t0, c.t1, {}, pool);
    ASSERT_FALSE(a.ok()) << c.what;
    ASSERT_FALSE(b.ok()) << c.what;
    EXPECT_EQ(ode_error(a.error()).code(), c.code) << c.what;
    EXPECT_EQ(ode_error(a.error()).display(), c.text) << c.what;
    // Compares the whole error, so the two integrators must agree in its details and not just in
    // the code.
    EXPECT_EQ(ode_error(b.error()), ode_error(a.error())) << c.what;
  }
  const OdeError no_states{OdeError::Kind::NoStateVariables, {}, {}, 0, 0};
  EXPECT_FALSE(no_states.remediation().has_value());
}

TEST_F(OdeIntegrate, FieldFailuresNameTheirCause) {
  const ExprId k = pool.symbol("k", Domain::Real);
  // The expected message shows the entire right-hand side k·y, not just the symbol k that could
  // not be resolved.
  const ExprId unknown_rhs = pool.mul({k, y});
  // 1/(t − 1). With h = 0.5 the times are exact in binary: the second step starts at 0.5 and its
  // last stage is evaluated at exactly 1, giving 0^-1 = inf. Steps of 0.1 would reach
  // 0.9999999999999999 and miss the pole.
  const ExprId pole = pool.pow(pool.add({t, pool.integer(-1)}), pool.integer(-1));
  struct Case {
    const char* what;
    ExprId rhs;
    double h;
    const char* code;
    std::string text;
  };
  const Case cases[] = {
      {"a parameter", unknown_rhs, 0.1, "E-ODE-024",
       "unknown symbol in vector field (not t or a state var): " + display_plain(pool, unknown_rhs)},
      {"a function outside the table", pool.func("gamma", {y}), 0.1, "E-ODE-024",
       "unknown symbol in vector field (not t or a state var): gamma(y)"},
      {"pi", pool.symbol("pi", Domain::Real), 0.1, "E-ODE-024",
       "unknown symbol in vector field (not t or a state var): pi"},
      {"a piecewise", pool.piecewise({{pool.lt(y, pool.integer(0)), y}}, t), 0.1, "E-ODE-024", ""},
      {"a pole at t = 1 (k4 of the second step)", pole, 0.5, "E-ODE-023",
       "vector field produced a non-finite value: f(1) = inf"},
  };
  const double y0[] = {1.0};
  for (const Case& c : cases) {
    auto r = ode_integrate_rk4(make({y}, {c.rhs}), y0, 0.0, 2.0, {c.h, 100}, pool);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(ode_error(r.error()).code(), c.code) << c.what;
    // An empty text means that just the error code is checked, as for the piecewise row.
    if (!c.text.empty()) {
      EXPECT_EQ(ode_error(r.error()).display(), c.text) << c.what;
    }
  }
  // The failing right-hand side is the first one in order.
  auto r = ode_rhs_eval(make({x, y}, {x, unknown_rhs}), 0.0, std::vector<double>{1.0, 2.0}, pool);
  ASSERT_FALSE(r.ok());
  // The first right-hand side, x, evaluates without trouble, so the error has to carry the text of
  // the second.
  EXPECT_EQ(r.error().name, display_plain(pool, unknown_rhs));
}

TEST_F(OdeIntegrate, EvaluatorValues) {
  const ExprId sign_x = pool.func("sign", {x});
  struct Case {
    const char* what;
    ExprId rhs;
    double at;
    double want;
  };
  // Doubles between 2^54 and 2^55 are 4 apart, so 2^54 + 3 lies between 2^54 and 2^54 + 4.
  // Rounding to nearest gives the upper one; truncation would give 2^54 and fail the row.
  const double big = 18014398509481988.0;  // 2^54 + 4, the double nearest 2^54 + 3
  const Case cases[] = {
      {"sign(+0)", sign_x, 0.0, 0.0},
      {"sign(-0)", sign_x, -0.0, 0.0},
      {"sign(-2)", sign_x, -2.0, -1.0},
      {"signum(3)", pool.func("signum", {x}), 3.0, 1.0},
      {"an integer rounds to nearest", pool.intern(node::Integer{BigInt("18014398509481987")}), 0.0, big},
      {"a rational rounds once", pool.rational_i32(1, 3), 0.0, 1.0 / 3.0},
      {"atan2", pool.func("atan2", {x, pool.integer(1)}), 1.0, std::atan2(1.0, 1.0)},
      {"log and ln", pool.add({pool.func("log", {x}), pool.func("ln", {x})}), std::exp(1.0), 2.0},
      {"power", pool.pow(x, pool.rational_i32(1, 2)), 2.0, std::pow(2.0, 0.5)},
  };
  for (const Case& c : cases) {
    auto r = ode_rhs_eval(make({x}, {c.rhs}), 0.0, std::vector<double>{c.at}, pool);
    ASSERT_TRUE(r.ok()) << c.what;
    // Exact equality is intended, but it treats -0.0 and 0.0 as equal, so the zero rows leave the
    // sign of the zero open.
    EXPECT_EQ(r.value()[0], c.want) << c.what;
  }
  // A NaN state is not read as rest: sign(NaN) is NaN, a non-finite value.
  auto nan = ode_rhs_eval(make({x}, {sign_x}), 0.0, std::vector<double>{kOdeNaN}, pool);
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().display(), "vector field produced a non-finite value: f(0) = NaN");
  // atan2 needs exactly two arguments.
  auto three = ode_rhs_eval(make({x}, {pool.func("atan2", {x, x, x})}), 0.0, std::vector<double>{1.0}, pool);
  EXPECT_FALSE(three.ok());

  // Only x has a value here. The product x·x gives 4, while x·y needs the missing y, and the
  // evaluator reports that as nullopt instead of substituting a number.
  RhsValues values;
  values[x] = 2.0;
  EXPECT_EQ(eval_rhs_f64(pool.mul({x, x}), values, pool), 4.0);
  EXPECT_EQ(eval_rhs_f64(pool.mul({x, y}), values, pool), std::nullopt);
}

TEST_F(OdeIntegrate, SharedSubexpressionsEvaluateOnce) {
  // e_{k+1} = sin(e_k * e_k) at depth 40: a tree of 2^40 leaves, a DAG of
  // two nodes per level.
  ExprId e = x;
  // Repeats the same multiplications and sines in the same order as the expression, which is what
  // lets the final comparison be exact.
  double want = 0.75;
  for (int k = 0; k < 40; ++k) {
    e = pool.func("sin", {pool.mul({e, e})});
    want = std::sin(want * want);
  }
  auto r = ode_rhs_eval(make({x}, {e}), 0.0, std::vector<double>{0.75}, pool);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()[0], want);
}

TEST_F(OdeIntegrate, AdaptiveStepControl) {
  const double y0[] = {1.0};
  // An interval shorter than h_min collapses before any evaluation (the
  // right-hand side here cannot be evaluated at all).
  Rk45Options o;
  o.h_min = 0.5;
  o.h_max = 1.0;
  const ODE unknown = make({y}, {pool.symbol("k", Domain::Real)});
  auto short_interval = ode_integrate_rk45(unknown, y0, 0.0, 0.25, o, pool);
  ASSERT_FALSE(short_interval.ok());
  // The right-hand side holds an unknown symbol, which would give E-ODE-024 if it were evaluated.
  // Getting E-ODE-021 shows that the step check came first.
  EXPECT_EQ(ode_error(short_interval.error()).code(), "E-ODE-021");

  // atol = 0 on a component that stays 0: the zero scale adds nothing.
  Rk45Options exact;
  exact.atol = 0.0;
  const double start[] = {0.0, 1.0};
  // For x both the error and its scale are 0, and a plain quotient would be 0/0 = NaN and spoil
  // the error norm for y as well.
  auto still = ode_integrate_rk45(make({x, y}, {pool.integer(0), neg(y)}), start, 0.0, 1.0, exact, pool);
  ASSERT_TRUE(still.ok());
  EXPECT_EQ(still->state(still->size() - 1)[0], 0.0);
  EXPECT_NEAR(still->state(still->size() - 1)[1], std::exp(-1.0), 1e-6);

  // A zero-scale component with a non-zero error makes the norm infinite:
  // the step shrinks to h_min, where the tolerance still fails, so the
  // integration stops there.
  Rk45Options tiny;
  tiny.atol = 0.0;
  tiny.rtol = 0.0;
  tiny.h_init = 1.0;
  tiny.h_min = 0.2;
  const double zero[] = {0.0};
  // With both tolerances 0 the scale is 0 whatever y is. t^4 is chosen because both formulas of an
  // embedded 4(5) pair integrate powers up to t^3 exactly, which would leave no error to estimate.
  auto forced = ode_integrate_rk45(make({y}, {pool.pow(t, pool.integer(4))}), zero, 0.0, 1.0, tiny, pool);
  ASSERT_FALSE(forced.ok());
  EXPECT_EQ(ode_error(forced.error()).code(), "E-ODE-021");

  // Only accepted steps count against max_steps.
  Rk45Options few;
  few.max_steps = 3;
  auto limited = ode_integrate_rk45(lorenz(), std::vector<double>{1.0, 1.0, 1.0}, 0.0, 100.0, few, pool);
  ASSERT_FALSE(limited.ok());
  EXPECT_EQ(ode_error(limited.error()).code(), "E-ODE-022");
}

TEST_F(OdeIntegrate, LorenzStepCount) {
  // The chaotic Lorenz system over [0, 100]: the accepted-step count of this
  // step control, every step recorded.
  Rk45Options o;
  o.rtol = 1e-6;
  o.atol = 1e-9;
  auto r = ode_integrate_rk45(lorenz(), std::vector<double>{1.0, 1.0, 1.0}, 0.0, 100.0, o, pool);
  ASSERT_TRUE(r.ok());
  // An exact count on a chaotic system: rounding differences grow along the trajectory, so even a
  // reordering of floating-point operations in the stepper can change it.
  EXPECT_EQ(r->size(), 4375u);
  // The states lie in one flat vector, three values per recorded time, here 3·4375 = 13125.
  EXPECT_EQ(r->y.size(), 3 * r->size());
  EXPECT_EQ(r->t.back(), 100.0);
}

TEST_F(OdeIntegrate, BudgetAndCancellationStopBothMethods) {
  const double y0[] = {1.0};
  BudgetLimits limits;
  limits.max_steps = 1;
  push_budget(limits);
  // Reaching 1.0 takes about 100000 steps, well under the integrator's own limit of 1000000, so
  // the budget frame is what stops the run.
  auto a = ode_integrate_rk4(growth(), y0, 0.0, 1.0, {1e-5, 1000000}, pool);
  // Popped before the assertions, because a failing ASSERT returns from the test and would leave
  // the frame in force for later ones. The cancel request below is cleared early for the same
  // reason.
  pop_budget();
  ASSERT_FALSE(a.ok());
  ASSERT_TRUE(std::holds_alternative<BudgetExceeded>(a.error()));
  EXPECT_EQ(std::get<BudgetExceeded>(a.error()).kind, BudgetExceeded::Kind::Steps);

  request_cancel();
  Rk45Options o;
  // Caps the step so that the interval needs at least 10000 steps, which leaves the integrator
  // many chances to notice the request.
  o.h_max = 1e-4;
  auto b = ode_integrate_rk45(growth(), y0, 0.0, 1.0, o, pool);
  clear_cancel();
  ASSERT_FALSE(b.ok());
  ASSERT_TRUE(std::holds_alternative<BudgetExceeded>(b.error()));
  EXPECT_EQ(std::get<BudgetExceeded>(b.error()).kind, BudgetExceeded::Kind::Cancelled);

  // Without a frame or a cancellation nothing changes.
  auto c = ode_integrate_rk4(growth(), y0, 0.0, 1.0, {1e-5, 1000000}, pool);
  ASSERT_TRUE(c.ok());
  // 100000 steps of 1e-5 plus the start already make 100001 points.
  EXPECT_GT(c->size(), 100000u);
}

}  // namespace
}  // namespace veltrane
