#include "calculus/multilimit.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct MultiLimit : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int32_t k) { return pool.integer(k); }
  ExprId pw(ExprId b, std::int32_t k) { return pool.pow(b, I(k)); }
  ExprId over(ExprId n, ExprId d) { return pool.mul({n, pw(d, -1)}); }
  ExprId neg(ExprId e) { return pool.mul({I(-1), e}); }
  MultiLimitOutcome at_origin(ExprId f) { return multilimit(f, x, y, I(0), I(0), pool); }
  // The exact value of an outcome's limit.
  std::optional<BigRat> value(const MultiLimitOutcome& o) {
    return node_rational_value(pool, simplify(o.value, pool).value);
  }
};

using MlKind = MultiLimitOutcome::Kind;

TEST_F(MultiLimit, ContinuousFunctionsTakeTheirValue) {
  struct Case {
    ExprId f;
    ExprId a;
    ExprId b;
    BigRat expected;
  };
  const std::vector<Case> cases = {
      // (x² + y)/(1 + x·y) at (1, 2): the denominator is 3 there.
      {over(pool.add({pw(x, 2), y}), pool.add({I(1), pool.mul({x, y})})), I(1), I(2), BigRat(1)},
      // Gradients far above the sampling tolerance: decided structurally.
      {pool.func("sin", {pool.add({x, y})}), I(0), I(0), BigRat(0)},
      {pool.mul({pool.func("exp", {pool.mul({I(50), x})}), pool.func("cos", {y})}), I(0), I(0), BigRat(1)},
      {pool.func("log", {pool.add({x, pw(y, 2)})}), I(1), I(0), BigRat(0)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    MultiLimitOutcome o = multilimit(cases[i].f, x, y, cases[i].a, cases[i].b, pool);
    ASSERT_EQ(o.kind, MlKind::Value) << i;
    EXPECT_EQ(value(o), cases[i].expected) << i;
  }
}

TEST_F(MultiLimit, DisagreeingPathsProveThereIsNoLimit) {
  struct Case {
    ExprId f;
    const char* path_b;
    BigRat value_b;
  };
  const std::vector<Case> cases = {
      {over(pool.mul({x, y}), pool.add({pw(x, 2), pw(y, 2)})), "v = u", BigRat(1, 2)},
      {over(pool.mul({pw(x, 2), y}), pool.add({pw(x, 4), pw(y, 2)})), "v = u²", BigRat(1, 2)},
  };
  for (const Case& c : cases) {
    MultiLimitOutcome o = at_origin(c.f);
    ASSERT_EQ(o.kind, MlKind::Dne);
    EXPECT_EQ(o.path_a.description, "v = 0 (the u-axis)");
    EXPECT_EQ(node_rational_value(pool, o.path_a.value), BigRat(0));
    EXPECT_EQ(o.path_b.description, c.path_b);
    EXPECT_EQ(node_rational_value(pool, simplify(o.path_b.value, pool).value), c.value_b);
    EXPECT_DOUBLE_EQ(o.path_b.value_numeric, c.value_b.get_d());
  }
}

TEST_F(MultiLimit, PolarTestConfirmsAgreeingPaths) {
  // x²·y²/(x² + y²) ≤ r²/4: every path gives 0 and the circles confirm it.
  const ExprId f = over(pool.mul({pw(x, 2), pw(y, 2)}), pool.add({pw(x, 2), pw(y, 2)}));
  MultiLimitOutcome o = at_origin(f);
  ASSERT_EQ(o.kind, MlKind::Value);
  EXPECT_EQ(value(o), BigRat(0));
  // The same about a shifted point: (x − 1)²·(y + 2)²/((x − 1)² + (y + 2)²) at (1, −2).
  const ExprId xs = pool.add({x, I(-1)});
  const ExprId ys = pool.add({y, I(2)});
  const ExprId g = over(pool.mul({pw(xs, 2), pw(ys, 2)}), pool.add({pw(xs, 2), pw(ys, 2)}));
  MultiLimitOutcome shifted = multilimit(g, x, y, I(1), I(-2), pool);
  ASSERT_EQ(shifted.kind, MlKind::Value);
  EXPECT_EQ(value(shifted), BigRat(0));
}

// A function of one combination w of x and y takes the one-variable limit
// at w's value. The product form sin(x·y)·x⁻¹·y⁻¹ is undefined along the
// axes (0·u⁻¹·0⁻¹), where a one-variable limit would run without end.
TEST_F(MultiLimit, FunctionsOfOneCombinationTakeItsLimit) {
  const ExprId xy = pool.mul({x, y});
  const ExprId sin_xy = pool.func("sin", {xy});
  const ExprId x_plus_y = pool.add({x, y});
  struct Case {
    ExprId f;
    BigRat value;
  };
  const Case cases[] = {
      {pool.mul({sin_xy, pw(x, -1), pw(y, -1)}), BigRat(1)},
      {over(sin_xy, xy), BigRat(1)},
      {over(pool.func("sin", {x_plus_y}), x_plus_y), BigRat(1)},
      {over(pool.add({pool.func("exp", {pool.mul({x, pw(y, 2)})}), I(-1)}), pool.mul({x, pw(y, 2)})), BigRat(1)},
      {over(pool.add({I(1), neg(pool.func("cos", {xy}))}), pw(xy, 2)), BigRat(1, 2)},
  };
  for (const Case& c : cases) {
    MultiLimitOutcome o = at_origin(c.f);
    ASSERT_EQ(o.kind, MlKind::Value) << display_plain(pool, c.f);
    EXPECT_EQ(value(o), c.value) << display_plain(pool, c.f);
  }
  // x·y/(x² + y²) is no function of one combination: the paths still differ.
  EXPECT_EQ(at_origin(over(xy, pool.add({pw(x, 2), pw(y, 2)}))).kind, MlKind::Dne);
}

// The search polls the budget between its stages and paths: a step limit
// stops it, and the stop comes back with the undecided outcome.
TEST_F(MultiLimit, BudgetStopsTheSearch) {
  const ExprId q = over(pool.mul({pw(x, 2), pw(y, 2)}), pool.add({pw(x, 2), pw(y, 2)}));
  push_budget(BudgetLimits{.max_steps = 2});
  MultiLimitOutcome o = at_origin(q);
  pop_budget();
  EXPECT_EQ(o.kind, MlKind::Undecided);
  ASSERT_TRUE(o.stop.has_value());
  EXPECT_EQ(o.stop->kind, BudgetExceeded::Kind::Steps);
  EXPECT_FALSE(at_origin(q).stop.has_value());
}

TEST_F(MultiLimit, PoleCurvesThroughThePointLeaveItUndecided) {
  // x³/(y − x²): all paths that avoid y = x² give 0 and no sample lands on the
  // pole curve, but along y = x² + x⁴ the function is 1/x. The denominator has
  // a zero on every circle.
  EXPECT_EQ(at_origin(over(pw(x, 3), pool.add({y, neg(pw(x, 2))}))).kind, MlKind::Undecided);
  // x⁴/(y − 3·x²) likewise, with the curve off every test path.
  EXPECT_EQ(at_origin(over(pw(x, 4), pool.add({y, neg(pool.mul({I(3), pw(x, 2)}))}))).kind, MlKind::Undecided);
}

TEST_F(MultiLimit, UndecidedCases) {
  EXPECT_EQ(multilimit(x, x, x, I(0), I(0), pool).kind, MlKind::Undecided);
  // Not rational in (u, v): the polar test is not run although the paths agree.
  const ExprId q = over(pool.mul({pw(x, 2), pw(y, 2)}), pool.add({pw(x, 2), pw(y, 2)}));
  EXPECT_EQ(at_origin(pool.mul({pool.func("exp", {x}), q})).kind, MlKind::Undecided);
  // A parameter: no path value has a number.
  const ExprId k = pool.symbol("k", Domain::Real);
  EXPECT_EQ(at_origin(over(pool.mul({k, x, y}), pool.add({pw(x, 2), pw(y, 2)}))).kind, MlKind::Undecided);
}

TEST_F(MultiLimit, EvalUvAndSplitFraction) {
  const ExprId u = pool.symbol("__ml_u", Domain::Real);
  const ExprId v = pool.symbol("__ml_v", Domain::Real);
  const ExprId e = pool.add({pool.func("atan2", {v, u}), pool.mul({pool.symbol("pi", Domain::Real), u})});
  EXPECT_DOUBLE_EQ(*eval_uv(e, u, v, pool, 1.0, 1.0), std::atan2(1.0, 1.0) + M_PI);
  EXPECT_FALSE(eval_uv(pool.func("gamma", {u}), u, v, pool, 1.0, 1.0));
  EXPECT_FALSE(eval_uv(x, u, v, pool, 1.0, 1.0));
  EXPECT_TRUE(std::isinf(*eval_uv(pw(u, -1), u, v, pool, 0.0, 0.0)));
  const auto [n, d] = split_fraction(pool.mul({u, pw(v, -2), pw(pool.add({u, v}), -1)}), pool);
  EXPECT_EQ(n, u);
  EXPECT_EQ(d, simplify(pool.mul({pw(v, 2), pool.add({u, v})}), pool).value);
  EXPECT_EQ(split_fraction(u, pool), std::make_pair(u, I(1)));
}

}  // namespace
}  // namespace veltrane
