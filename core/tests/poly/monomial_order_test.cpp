/*
 * Compares exponent vectors under the lexicographic, graded and graded reverse lexicographic
 * orders, then checks how order names are parsed. Each table row is run both ways round, so one
 * expected result covers both directions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "poly/monomial_order.hpp"

namespace veltrane {
namespace {

TEST(MonomialOrder, Comparisons) {
  using V = std::vector<std::uint32_t>;
  using O = std::strong_ordering;
  struct Case {
    MonomialOrder order;
    V a, b;
    O want;
  };
  // Under kGrevlex, {1, 1, 1} and {2, 0, 1} tie on degree 3 and on the last exponent 1; then 1
  // against 0 in the middle makes the first one less.
  const Case cases[] = {
      {kLex, {1, 0, 0}, {0, 2, 1}, O::greater},
      {kLex, {0, 1, 0}, {1, 0, 0}, O::less},
      {kLex, {1, 2}, {1, 2, 0}, O::less},  // a proper prefix is less
      {kGrlex, {0, 2, 1}, {1, 0, 0}, O::greater},
      {kGrlex, {1, 1, 0}, {0, 2, 0}, O::greater},
      {kGrevlex, {1, 1, 1}, {2, 0, 1}, O::less},
      {kGrevlex, {2, 0, 0}, {1, 0, 1}, O::greater},
      {kGrevlex, {1, 2}, {0, 1, 2}, O::equal},                      // runs out: equal
      {7, {2, 0, 0}, {1, 0, 1}, O::greater},                        // codes above 2 are grevlex
      {kGrlex, {4000000000u, 4000000000u}, {1, 1, 1}, O::greater},  // degrees in 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monomial_cmp(c.order, c.a, c.b), c.want) << int(c.order);
    // Comparing 0 with an ordering from the left reverses it: greater becomes less, and equal
    // stays equal.
    EXPECT_EQ(monomial_cmp(c.order, c.b, c.a), 0 <=> (monomial_cmp(c.order, c.a, c.b) <=> 0));
  }
  for (MonomialOrder o : {kLex, kGrlex, kGrevlex}) {
    EXPECT_EQ(monomial_cmp(o, V{}, V{}), O::equal);
    EXPECT_EQ(monomial_cmp(o, V{3, 1, 4}, V{3, 1, 4}), O::equal);
  }
}

TEST(MonomialOrder, Names) {
  EXPECT_EQ(parse_monomial_order("lex"), kLex);
  EXPECT_EQ(parse_monomial_order("grlex"), kGrlex);
  EXPECT_EQ(parse_monomial_order("grevlex"), kGrevlex);
  EXPECT_EQ(parse_monomial_order("degrevlex"), kGrevlex);
  EXPECT_EQ(parse_monomial_order("Lex"), kUnknownOrder);
  EXPECT_EQ(parse_monomial_order(""), kUnknownOrder);
}

}  // namespace
}  // namespace veltrane
