#include <gtest/gtest.h>

#include <chrono>

#include "multipoly_fixture.hpp"
#include "budget/budget.hpp"
#include "poly/cancel.hpp"

namespace veltrane {
namespace {

using CancelKind = ConversionError::Kind;

class CancelTest : public test::MultiPolyFixture {
 protected:
  ExprId inv(ExprId d) { return pool.intern(node::Pow{d, I(-1)}); }
  ExprId ok(Result<ExprId, ConversionError> r) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? *r : I(-12345);
  }
};

TEST_F(CancelTest, Fractions) {
  const ExprId sinx = pool.func("sin", {x});
  const ExprId root = pool.pow(x, pool.rational_i64(1, 2));
  // (x^2 - 1)/(x - 1) = 1 + x, with no power -1.
  EXPECT_EQ(ok(cancel(mul({add({pw(x, 2), I(-1)}), pw(add({x, I(-1)}), -1)}), {x}, pool)), add({I(1), x}));
  // 1/x + 1/y = (x + y)·(xy)^-1.
  EXPECT_EQ(ok(cancel(add({pw(x, -1), pw(y, -1)}), xy, pool)), mul({add({x, y}), inv(mul({x, y}))}));
  // sin(x)·sin(x)^-2 = 1·sin(x)^-1: the Integer 1 stays a factor.
  EXPECT_EQ(ok(cancel(mul({sinx, pw(sinx, -2)}), {x}, pool)), mul({I(1), inv(sinx)}));
  // x^(1/2)·x^(1/2): one generator, squared.
  EXPECT_EQ(ok(cancel(mul({root, root}), {x}, pool)), pw(root, 2));
  EXPECT_EQ(ok(cancel(mul({I(0), pool.func("f", {x})}), {x}, pool)), I(0));
  EXPECT_EQ(ok(cancel(pw(x, -2), {x}, pool)), mul({I(1), inv(pw(x, 2))}));
  // x/2 stays x·2^-1.
  EXPECT_EQ(ok(cancel(mul({pool.rational_i64(1, 2), x}), {x}, pool)), mul({x, inv(I(2))}));
  // Symbols outside the list become generators in order of appearance.
  EXPECT_EQ(ok(cancel(mul({add({pw(y, 2), I(-1)}), pw(add({y, I(1)}), -1)}), {}, pool)), add({I(-1), y}));
}

TEST_F(CancelTest, TogetherIsCancel) {
  const ExprId e = add({pw(x, -1), mul({y, pw(add({x, y}), -1)})});
  EXPECT_EQ(ok(together(e, xy, pool)), ok(cancel(e, xy, pool)));
  auto parts = cancel_to_fraction(e, xy, pool);
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts->second, add({mul({x, y}), pw(x, 2)}));
  auto rf = rational_function_over_generators(add({pool.func("f", {x}), z}), {x}, pool);
  ASSERT_TRUE(rf.ok());
  EXPECT_EQ(rf->second, (std::vector<ExprId>{x, z, pool.func("f", {x})}));  // the sum stores z first
}

