/*
 * Exercises the structural rules one at a time, together with the helper that splits a numeric
 * coefficient off a term. Inputs whose exact shape matters are built with raw_add and raw_mul,
 * because a nested or unsorted node has to reach the rule as written. Most rows go through
 * check_rows, which applies a rule once to the top node and compares ids, so an expected
 * std::nullopt means that the rule declines.
 */
#include <gtest/gtest.h>

#include "simplify/rule_helpers.hpp"
#include "rule_test_support.hpp"

namespace veltrane {
namespace {

using StructuralRules = RuleTest;

TEST_F(StructuralRules, AddZero) {
  // The number of terms left decides the form of the result: none gives 0, one gives the bare term
  // instead of a one-term sum, and two or more give a sum.
  check_rows(rule::add_zero{}, {
                                   {"zeros dropped, one term left", raw_add({x, n(0), n(0)}), x},
                                   {"only zeros", raw_add({n(0), n(0)}), n(0)},
                                   {"two terms left", raw_add({y, n(0), x}), pool.add({x, y})},
                                   {"no zero", pool.add({x, y}), std::nullopt},
                                   {"Rational 0 is not the Integer 0", raw_add({x, q(0, 1)}), std::nullopt},
                                   {"not a sum", pool.mul({x, n(0)}), std::nullopt},
                               });
}

TEST_F(StructuralRules, MulOne) {
  // As with sums, a single factor left is returned bare, while a product of nothing but ones gives
  // 1. Dropping the 1 from B·1·A must not swap B and A, which do not commute.
  check_rows(rule::mul_one{}, {
                                  {"only ones", raw_mul({n(1), n(1)}), n(1)},
                                  {"two factors left", raw_mul({n(2), n(1), y}), pool.mul({n(2), y})},
                                  {"one factor left", raw_mul({x, n(1)}), x},
                                  {"order of non-commuting factors kept", raw_mul({B, n(1), A}), pool.mul({B, A})},
                                  {"Rational 1 is not the Integer 1", raw_mul({x, q(1, 1)}), std::nullopt},
                                  {"no one", pool.mul({x, y}), std::nullopt},
                              });
}

TEST_F(StructuralRules, MulZero) {
  // Zero absorbs the product only if no other factor is a negative power of 0. 0·x·0² is 0, but
  // 0^-1 and 0^(-1/3) have no value, so a product holding one of them stays as it is.
  check_rows(rule::mul_zero{},
             {
                 {"zero absorbs", pool.mul({n(0), x, y}), n(0)},
                 {"0 to a positive power does not block", raw_mul({n(0), x, pool.pow(n(0), n(2))}), n(0)},
                 {"0^-1 blocks", raw_mul({n(0), x, pool.pow(n(0), n(-1))}), std::nullopt},
                 {"0^(-1/3) blocks", raw_mul({n(0), pool.pow(n(0), q(-1, 3))}), std::nullopt},
                 {"a Float zero is not the Integer 0", pool.mul({pool.float_(53, 0.0), x}), std::nullopt},
                 {"no zero", pool.mul({x, y}), std::nullopt},
             });
}

TEST_F(StructuralRules, PowOneAndPowZero) {
  // The exponent has to be the Integer 1; a Rational node 1/1 is not matched.
  check_rows(rule::pow_one{}, {
                                  {"x^1", pool.pow(x, n(1)), x},
                                  {"x^2", pool.pow(x, n(2)), std::nullopt},
                                  {"Rational exponent 1/1", pool.pow(x, q(1, 1)), std::nullopt},
                              });
  // A base that is literally 0 is declined, because the result 1 holds only for a base other than
  // 0.
  check_rows(rule::pow_zero{}, {
                                   {"x^0", pool.pow(x, n(0)), n(1)},
                                   {"5^0", pool.pow(n(5), n(0)), n(1)},
                                   {"0^0 left alone", pool.pow(n(0), n(0)), std::nullopt},
                                   {"x^1", pool.pow(x, n(1)), std::nullopt},
                               });
}

// The side conditions are outside what check_rows compares, so the rules are applied directly
// here.
TEST_F(StructuralRules, SideConditionsRecordWhatWasAssumed) {
  // b^0 = 1 needs b ≠ 0, also for numeric bases; b^1 = b needs nothing.
  for (ExprId base : {x, n(5), pool.add({x, y})}) {
    ExprId e = pool.pow(base, n(0));
    auto rw = rule::pow_zero{}.apply(e, pool);
    ASSERT_TRUE(rw.has_value());
    ASSERT_EQ(rw->steps.size(), 1u);
    // The condition is on the whole base: for (x + y)^0 it says x + y ≠ 0, not something about x
    // or y alone.
    EXPECT_EQ(rw->steps[0].side_conditions, std::vector<SideCondition>{SideCondition::non_zero(base)});
  }
  auto rw = rule::pow_one{}.apply(pool.pow(x, n(1)), pool);
  ASSERT_TRUE(rw.has_value());
  EXPECT_TRUE(rw->steps[0].side_conditions.empty());
}

TEST_F(StructuralRules, Flatten) {
  // One application removes all nesting: (a + (b + x)) + y becomes a sum of four terms in a single
  // step.
  check_rows(rule::flatten_add{},
             {
                 {"nested sum", raw_add({a, raw_add({b, x})}), pool.add({a, b, x})},
                 {"two levels", raw_add({raw_add({a, raw_add({b, x})}), y}), pool.add({a, b, x, y})},
                 {"a product inside a sum is not spliced", raw_add({a, pool.mul({b, x})}), std::nullopt},
             });
  // Inner factors take the place of the nested product, so C·(B·A) becomes C·B·A. The expected
  // value of that row is built with raw_mul, so the order is exactly the one written.
  check_rows(rule::flatten_mul{},
             {
                 {"nested product", raw_mul({a, raw_mul({b, x})}), pool.mul({a, b, x})},
                 {"non-commuting order kept", raw_mul({C, raw_mul({B, A})}), raw_mul({C, B, A})},
                 {"a sum inside a product is not spliced", raw_mul({a, pool.add({b, x})}), std::nullopt},
             });
}

TEST_F(StructuralRules, CanonicalOrder) {
  // Terms are sorted by id, and the rows below take x to come before y. If that did not hold, the
  // inputs called out of order would already be sorted.
  ASSERT_LT(x, y);
  // One non-commuting factor stops the sort for the whole product, so y and x around A are not
  // swapped either.
  check_rows(rule::canonical_order{}, {
                                          {"sum out of order", raw_add({y, x}), pool.add({x, y})},
                                          {"product out of order", raw_mul({y, x}), pool.mul({x, y})},
                                          {"already ascending", pool.add({x, y}), std::nullopt},
                                          {"repeated ids stay adjacent", raw_add({x, x}), std::nullopt},
                                          {"non-commuting factor", raw_mul({y, A, x}), std::nullopt},
                                      });
}

TEST_F(StructuralRules, DistributeNegOverAdd) {
  ExprId two_x = pool.mul({n(2), x});
  ExprId sum = pool.add({two_x, n(3)});
  // The sign goes into the coefficient of each term: in -1·(2·x + 3) the 2 becomes -2 and the 3
  // becomes -3, with no product of -1 and a number left over.
  ExprId expected = pool.add({n(-3), pool.mul({n(-2), x})});
  ExprId half_y = pool.mul({q(1, 2), y});
  // A term without a number gets the coefficient -1, and 1/2·y becomes -1/2·y. A term that already
  // has -1 loses it and comes out as a bare x, not as 1·x. The rule wants exactly two factors, one
  // equal to -1 and the other a sum of at least two terms.
  check_rows(rule::distribute_neg_over_add{},
             {
                 {"-1 first", raw_mul({n(-1), sum}), expected},
                 {"-1 second", raw_mul({sum, n(-1)}), expected},
                 {"a Rational equal to -1 counts", raw_mul({q(-1, 1), sum}), expected},
                 {"bare and rational terms", raw_mul({n(-1), pool.add({x, half_y})}),
                  pool.add({pool.mul({n(-1), x}), pool.mul({q(-1, 2), y})})},
                 {"negated terms cancel coefficients of -1", raw_mul({n(-1), pool.add({pool.mul({n(-1), x}), y})}),
                  pool.add({x, pool.mul({n(-1), y})})},
                 {"three factors", pool.mul({n(-1), y, pool.add({a, b})}), std::nullopt},
                 {"a one-term sum", raw_mul({n(-1), raw_add({x})}), std::nullopt},
                 {"-2 is not -1", raw_mul({n(-2), sum}), std::nullopt},
                 {"no sum", pool.mul({n(-1), x}), std::nullopt},
             });
}

TEST_F(StructuralRules, SplitNumericCoefficient) {
  // An empty coefficient means that no number was split off, and then rest is the input itself.
  // When the input is only a number, rest is 1.
  struct Case {
    const char* label;
    ExprId input;
    bool include_rationals;
    std::optional<BigRat> coefficient;
    ExprId rest;
  };
  // The flag decides whether Rational factors are gathered as well. For 2·(1/3)·x it gives 2/3 and
  // x when set, and 2 and (1/3)·x when not. Numbers are gathered from any position, so 2·x·3·y
  // gives 6 and x·y.
  std::vector<Case> cases{
      {"integer", n(7), false, BigRat(7), n(1)},
      {"rational excluded", q(1, 2), false, std::nullopt, q(1, 2)},
      {"rational included", q(1, 2), true, BigRat(1, 2), n(1)},
      {"product of numbers and symbols", pool.mul({n(2), x, n(3), y}), false, BigRat(6), pool.mul({x, y})},
      {"single rest factor", pool.mul({n(2), q(1, 3), x}), true, BigRat(2, 3), x},
      {"rational stays in the rest", pool.mul({n(2), q(1, 3), x}), false, BigRat(2), pool.mul({q(1, 3), x})},
      {"no numeric factor", pool.mul({x, y}), true, std::nullopt, pool.mul({x, y})},
      {"symbol", x, true, std::nullopt, x},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoefficientSplit s = split_numeric_coefficient(c.input, pool, c.include_rationals);
    // Both sides must agree on having a coefficient before it is dereferenced below.
    ASSERT_EQ(s.coefficient.has_value(), c.coefficient.has_value());
    if (c.coefficient) {
      // The coefficient holds either a BigInt or a BigRat. Converting it to a rational lets one
      // column of the table serve for both; which type it holds is checked after the loop.
      EXPECT_EQ(exact_to_rational(*s.coefficient), *c.coefficient);
    }
    EXPECT_EQ(s.rest, c.rest) << show(s.rest);
  }
  // Two integers stay an integer; an integer times a rational is a rational.
  EXPECT_TRUE(
      std::holds_alternative<BigInt>(*split_numeric_coefficient(pool.mul({n(2), n(3), x}), pool, true).coefficient));
  // Here 2·(1/2) equals 1, yet the coefficient stays a BigRat: the type follows from the factors
  // and not from the value.
  EXPECT_TRUE(
      std::holds_alternative<BigRat>(*split_numeric_coefficient(pool.mul({n(2), q(1, 2), x}), pool, true).coefficient));
}

}  // namespace
}  // namespace veltrane
