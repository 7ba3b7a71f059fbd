/*
 * Checks solve_transcendental on equations e = 0 in one real unknown. Expressions are built in the
 * fixture's pool, solved, and each returned root is evaluated as a double, compared with a known
 * value and put back into the equation. Three outcomes are kept apart: a list of roots, an empty
 * list for an equation with no real root, and no value at all for a shape the solver declines.
 */
#include "solver/transcendental.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

class SolveTranscendental : public ::testing::Test {
 protected:
  // Must stay the first member: the symbols below are created from it during member
  // initialisation, which follows declaration order.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);

  ExprId i(int v) { return pool.integer(v); }
  ExprId q(int n, int d) { return pool.rational_i32(n, d); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pw(ExprId base, int e) { return pool.pow(base, i(e)); }
  ExprId f(const char* name, ExprId arg) { return pool.func(name, {arg}); }

  // Evaluates a closed expression. A failed evaluation becomes NAN, which fails EXPECT_NEAR
  // instead of passing unnoticed.
  double value(ExprId e) {
    const F64Bindings none;
    return eval_f64(e, none, pool).value_or(NAN);
  }
  // e at x = root, as a double.
  double residual(ExprId e, ExprId root) {
    F64Bindings at;
    at[x] = value(root);
    return eval_f64(e, at, pool).value_or(NAN);
  }
};

TEST_F(SolveTranscendental, ShapesAnswerTheirPrincipalRoots) {
  struct Case {
    ExprId e;
    std::vector<double> roots;
  };
  // The solution of x·e^x = 1, that is W(1) for the Lambert W function.
  const double w1 = 0.5671432904097838;
  // Roots are compared by position, so their order matters. For the shifted product, (2x + 2)·e^(x
  // + 1) = 5 becomes u·e^u = 5/2 with u = x + 1, hence W(2.5) − 1. An empty list is a real answer:
  // x·e^x = −1 lies below the minimum −1/e.
  const std::vector<Case> cases = {
      {add({f("sin", x), q(-1, 2)}), {std::asin(0.5)}},
      {add({mul({i(2), f("sin", add({mul({i(3), x}), i(1)}))}), i(-1)}), {(std::asin(0.5) - 1) / 3}},
      {add({f("tan", x), i(-5)}), {std::atan(5.0)}},
      {add({f("cos", x), q(1, 3)}), {std::acos(-1.0 / 3)}},
      {add({f("sin", x), i(-2)}), {}},
      {add({f("cos", x), i(3)}), {}},
      {add({mul({x, f("exp", x)}), i(-1)}), {w1}},
      {add({mul({i(2), x, f("exp", x)}), i(-3)}), {0.7258613577662263}},
      {add({mul({add({mul({i(2), x}), i(2)}), f("exp", add({x, i(1)}))}), i(-5)}), {0.958586356728703 - 1}},
      {add({mul({x, f("exp", x)}), i(1)}), {}},
      {add({f("exp", x), i(-2)}), {std::log(2.0)}},
      {add({pw(f("exp", x), 2), mul({i(-3), f("exp", x)}), i(2)}), {std::log(2.0), 0.0}},
      {add({pw(f("exp", x), 2), i(1)}), {}},
      {add({f("exp", x), i(1)}), {}},
      {f("exp", x), {}},
      {add({f("log", x), i(-2)}), {std::exp(2.0)}},
      {add({pw(f("log", x), 2), i(-1)}), {std::exp(1.0), std::exp(-1.0)}},
  };
  for (const Case& c : cases) {
    auto r = solve_transcendental(c.e, x, pool);
    ASSERT_TRUE(r.has_value()) << display_plain(pool, c.e);
    ASSERT_EQ(r->size(), c.roots.size()) << display_plain(pool, c.e);
    for (std::size_t k = 0; k < r->size(); ++k) {
      EXPECT_NEAR(value((*r)[k]), c.roots[k], 1e-12) << display_plain(pool, c.e);
      EXPECT_NEAR(residual(c.e, (*r)[k]), 0.0, 1e-12) << display_plain(pool, c.e);
      // A root must be closed: neither x nor a helper symbol may remain in it.
      std::vector<ExprId> markers;
      collect_free_symbols(pool, (*r)[k], markers);
      EXPECT_TRUE(markers.empty()) << display_plain(pool, (*r)[k]);
    }
  }
}

TEST_F(SolveTranscendental, SymbolicValuesAreNotTestedAgainstTheRange) {
  // The root is asin(1/a). Whether 1/a lies in [-1, 1] depends on a, so the root is returned
  // unchecked; a = 4 gives asin(0.25).
  auto r = solve_transcendental(add({mul({a, f("sin", x)}), i(-1)}), x, pool);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  F64Bindings at;
  at[a] = 4.0;
  EXPECT_NEAR(eval_f64((*r)[0], at, pool).value_or(NAN), std::asin(0.25), 1e-14);
}

TEST_F(SolveTranscendental, OtherShapesAndIdentitiesAreDeclined) {
  // Still affine in x, with slope 2^300, but nested 300 levels deep; the solver is expected to
  // decline it.
  ExprId deep = x;
  for (int k = 0; k < 300; ++k) deep = pool.add({pool.mul({pool.integer(2), deep}), pool.integer(1)});
  // Declined means no value, not an empty list. The two differences that cancel hold for every x,
  // so no finite list could answer them; others, such as (e^x)^2 = 2, do have a real root but are
  // outside the accepted shapes.
  const std::vector<ExprId> declined = {
      add({f("sin", x), f("cos", x)}),
      add({pw(f("sin", x), 2), q(-1, 4)}),
      add({x, f("sin", x)}),
      add({f("sin", x), mul({i(-1), f("sin", x)})}),
      add({f("exp", x), mul({i(-1), f("exp", x)})}),
      add({pw(f("exp", x), 2), i(-2)}),
      add({pw(f("exp", x), 3), i(-1)}),
      add({f("exp", mul({i(2), x})), mul({i(-3), f("exp", x)})}),
      add({pw(x, 2), i(-1)}),
      add({f("sin", deep), q(-1, 2)}),
  };
  for (ExprId e : declined) EXPECT_FALSE(solve_transcendental(e, x, pool).has_value()) << display_plain(pool, e);
}

}  // namespace
}  // namespace veltrane
