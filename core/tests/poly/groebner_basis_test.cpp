#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gbpoly_fixture.hpp"
#include "groebner_systems.hpp"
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

// The public entries reach the basis by faster roads (the signature run,
// modular FGLM) than Buchberger's algorithm; the reduced basis is unique, so
// they must give Buchberger's set exactly. Where lex Buchberger is too slow
// to serve as the reference, the lex result is certified a second way: its
// elements lie in the ideal (they reduce to zero by Buchberger's grevlex
// basis), the generators reduce to zero by it, it passes Buchberger's
// criterion and it is reduced, which makes it the reduced lex basis.
// One generator is its own basis: the lex entry gives it made monic, as
// Buchberger's algorithm does, in one variable or several.
TEST(GroebnerBasis, OneGeneratorIsItsBasisMadeMonic) {
  for (const char* text : {"5*x - 10", "3", "2*x^2*y - 4*y + 6", "-1/3*y^3 + x*y + 7*x^2"}) {
    SCOPED_TRACE(text);
    const std::vector<GbPoly> system{gbtest::parse(text, "xy")};
    auto entry = groebner_lex(system);
    auto textbook = buchberger(system, kLex);
    ASSERT_TRUE(entry.ok() && textbook.ok());
    EXPECT_EQ(entry->order, kLex);
    EXPECT_EQ(entry->polys, *textbook);
  }
}

TEST(GroebnerBasis, EntriesGiveBuchbergersBasis) {
  struct Case {
    std::string name;
    std::vector<GbPoly> system;
    bool lex_reference;  // lex Buchberger is quick enough to compare with
  };
  const std::vector<Case> systems = {
      {"cyclic-4", gbtest::cyclic(4), true},    {"cyclic-5", gbtest::cyclic(5), false},
      {"katsura-3", gbtest::katsura(3), true},  {"katsura-4", gbtest::katsura(4), false},
      {"katsura-5", gbtest::katsura(5), false},
  };
  for (const auto& c : systems) {
    for (MonomialOrder order : {kLex, kGrlex, kGrevlex}) {
      SCOPED_TRACE(c.name + " order " + std::to_string(order));
      auto entry = order == kLex ? groebner_lex(c.system) : groebner_buchberger_entry(c.system, order);
      auto signature = groebner_f5_entry(c.system, order);
      ASSERT_TRUE(entry.ok() && signature.ok());
      EXPECT_EQ(entry->order, order);
      EXPECT_EQ(signature->order, order);
      EXPECT_EQ(gbtest::as_set(signature->polys), gbtest::as_set(entry->polys));
      if (order != kLex || c.lex_reference) {
        auto textbook = buchberger(c.system, order);
        ASSERT_TRUE(textbook.ok());
        EXPECT_EQ(gbtest::as_set(entry->polys), gbtest::as_set(*textbook));
        continue;
      }
      auto graded = buchberger(c.system, kGrevlex);
      ASSERT_TRUE(graded.ok());
      EXPECT_TRUE(gbtest::all_reduce_to_zero(entry->polys, *graded, kGrevlex));
      EXPECT_TRUE(gbtest::all_reduce_to_zero(c.system, entry->polys, kLex));
      EXPECT_TRUE(gbtest::is_groebner_basis(entry->polys, kLex));
      EXPECT_TRUE(gbtest::is_reduced(entry->polys, kLex));
    }
  }
  // The graded entries list the basis by ascending leading monomial.
  auto k4 = groebner_buchberger_entry(gbtest::katsura(4), kGrevlex);
  ASSERT_TRUE(k4.ok());
  for (std::size_t i = 1; i < k4->polys.size(); ++i) {
    EXPECT_TRUE(monomial_cmp(kGrevlex, *gbpoly_leading_monomial(k4->polys[i - 1], kGrevlex),
                             *gbpoly_leading_monomial(k4->polys[i], kGrevlex)) < 0);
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
