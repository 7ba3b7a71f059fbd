/*
 * Checks exact arithmetic on sparse multivariate polynomials and their conversion from and to
 * expressions. Polynomials built term by term with the poly helper serve as the reference for
 * products, powers and converted expressions. Other checks evaluate at a rational point, where
 * exact fractions allow plain equality. The expression tests share a pool and the list x, y, whose
 * positions decide which exponent slot a symbol uses. Refusals are checked by their text, and the
 * budget test surrounds one conversion with push_budget and pop_budget before it takes the
 * recorded stop.
 */
#include "real/sparse_rat_poly.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "budget/budget.hpp"
#include "real/sos_budget.hpp"
#include "srp_fixture.hpp"

namespace veltrane {
namespace {

using srptest::poly;
using srptest::q;
using srptest::xy;

TEST(SparseRatPoly, TextAndLeanForms) {
  struct Case {
    SparseRatPoly p;
    const char* text;
    const char* lean;
  };
  // The second case lists x·y before x², yet x² is printed first, so the output does not depend on
  // insertion order. A coefficient of 1 is left out before a variable, while −1 is written in
  // full. In the Lean form a fraction is a division of two literals with the sign in the
  // numerator.
  const Case cases[] = {
      {poly(2, {{{2, 0}, "1"}, {{1, 1}, "-2"}, {{0, 0}, "1/2"}}), "x^2 + -2*x*y + 1/2",
       "((x : ℝ) ^ (2 : ℕ) + (-2 : ℝ) * (x : ℝ) * (y : ℝ) + ((1 : ℝ) / (2 : ℝ)))"},
      {poly(2, {{{1, 1}, "1"}, {{2, 0}, "1"}, {{0, 1}, "1"}}), "x^2 + x*y + y",
       "((x : ℝ) ^ (2 : ℕ) + (x : ℝ) * (y : ℝ) + (y : ℝ))"},
      {poly(2, {{{1, 0}, "-1"}, {{0, 1}, "-3/4"}}), "-1*x + -3/4*y",
       "((-1 : ℝ) * (x : ℝ) + ((-3 : ℝ) / (4 : ℝ)) * (y : ℝ))"},
      {poly(2, {{{0, 0}, "1"}}), "1", "((1 : ℝ))"},
      {poly(2, {}), "0", "(0 : ℝ)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p.to_text(xy()), c.text);
    EXPECT_EQ(lean_real_literal(c.p, xy()), c.lean);
  }
  EXPECT_EQ(rational_to_text(q("-3/4")), "-3/4");
  EXPECT_EQ(rational_to_text(q("3")), "3");
}

TEST(SparseRatPoly, ZeroPolynomialAndQueries) {
  const SparseRatPoly zero = poly(2, {});
  EXPECT_EQ(zero.total_degree(), 0U);
  // Zero counts as a constant and as homogeneous of degree 0; callers get a value here, not an
  // empty optional.
  EXPECT_EQ(zero.as_constant(), std::optional<BigRat>(0));
  EXPECT_EQ(zero.homogeneous_degree(), std::make_pair(true, 0U));
  EXPECT_TRUE(mul(zero, poly(2, {{{1, 0}, "3"}})).is_zero());
  // The zeroth power is the empty product 1, even for the zero polynomial.
  EXPECT_EQ(pow(zero, 0), poly(2, {{{0, 0}, "1"}}));

  const SparseRatPoly p = poly(2, {{{3, 1}, "2"}, {{0, 2}, "-1"}, {{0, 0}, "5"}});
  EXPECT_EQ(p.total_degree(), 4U);
  EXPECT_EQ(p.degree_in(0), 3U);
  EXPECT_EQ(p.degree_in(1), 2U);
  EXPECT_EQ(p.homogeneous_degree(), std::make_pair(false, 0U));  // the smallest key is the constant
  EXPECT_EQ(poly(2, {{{2, 0}, "1"}, {{1, 1}, "3"}}).homogeneous_degree(), std::make_pair(true, 2U));
  EXPECT_EQ(p.coeff({0, 2}), q("-1"));
  // A monomial that is not present reads as coefficient 0.
  EXPECT_EQ(p.coeff({1, 1}), 0);
  EXPECT_FALSE(p.as_constant().has_value());
  EXPECT_EQ(p.eval({q("1/2"), q("-2")}), q("1/2"));  // 2·(1/8)·(−2) − 4 + 5
}

// pow by squaring against repeated multiplication, and evaluation against
// the power of the value.
TEST(SparseRatPoly, PowerMatchesRepeatedProduct) {
  const SparseRatPoly p = poly(2, {{{1, 0}, "1/2"}, {{0, 1}, "-3"}, {{0, 0}, "1"}});
  SparseRatPoly repeated = SparseRatPoly::constant(2, BigRat(1));
  // On entry to each round repeated equals pⁿ, starting from 1 at n = 0, so it is multiplied only
  // after both comparisons. The range covers exponents with different bit patterns, such as 7 =
  // 111 and 8 = 1000 in binary, which take different paths through squaring. At the point below p
  // is 1/3 + 15/7 + 1 = 73/21.
  for (std::uint32_t n = 0; n <= 9; ++n) {
    EXPECT_EQ(pow(p, n), repeated) << n;
    const std::vector<BigRat> point{q("2/3"), q("-5/7")};
    BigRat value = 1;
    for (std::uint32_t k = 0; k < n; ++k) value *= p.eval(point);
    EXPECT_EQ(pow(p, n).eval(point), value);
    repeated = mul(repeated, p);
  }
  EXPECT_EQ(sub(add(p, p), p), p);
  EXPECT_TRUE(sub(p, p).is_zero());
}

class SparseRatPolyExpr : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  // Position is meaning: x owns slot 0 and y slot 1, so the exponents {2, 0} stand for x². The
  // list follows x and y in the class because it is initialised from them.
  std::vector<ExprId> vars{x, y};

  Result<SparseRatPoly, std::string> convert(ExprId e) { return rational_poly_from_expr(pool, e, vars); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, pool.integer_i64(e)); }
};

TEST_F(SparseRatPolyExpr, ConversionFailuresCarryTheirTexts) {
  // Left out of vars on purpose, to provoke the undeclared-symbol refusal.
  const ExprId z = pool.symbol("z", Domain::Real);
  struct Case {
    ExprId expr;
    const char* message;
  };
  const char* kExponent = "only integer exponents are supported in positivity certificates";
  // z appears in the first, third and fourth cases, but only the first reports it, because its
  // exponent 2 is acceptable. 2^40 is an integer, yet it is refused with the same text as 1/2. A
  // negative power of x and a negative power of the constant 0 get different messages, since a
  // constant base is otherwise allowed.
  const Case cases[] = {
      {pw(z, 2), "symbol `z` is not among the declared variables; pass it in `vars` or eliminate it first"},
      {pool.pow(x, pool.rational_i32(1, 2)), kExponent},
      {pool.pow(z, pool.pow(pool.integer(2), pool.integer(40))), kExponent},  // examined before the base
      {pw(z, std::int64_t{1} << 40), kExponent},
      {pw(x, -1),
       "a negative exponent is only polynomial when its base is constant; clear the denominator first (multiply "
       "through)"},
      {pw(pool.integer(0), -1), "division by zero in the target polynomial"},
      {pool.mul({pool.float_(53, 1.5), x}),
       "floating-point coefficients are not exact; rationalize them before certifying positivity"},
      {pool.func("sin", {x}), "expression is not polynomial (node: function application)"},
      {pool.forall(x, pool.ge(x, pool.integer(0))), "expression is not polynomial (node: quantifier)"},
      {pool.lt(x, y), "expression is not polynomial (node: predicate)"},
  };
  for (const Case& c : cases) {
    auto r = convert(c.expr);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST_F(SparseRatPolyExpr, ConversionValues) {
  EXPECT_EQ(*convert(pw(pool.integer(2), -2)), poly(2, {{{0, 0}, "1/4"}}));
  // The reciprocal is taken and the odd power keeps the sign: (−2/3)⁻³ = (−3/2)³ = −27/8.
  EXPECT_EQ(*convert(pw(pool.rational_i32(-2, 3), -3)), poly(2, {{{0, 0}, "-27/8"}}));
  // 0⁰ converts to 1, in line with pow on the zero polynomial.
  EXPECT_EQ(*convert(pw(pool.integer(0), 0)), poly(2, {{{0, 0}, "1"}}));
  EXPECT_TRUE(convert(pool.add({x, pool.mul({pool.integer(-1), x})}))->is_zero());
  // (x − 2y + 1/3)^5 against its evaluation.
  const ExprId base = pool.add({x, pool.mul({pool.integer(-2), y}), pool.rational_i32(1, 3)});
  const SparseRatPoly p = *convert(pw(base, 5));
  const std::vector<BigRat> point{q("3/2"), q("-1/5")};
  // The base at this point, with −2·(−1/5) = 2/5, so the sum is 67/30.
  BigRat v = q("3/2") + q("2/5") + q("1/3");
  EXPECT_EQ(p.eval(point), v * v * v * v * v);
  // A declared variable can be any expression id: the first match counts.
  EXPECT_EQ(*rational_poly_from_expr(pool, x, {x, x}), poly(2, {{{1, 0}, "1"}}));
}

// The expression form converts back to the same polynomial.
TEST_F(SparseRatPolyExpr, ExpressionRoundTrip) {
  const SparseRatPoly cases[] = {
      poly(2, {}),
      poly(2, {{{0, 0}, "1"}}),
      poly(2, {{{1, 0}, "-1"}}),
      poly(2, {{{2, 0}, "1"}, {{1, 1}, "-2"}, {{0, 3}, "7/5"}, {{0, 0}, "1/2"}}),
  };
  for (const SparseRatPoly& p : cases) {
    const ExprId e = p.to_expr(vars, pool);
    EXPECT_EQ(*convert(e), p) << p.to_text(xy());
  }
  // These two compare ids, not values: zero must be the plain integer 0 and a lone variable must
  // be y itself, without a factor 1 or a power 1.
  EXPECT_EQ(poly(2, {}).to_expr(vars, pool), pool.integer(0));
  EXPECT_EQ(poly(2, {{{0, 1}, "1"}}).to_expr(vars, pool), y);
}

// Expansions that would leave the 32-bit exponents or grow without bound are
// refused instead of wrapping around or exhausting memory.
TEST_F(SparseRatPolyExpr, OversizedExpansionsAreRefused) {
  // 2³¹ − 1 in a single term: nothing has to be multiplied out, so a large exponent alone is
  // accepted.
  const ExprId big = pw(x, 2147483647);
  EXPECT_EQ(convert(big)->degree_in(0), 2147483647U);
  // The exponents add up to 2·(2³¹ − 1) + 2 = 2³², one more than 32 bits can hold; wrapped around,
  // the product would look like the constant 1.
  auto wrapped = convert(pool.mul({big, big, pw(x, 2)}));
  ASSERT_FALSE(wrapped.ok());
  EXPECT_NE(wrapped.error().find("32-bit range"), std::string::npos);
  std::vector<ExprId> many;
  for (int i = 0; i < 8; ++i) many.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));
  // The exponent itself fits, but the expansion would have C(100007, 7) terms, roughly 2·10³¹.
  auto huge = rational_poly_from_expr(pool, pw(pool.add(many), 100000), many);
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().find("far smaller polynomials"), std::string::npos);
  // Only one term, but its coefficient 3^2000000000 would take over three billion bits, so the
  // size of coefficients counts as well as the number of terms.
  auto coefficient = convert(pw(pool.mul({pool.integer(3), x}), 2000000000));
  ASSERT_FALSE(coefficient.ok());
  EXPECT_NE(coefficient.error().find("far smaller polynomials"), std::string::npos);
  // Powers of −1 do not grow, so a huge exponent passes; it is odd, hence −1.
  EXPECT_EQ(*convert(pw(pool.integer(-1), 2147483647)), poly(2, {{{0, 0}, "-1"}}));
}