TEST_F(CancelTest, Refusals) {
  const ExprId zero_sum = add({x, neg(x)});
  struct Case {
    ExprId e;
    CancelKind kind;
  };
  const Case cases[] = {
      {pw(zero_sum, -1), CancelKind::ZeroDenominator},
      {mul({x, pool.pow(add({y, neg(y)}), I(-3))}), CancelKind::ZeroDenominator},
      {mul({pool.float_(53, 2.5), x}), CancelKind::NonIntegerCoefficient},
      {pool.pow(x, pool.intern(node::Integer{BigInt(1) << 63})), CancelKind::NonConstantExponent},
      // Powers are by squaring, but bounded first.
      {pool.pow(add({x, y, I(1)}), pool.intern(node::Integer{BigInt(1) << 40})), CancelKind::ExponentTooLarge},
      {pool.pow(x, pool.intern(node::Integer{-(BigInt(1) << 33)})), CancelKind::ExponentTooLarge},
  };
  for (const Case& c : cases) {
    auto r = cancel(c.e, {x}, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
  }
  // A large exponent of a constant generator-free base is fine: 1^(2^62).
  EXPECT_EQ(ok(cancel(pool.pow(add({x, neg(x), I(1)}), pool.intern(node::Integer{BigInt(1) << 62})), {x}, pool)), I(1));
  // Squaring gives the product that repeated multiplication gives.
  auto sq = rational_function_pow(*to_rational_function(add({pw(x, -1), y}), xy, pool), 5, xy);
  auto rep = rational_function_constant(1, xy);
  for (int i = 0; i < 5; ++i)
    rep = *RationalFunction::mul(std::move(rep), *to_rational_function(add({pw(x, -1), y}), xy, pool));
  ASSERT_TRUE(sq.ok());
  EXPECT_EQ(*sq, rep);
  auto neg_pow = rational_function_pow(*to_rational_function(add({x, y}), xy, pool), -2, xy);
  ASSERT_TRUE(neg_pow.ok());
  EXPECT_EQ(rational_function_text(*neg_pow, pool), "(1) / (y^2 + 2xy + x^2)");
}

// The gcd of the normal form is bounded before FLINT sees it (FLINT ends the
// process when an allocation fails); a single-term side needs no FLINT.
TEST_F(CancelTest, GcdWorkIsBoundedFirst) {
  const ExprId big = pool.intern(node::Integer{BigInt(1000000000)});
  const ExprId x_big = pool.pow(x, big);
  struct Case {
    ExprId e;
    std::optional<ExprId> value;  // none: refused with GcdTooLarge
  };
  const Case cases[] = {
      {mul({add({x_big, I(-1)}), pw(add({x, I(-1)}), -1)}), std::nullopt},
      {mul({add({x_big, y}), pw(add({pw(x, 2), y}), -1)}), std::nullopt},
      {mul({x_big, pw(x, -1)}), pool.pow(x, pool.intern(node::Integer{BigInt(999999999)}))},
      {mul({add({x_big, x}), pw(mul({x, y}), -1)}),
       mul({add({I(1), pool.pow(x, pool.intern(node::Integer{BigInt(999999999)}))}), inv(y)})},
  };
  for (const Case& c : cases) {
    auto r = cancel(c.e, {x, y}, pool);
    if (c.value) {
      EXPECT_EQ(ok(std::move(r)), *c.value);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, CancelKind::GcdTooLarge);
    EXPECT_EQ(r.error().code(), "E-POLY-011");
    EXPECT_EQ(r.error().degree, 1000000000u);
  }
  // Within the ceilings the quotient is dense and right: times x − 1 it is
  // x^1000 − 1 again.
  const ExprId x1000 = pw(x, 1000);
  const ExprId q = ok(cancel(mul({add({x1000, I(-1)}), pw(add({x, I(-1)}), -1)}), {x}, pool));
  EXPECT_EQ(ok(poly_normal(add({mul({q, add({x, I(-1)})}), neg(x1000), I(1)}), {x}, pool)), I(0));
  // The dense estimate is charged to the budget's bytes.
  push_budget(BudgetLimits{.max_bytes = 4096});
  auto r = cancel(mul({add({x1000, I(-1)}), pw(add({x, I(-1)}), -1)}), {x}, pool);
  pop_budget();
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().budget.has_value());
  EXPECT_EQ(r.error().budget->kind, BudgetExceeded::Kind::Memory);
}

// The dense quotient of (x^1000000 − 1)/(x − 1) takes seconds in calls no
// poll reaches; a wall-clock budget too short for it refuses it before it
// starts, while the budget still has time left.
TEST_F(CancelTest, LongCancellationIsRefusedBeforeItStarts) {
  const ExprId x_big = pool.pow(x, pool.intern(node::Integer{BigInt(1000000)}));
  push_budget(BudgetLimits{.wall_clock = std::chrono::milliseconds(300)});
  auto r = cancel(mul({add({x_big, I(-1)}), pw(add({x, I(-1)}), -1)}), {x}, pool);
  const std::optional<BudgetExceeded> after = check_budget();
  pop_budget();
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().budget.has_value());
  EXPECT_EQ(r.error().budget->kind, BudgetExceeded::Kind::WallClock);
  EXPECT_FALSE(after) << after->display();
}

// Nesting deeper than a thread's stack would follow is walked without recursion.
TEST_F(CancelTest, DeepNesting) {
  ExprId e = add({x, I(1)});
  for (int i = 0; i < 100000; ++i) e = pool.intern(node::Pow{i % 64 == 0 ? add({e, y}) : e, I(1)});
  auto r = cancel(mul({e, pw(add({x, I(1)}), -1)}), {x}, pool);
  ASSERT_TRUE(r.ok());
  auto n = poly_normal(e, xy, pool);
  ASSERT_TRUE(n.ok());
}

TEST_F(CancelTest, PolyNormal) {
  EXPECT_EQ(ok(poly_normal(add({pw(add({x, I(1)}), 2), neg(pw(x, 2))}), {x}, pool)), add({I(1), mul({I(2), x})}));
  auto r = poly_normal(x, {}, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CancelKind::UnexpectedSymbol);
  EXPECT_EQ(r.error().name, "x");
}

}  // namespace
}  // namespace veltrane
