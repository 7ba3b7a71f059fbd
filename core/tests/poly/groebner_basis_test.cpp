#include <gtest/gtest.h>

#include <vector>

#include "gbpoly_fixture.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {
namespace {

using gbtest::parse;
using gbtest::parse_list;

TEST(GroebnerBasis, GradedEntry) {
  auto r = groebner_buchberger_entry(parse_list({"x^2 + y^2 - 1", "x - y"}, "xy"), kGrevlex);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->order, kGrevlex);
  EXPECT_EQ(r->polys, parse_list({"x - y", "y^2 - 1/2"}, "xy"));
  for (MonomialOrder o : {kLex, kGrlex, kGrevlex}) {
    auto unit = groebner_buchberger_entry(parse_list({"x", "x - 1"}, "x"), o);
    ASSERT_TRUE(unit.ok());
    EXPECT_EQ(unit->polys, parse_list({"1"}, "x"));
    EXPECT_TRUE(groebner_contains(*unit, parse("x^7 - 3", "x")));
  }
}

TEST(GroebnerBasis, ReduceAndContains) {
  const GroebnerBasis b{parse_list({"y^2 - 1/2", "x - y"}, "xy"), kLex};
  EXPECT_EQ(groebner_reduce_entry(b, parse("x^2", "xy")), parse("1/2", "xy"));
  EXPECT_TRUE(groebner_contains(b, parse("x^2 - 1/2", "xy")));
  EXPECT_FALSE(groebner_contains(b, parse("x", "xy")));
  EXPECT_TRUE(groebner_contains(b, GbPoly(2)));
  // Membership agrees with multiplying back: any combination of the
  // generators is contained.
  const GbPoly combo =
      gbpoly_add(gbpoly_mul(parse("x^3 - 2*y", "xy"), b.polys[0]), gbpoly_mul(parse("7*x*y + 1", "xy"), b.polys[1]));
  EXPECT_TRUE(groebner_contains(b, combo));
  EXPECT_FALSE(groebner_contains(b, gbpoly_add(combo, parse("y", "xy"))));
  const GroebnerBasis empty{{}, kGrevlex};
  EXPECT_EQ(groebner_reduce_entry(empty, parse("x + 1", "xy")), parse("x + 1", "xy"));
}

TEST(GroebnerBasis, Eliminate) {
  const GroebnerBasis b{parse_list({"t - x", "x^2 - y"}, "txy"), kLex};
  const std::vector<std::size_t> t{0};
  EXPECT_EQ(groebner_eliminate(b, t), (GroebnerBasis{parse_list({"x^2 - y"}, "txy"), kLex}));
  EXPECT_EQ(groebner_eliminate(b, std::vector<std::size_t>{}), b);
  const std::vector<std::size_t> beyond{0, 9};
  EXPECT_EQ(groebner_eliminate(b, beyond).polys.size(), 1u);
}

}  // namespace
}  // namespace veltrane
