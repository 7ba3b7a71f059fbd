// The power pullback u = x^k: its splits, its radical test and its answers,
// each checked by a central difference in f64.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "eval/eval_f64.hpp"
#include "integrate/algebraic/power_pullback.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Exercises the substitution u = x^k from the bottom up: first the split e = x^r·h(x^k) and the
// search for a radical in x, then the route that builds an answer, then the driver above it.
// Expressions are ids into the pool that each test gets afresh, so equal ids mean the same
// interned expression, and an id has no meaning in another pool. Answers are checked through their
// derivative, since an antiderivative is fixed only up to a constant.
struct PowerPullback : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  // Takes the place of x^k in the h that split_power_of_x returns; Declines also uses it as the
  // variable of integration.
  ExprId u = pool.symbol("$pullback_u$", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  // Interns the node as given, so the cases control the exact shape that the code under test
  // receives.
  ExprId pw(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }
  ExprId sq(ExprId a) { return pool.func("sqrt", {a}); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId xp(int k) { return pw(x, I(k)); }

  // The tolerance is relative for large integrands and absolute near zero. A point where either
  // side fails to evaluate is skipped, but three of the four must count, so an answer that is
  // mostly undefined cannot pass.
  void expect_antiderivative(ExprId F, ExprId f) {
    int used = 0;
    for (double v : {0.3, 0.8, 1.3, 2.1}) {
      const double h = 1e-5;
      const auto a = eval_f64_at(F, x, v + h, pool);
      const auto b = eval_f64_at(F, x, v - h, pool);
      const auto y = eval_f64_at(f, x, v, pool);
      if (!a || !b || !y) continue;
      ++used;
      EXPECT_NEAR((*a - *b) / (2 * h), *y, 1e-5 * (std::fabs(*y) + 1)) << display_plain(pool, F);
    }
    EXPECT_GE(used, 3);
  }
};

TEST_F(PowerPullback, Splits) {
  const ExprId s = sq(add({xp(2), I(1)}));
  struct Case {
    ExprId e;
    std::int64_t k;
    bool ok;
    std::int64_t r;
  };
  // The residue r lies in 0..k−1. Factors add their residues: with k = 2, x gives 1 and √(x² + 1)
  // gives 0, so the product has r = 1. Terms of a sum must agree on theirs.
  const Case cases[] = {
      {x, 2, true, 1},
      {I(5), 3, true, 0},
      {xp(5), 2, true, 1},         // x⁵ = x·(x²)²
      {pw(x, I(-1)), 3, true, 2},  // floor division: −1 = −1·3 + 2
      {mul({x, s}), 2, true, 1},
      {mul({x, s}), 3, false, 0},            // x² + 1 mixes residues 2 and 0
      {add({mul({x, s}), s}), 2, false, 0},  // terms with residues 1 and 0
      {pool.func("sin", {x}), 2, false, 0},  // a function argument with residue 1
      {pw(x, Q(1, 2)), 2, false, 0},         // a non-integer exponent on a residue 1
  };
  for (const Case& c : cases) {
    auto got = split_power_of_x(c.e, x, u, c.k, pool);
    ASSERT_EQ(got.has_value(), c.ok) << display_plain(pool, c.e) << " k=" << c.k;
    // r has a meaning only when a split exists; the 0 in the refused rows is never compared.
    if (c.ok) {
      EXPECT_EQ(got->second, c.r) << display_plain(pool, c.e);
    }
  }
  // Checks h itself, here √(u + 1). Both sides are simplified first so that their ids can be
  // compared.
  auto h = split_power_of_x(mul({x, s}), x, u, 2, pool);
  EXPECT_EQ(simplify(h->first, pool).value, simplify(sq(add({u, I(1)})), pool).value);
}

// A negative fractional exponent counts as a radical, while √2 does not, because no x stands under
// the root.
TEST_F(PowerPullback, RadicalTest) {
  EXPECT_TRUE(has_variable_radical(mul({x, sq(add({xp(2), I(1)}))}), x, pool));
  EXPECT_TRUE(has_variable_radical(pw(add({xp(3), I(1)}), Q(-1, 3)), x, pool));
  EXPECT_FALSE(has_variable_radical(xp(3), x, pool));
  EXPECT_FALSE(has_variable_radical(mul({x, sq(I(2))}), x, pool));
}

// The power in front matches du: with u = x³, x² dx = du/3 turns the second case into (1/3)∫
// du/√(u² + 1).
TEST_F(PowerPullback, Answers) {
  const ExprId cases[] = {
      mul({x, sq(add({xp(2), I(1)}))}),
      mul({xp(2), pw(sq(add({xp(6), I(1)})), I(-1))}),  // x²/√(x⁶ + 1)
      mul({xp(3), pw(add({xp(4), I(2)}), Q(1, 3))}),
  };
  for (ExprId f : cases) {
    RouteResult r = alg_power_pullback(f, x, pool);
    ASSERT_TRUE(std::holds_alternative<DerivationLog>(r)) << display_plain(pool, f);
    const DerivationLog& log = std::get<DerivationLog>(r);
    EXPECT_STREQ(log.steps.back().rule, "alg_power_pullback");
    expect_antiderivative(log.value, f);
  }
  // (1/3)(x² + 1)^(3/2) up to a constant.
  const ExprId F = std::get<DerivationLog>(alg_power_pullback(mul({x, sq(add({xp(2), I(1)}))}), x, pool)).value;
  // Subtracting the values at two points cancels the unknown constant: 2.557 − 0.416 ≈ 2.141.
  const double expected = [](double v) { return std::pow(v * v + 1, 1.5) / 3; }(1.7) -
                          [](double v) { return std::pow(v * v + 1, 1.5) / 3; }(0.4);
  EXPECT_NEAR(*eval_f64_at(F, x, 1.7, pool) - *eval_f64_at(F, x, 0.4, pool), expected, 1e-10);
}

TEST_F(PowerPullback, Declines) {
  // x³ holds no radical.
  EXPECT_TRUE(std::holds_alternative<RouteDeclined>(alg_power_pullback(xp(3), x, pool)));
  // The same shape as the first integrand in Answers, so the decline comes from the choice of
  // variable alone.
  EXPECT_TRUE(
      std::holds_alternative<RouteDeclined>(alg_power_pullback(mul({u, sq(add({pw(u, I(2)), I(1)}))}), u, pool)));
  // Undefined for every x > 0: no check point is usable.
  EXPECT_TRUE(std::holds_alternative<RouteDeclined>(
      alg_power_pullback(mul({x, sq(add({mul({I(-1), xp(2)}), I(-1)}))}), x, pool)));
  // x²·√(−x³) is real for x < 0 only, where u = x³ gives ∫ √(−u) du / 3; the
  // twelve positive check points cannot accept it.
  EXPECT_TRUE(
      std::holds_alternative<RouteDeclined>(alg_power_pullback(mul({xp(2), sq(mul({I(-1), xp(3)}))}), x, pool)));
}

TEST_F(PowerPullback, DriverReachesIt) {
  const ExprId f = mul({xp(2), pw(sq(add({xp(6), I(1)})), I(-1))});
  IntegrateResult r = integrate(f, x, pool);
  ASSERT_TRUE(r.ok());
  expect_antiderivative(r.value().value, f);
}

}  // namespace
}  // namespace veltrane
