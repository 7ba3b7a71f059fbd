/*
 * Classifies expression nodes into the small set of shapes that the ring conversion and the tower
 * construction handle, and checks the wording given to the rest. ring_node_view looks at a node
 * alone, whereas tower_node_view also takes the variable of integration and so can tell it from a
 * free symbol. The texts are fragments that callers complete into messages such as "`sin` is
 * outside the exp/log ring". The literal, term and pivot-row helpers are tested alongside.
 */
#include "integrate/risch_norman_views.hpp"

#include <gtest/gtest.h>

#include "integrate/risch_norman_ring.hpp"

namespace veltrane {
namespace {

struct RischNormanViews : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
};

TEST_F(RischNormanViews, RingView) {
  const RingNodeView square = ring_node_view(pool, pool.pow(x, I(2)));
  ASSERT_TRUE(std::holds_alternative<RingViewPower>(square));
  EXPECT_EQ(std::get<RingViewPower>(square).base, x);
  EXPECT_EQ(std::get<RingViewPower>(square).exponent, std::optional<std::int64_t>(2));

  // 2^70 does not fit the 64-bit exponent. Like the exponent 1/2, it still gives a power view,
  // with the exponent left empty, so the caller can refuse it without misreading a truncated
  // number.
  const BigInt huge = BigInt(1) << 70;
  for (ExprId e : {pool.pow(x, pool.rational_i32(1, 2)), pool.pow(I(2), pool.intern(node::Integer{huge}))}) {
    const RingNodeView v = ring_node_view(pool, e);
    ASSERT_TRUE(std::holds_alternative<RingViewPower>(v));
    EXPECT_FALSE(std::get<RingViewPower>(v).exponent.has_value());
  }

  const RingNodeView r = ring_node_view(pool, pool.rational_i32(-3, 4));
  ASSERT_TRUE(std::holds_alternative<RingViewRational>(r));
  EXPECT_EQ(std::get<RingViewRational>(r).numerator, -3);
  EXPECT_EQ(std::get<RingViewRational>(r).denominator, 4);
  EXPECT_TRUE(std::holds_alternative<RingViewExp>(ring_node_view(pool, pool.func("exp", {x}))));

  struct Text {
    ExprId e;
    const char* text;
  };
  // exp with two arguments is not the exponential function and is reported by name, like sin. A
  // symbol is unsupported here whichever it is, because this view does not know the ring's
  // generators.
  const Text texts[] = {
      {pool.func("sin", {x}), "`sin`"},      {pool.float_(53, 1.5), "floating-point literal"},
      {pool.func("exp", {x, y}), "`exp`"},   {y, "symbol `y`"},
      {pool.big_o(x), "non-algebraic node"},
  };
  for (const Text& t : texts) {
    const RingNodeView v = ring_node_view(pool, t.e);
    ASSERT_TRUE(std::holds_alternative<RingViewUnsupported>(v)) << t.text;
    EXPECT_EQ(std::get<RingViewUnsupported>(v).text, t.text);
  }
}

TEST_F(RischNormanViews, TowerView) {
  EXPECT_TRUE(std::holds_alternative<TowerViewLeaf>(tower_node_view(pool, x, x)));
  EXPECT_TRUE(std::holds_alternative<TowerViewLeaf>(tower_node_view(pool, pool.rational_i32(1, 3), x)));
  const TowerNodeView log = tower_node_view(pool, pool.func("log", {x}), x);
  ASSERT_TRUE(std::holds_alternative<TowerViewLog>(log));
  EXPECT_EQ(std::get<TowerViewLog>(log).argument, x);
  const TowerNodeView root = tower_node_view(pool, pool.pow(x, pool.rational_i32(1, 2)), x);
  ASSERT_TRUE(std::holds_alternative<TowerViewPower>(root));
  // The base is still recognized as a power; the flag alone says that the exponent is no integer.
  EXPECT_FALSE(std::get<TowerViewPower>(root).integer_exponent);
  struct Text {
    ExprId e;
    const char* text;
  };
  // y is called a free symbol because x was passed as the variable. As with exp, a log counts as
  // one only with a single argument.
  const Text texts[] = {
      {y, "free symbol `y`"},
      {pool.func("log", {x, y}), "`log`"},
      {pool.func("cos", {x}), "`cos`"},
      {pool.float_(53, 0.5), "floating-point literal"},
      {pool.piecewise({{pool.lt(x, I(0)), I(1)}}, I(2)), "non-algebraic node"},
  };
  for (const Text& t : texts) {
    const TowerNodeView v = tower_node_view(pool, t.e, x);
    ASSERT_TRUE(std::holds_alternative<TowerViewUnsupported>(v)) << t.text;
    EXPECT_EQ(std::get<TowerViewUnsupported>(v).text, t.text);
  }
}

TEST_F(RischNormanViews, TermsAndLiterals) {
  const ExprId product = pool.mul({I(2), x, y});
  // An expression that is not a sum is its own single term, and a product is not split into
  // factors.
  EXPECT_EQ(terms_of(pool, product), std::vector<ExprId>{product});
  EXPECT_EQ(terms_of(pool, pool.add({x, y})).size(), 2u);

  EXPECT_EQ(ring_literal_value(pool, I(-7)).kind, RingLiteral::Kind::Number);
  EXPECT_EQ(ring_literal_value(pool, I(-7)).value, -7);
  EXPECT_EQ(ring_literal_value(pool, pool.rational_i32(2, 6)).value, BigRat(1, 3));
  // 2.0 has an integer value but stays a Float, which keeps inexact literals out of the exact
  // arithmetic.
  EXPECT_EQ(ring_literal_value(pool, pool.float_(53, 2.0)).kind, RingLiteral::Kind::Float);
  EXPECT_EQ(ring_literal_value(pool, x).kind, RingLiteral::Kind::NotANumber);
}

TEST(RischNormanRows, PivotHelpers) {
  const IntMatrix m = {
      {BigInt(5), BigInt(-3)}, {BigInt(0), BigInt(2)}, {BigInt(1), BigInt(-2)}, {BigInt(0), BigInt(0)}};
  // The arguments after the matrix are the column, the first row and the row past the last; the
  // result holds row indices of the whole matrix. With bounds 3 and 3 the range is empty.
  EXPECT_EQ(rows_with_nonzero_entry(m, 0, 0, 4), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(rows_with_nonzero_entry(m, 1, 1, 4), (std::vector<std::size_t>{1, 2}));
  EXPECT_TRUE(rows_with_nonzero_entry(m, 1, 3, 3).empty());
  // -3, 2, -2: the earlier of the two entries of absolute value 2 wins.
  const auto best = row_with_smallest_entry(m, 1, {1, 2}, {BigInt(3), 0});
  // The search starts from the given best, value 3 at row 0, and rows 1 and 2 both offer 2.
  // Replacing the best only on a strictly smaller value keeps row 1.
  EXPECT_EQ(best.first, 2);
  EXPECT_EQ(best.second, 1u);
  // The matrix has four rows, so an end of 5 must panic and is not cut down to fit.
  EXPECT_THROW(rows_with_nonzero_entry(m, 0, 3, 5), Panic);
}

}  // namespace
}  // namespace veltrane