TEST_F(SparseRatPolyExpr, BudgetStopEndsTheExpansion) {
  clear_budget_exceeded();
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  auto r = convert(pw(pool.add({x, y}), 6));
  // Popped before the first ASSERT, since a fatal failure returns from the test and would leave
  // the zero limit in force for later ones.
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the budget ran out while expanding the target");
  std::optional<BudgetExceeded> stop = take_budget_exceeded();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->kind, BudgetExceeded::Kind::Steps);
  // Taking the stop empties the slot, so a second take finds nothing.
  EXPECT_FALSE(take_budget_exceeded().has_value());
}

TEST(SparseRatPoly, WeightedSquares) {
  std::vector<WeightedSquare> list;
  const SparseRatPoly x = poly(2, {{{1, 0}, "1"}});
  // A zero weight, a negative weight and a zero polynomial are each dropped without an error, so
  // the list holds only positive weights on nonzero polynomials.
  push_weighted_square(list, q("0"), x);
  push_weighted_square(list, q("-1/2"), x);
  push_weighted_square(list, q("3"), poly(2, {}));
  EXPECT_TRUE(list.empty());
  push_weighted_square(list, q("3/2"), poly(2, {{{1, 0}, "1"}, {{0, 1}, "-1"}}));
  push_weighted_square(list, q("2"), poly(2, {{{0, 0}, "1"}}));
  ASSERT_EQ(list.size(), 2U);
  // 3/2·(x − y)² + 2·1² expands to 3/2·x² − 3·x·y + 3/2·y² + 2.
  EXPECT_EQ(weighted_sum_of_squares(list, 2),
            poly(2, {{{2, 0}, "3/2"}, {{1, 1}, "-3"}, {{0, 2}, "3/2"}, {{0, 0}, "2"}}));
  EXPECT_EQ(SparseRatPoly::sum_of_squares(3), poly(3, {{{2, 0, 0}, "1"}, {{0, 2, 0}, "1"}, {{0, 0, 2}, "1"}}));
  EXPECT_TRUE(SparseRatPoly::sum_of_squares(0).is_zero());
}

}  // namespace
}  // namespace veltrane
