// The primary decomposition and the radical, each answer checked a second
// way: the primaries intersect to the ideal, each prime holds its primary
// and a power of each of its generators lies in the primary; a radical
// holds the ideal and is its own radical.
#include <gtest/gtest.h>

#include "../poly/groebner_systems.hpp"
#include "ideal/ideal.hpp"

namespace veltrane {
namespace {

using gbtest::as_set;
using gbtest::parse;
using gbtest::parse_list;

// Checks a decomposition from its definition, without an expected answer. The bases in comps must
// be in the order o, since they are used for reduction as they stand. A failed ASSERT leaves only
// this helper, and the calling test runs on.
void expect_decomposes(const std::vector<GbPoly>& gens, const std::vector<PrimaryComponent>& comps, MonomialOrder o) {
  ASSERT_FALSE(comps.empty());
  // The intersection starts from the first primary, so a single component is compared with the
  // ideal directly.
  std::vector<GbPoly> acc = comps.front().primary.polys;
  for (std::size_t k = 1; k < comps.size(); ++k) acc = ideal_intersection(acc, comps[k].primary.polys, o)->polys;
  const std::vector<GbPoly> ideal = buchberger(gens, o).value();
  EXPECT_TRUE(ideals_equal(acc, o, ideal, o));
  for (const PrimaryComponent& c : comps) {
    // The primary must lie inside its prime: each of its generators has to reduce to zero by the
    // prime's basis.
    EXPECT_TRUE(basis_contains_all(c.associated_prime.polys, o, c.primary.polys));
    for (const GbPoly& p : c.associated_prime.polys) {
      bool power_inside = false;
      GbPoly q = p;
      // The first pass tests p itself and each later pass one power more, up to p¹². A component
      // that needs a higher power would fail here although it is correct, so raise the limit along
      // with harder examples.
      for (int k = 0; k < 12 && !power_inside; ++k, q = gbpoly_mul(q, p)) {
        power_inside = gbpoly_reduce(q, c.primary.polys, o).is_zero();
      }
      EXPECT_TRUE(power_inside);
    }
  }
}

// Checks that r holds the generators and that taking the radical again changes nothing. The unit
// ideal would pass both checks too, so the callers also compare r with an expected answer.
void expect_radical_of(const std::vector<GbPoly>& gens, const GroebnerBasis& r, MonomialOrder o) {
  EXPECT_TRUE(basis_contains_all(r.polys, o, gens));
  auto again = radical(r.polys, o);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(ideals_equal(again->polys, o, r.polys, o));
}

// (primary, associated prime) of each component, in order.
using Expected = std::vector<std::pair<std::vector<std::string_view>, std::vector<std::string_view>>>;

TEST(PrimaryDecomposition, CertifiedClasses) {
  // The second row has an embedded component: (x², x·y) = (x) ∩ (x², y), and the prime (x, y)
  // contains (x). In the fourth, y³ − 2 is irreducible over the rationals, so the ideal is already
  // prime. In the last, y = 1 turns the first generator into (x − 1)².
  const std::vector<std::tuple<std::vector<std::string_view>, std::string_view, Expected>> cases = {
      {{"x^2*y"}, "xy", {{{"x^2"}, {"x"}}, {{"y"}, {"y"}}}},
      {{"x^2", "x*y"}, "xy", {{{"x"}, {"x"}}, {{"x^2", "y"}, {"x", "y"}}}},
      {{"x*y", "x*z"}, "xyz", {{{"x"}, {"x"}}, {{"y", "z"}, {"y", "z"}}}},
      {{"x - y^2", "y^3 - 2"}, "xy", {{{"x - y^2", "y^3 - 2"}, {"x - y^2", "y^3 - 2"}}}},
      {{"x*y", "y^2 - y"}, "xy", {{{"y"}, {"y"}}, {{"x", "y - 1"}, {"x", "y - 1"}}}},
      {{"x^2 - 2*x*y + y^2", "y - 1"}, "xy", {{{"x^2 - 2*x + 1", "y - 1"}, {"x - 1", "y - 1"}}}},
  };
  for (const auto& [gens_text, vars, expected] : cases) {
    const std::vector<GbPoly> gens = parse_list(gens_text, vars);
    auto comps = primary_decomposition(gens, kLex);
    ASSERT_TRUE(comps.ok()) << gens_text.front();
    // The sizes must agree before the loop indexes both lists. Components are matched by position,
    // so a change in their order fails this test.
    ASSERT_EQ(comps->size(), expected.size()) << gens_text.front();
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_TRUE(ideals_equal((*comps)[k].primary.polys, kLex, parse_list(expected[k].first, vars), kLex));
      EXPECT_TRUE(ideals_equal((*comps)[k].associated_prime.polys, kLex, parse_list(expected[k].second, vars), kLex));
      EXPECT_EQ((*comps)[k].primary.order, kLex);
    }
    expect_decomposes(gens, *comps, kLex);
  }
}

TEST(PrimaryDecomposition, PrincipalIdealComponentsAsASet) {
  auto comps = primary_decomposition(parse_list({"x^2 - 1"}, "x"), kLex);
  ASSERT_TRUE(comps.ok());
  std::vector<GbPoly> primes;
  for (const auto& c : *comps) {
    // The factors x − 1 and x + 1 are simple, so each primary equals its prime. Their order is
    // left open, and the primes are therefore compared as a set.
    EXPECT_EQ(c.primary, c.associated_prime);
    primes.push_back(c.associated_prime.polys.front());
  }
  EXPECT_EQ(as_set(primes), as_set(parse_list({"x - 1", "x + 1"}, "x")));
  expect_decomposes(parse_list({"x^2 - 1"}, "x"), *comps, kLex);
}

TEST(PrimaryDecomposition, UnitAndZeroIdeals) {
  // x − (x − 1) = 1, so this is the whole ring, which has no primary components. The answer is an
  // empty list, not an error.
  EXPECT_TRUE(primary_decomposition(parse_list({"x", "x - 1"}, "xy"), kLex)->empty());
  // A zero generator gives the zero ideal, which is prime in a polynomial ring. It is thus one
  // component with empty bases, unlike an empty generator list, which is an input error.
  auto zero = primary_decomposition({GbPoly(2)}, kLex);
  ASSERT_TRUE(zero.ok());
  ASSERT_EQ(zero->size(), 1u);
  EXPECT_TRUE((*zero)[0].primary.polys.empty());
  EXPECT_TRUE((*zero)[0].associated_prime.polys.empty());
}

// (x_1·y_1, …, x_k·y_k) in 2k variables.
std::vector<GbPoly> pair_products(std::size_t k) {
  std::vector<GbPoly> out;
  for (std::size_t i = 0; i < k; ++i) {
    // Pair i owns the variables 2i and 2i + 1, so no two products share a variable.
    ExpVector e(2 * k, 0);
    e[2 * i] = 1;
    e[2 * i + 1] = 1;
    out.push_back(gbpoly_monomial(std::move(e), BigRat(1)));
  }
  return out;
}

TEST(PrimaryDecomposition, MonomialCeiling) {
  auto eight = primary_decomposition(pair_products(8), kLex);
  ASSERT_TRUE(eight.ok());
  // A minimal prime picks one variable from each product, which gives 2⁸ = 256 components. A ninth
  // pair would double that to 512, and the call refuses.
  EXPECT_EQ(eight->size(), 256u);
  EXPECT_FALSE(take_ideal_refusal().has_value());
  auto nine = primary_decomposition(pair_products(9), kLex);
  ASSERT_FALSE(nine.ok());
  EXPECT_EQ(std::get<IdealError>(nine.error()).message, kMonomialCeilingText);
  // A refusal is reported twice, in the returned error and in a separate note. Taking the note
  // clears it, so the second call finds nothing.
  EXPECT_EQ(take_ideal_refusal(),
            (IdealRefusal{std::string(kMonomialCeilingText), IdealRefusal::Kind::PrimaryDecomposition}));
  EXPECT_FALSE(take_ideal_refusal().has_value());
}

TEST(PrimaryDecomposition, RefusalsAndInputErrors) {
  // Neither generator factors over the rationals, but their difference is (x − y)·(x + y). The
  // ideal is therefore not prime, although each generator alone looks irreducible.
  auto refused = primary_decomposition(parse_list({"x^2 - 2", "y^2 - 2"}, "xy"), kLex);
  ASSERT_FALSE(refused.ok());
  const IdealError& e = std::get<IdealError>(refused.error());
  EXPECT_EQ(e.kind, IdealError::Kind::Message);
  EXPECT_EQ(e.message, kCannotCertifyText);
  const auto note = take_ideal_refusal();
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->code(), "E-IDEAL-006");

  auto none = primary_decomposition({}, kLex);
  EXPECT_EQ(std::get<IdealError>(none.error()).code(), "E-IDEAL-001");
  // Both polynomials print as x, but they live in rings with one and two variables, and that
  // mismatch is the error.
  auto mixed = primary_decomposition({parse("x", "x"), parse("x", "xy")}, kLex);
  EXPECT_EQ(std::get<IdealError>(mixed.error()).code(), "E-IDEAL-002");
  EXPECT_EQ(std::get<IdealError>(radical({}, kLex).error()).code(), "E-IDEAL-001");
  EXPECT_EQ(std::get<IdealError>(radical({parse("x", "x"), parse("x", "xy")}, kLex).error()).code(), "E-IDEAL-002");
}

TEST(PrimaryDecomposition, DepthLimit) {
  // CertifiedClasses decomposes this same ideal, so only the starting depth, one above the limit,
  // can cause the failure.
  auto deep = decompose_ideal(parse_list({"x*y", "y^2 - y"}, "xy"), kLex, kIdealMaxDepth + 1);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(std::get<IdealError>(deep.error()).code(), "E-IDEAL-003");
}

TEST(Radical, CertifiedAnswers) {
  // In (x²·y, x·y²) = x·y·(x, y) the embedded part at the origin vanishes in the radical, which
  // leaves x·y. The row with y² − y is its own radical.
  const std::vector<std::tuple<std::vector<std::string_view>, std::string_view, std::vector<std::string_view>>> cases =
      {
          {{"x^2", "y^3"}, "xy", {"x", "y"}},
          {{"x^2*y"}, "xy", {"x*y"}},
          {{"x^2*y^3 + 3*x^2*y^2 + 3*x^2*y + x^2"}, "xy", {"x*y + x"}},
          {{"x^2 - 2*x + 1", "y^2 - 4*y + 4"}, "xy", {"x - 1", "y - 2"}},
          {{"x*y", "y^2 - y"}, "xy", {"x*y", "y^2 - y"}},
          {{"x^2*y", "x*y^2"}, "xy", {"x*y"}},
          {{"x", "x - 1"}, "xy", {"1"}},
      };
  for (const auto& [gens_text, vars, expected] : cases) {
    for (MonomialOrder o : {kLex, kGrevlex}) {
      const std::vector<GbPoly> gens = parse_list(gens_text, vars);
      auto r = radical(gens, o);
      ASSERT_TRUE(r.ok()) << gens_text.front();
      EXPECT_EQ(r->order, o);
      EXPECT_TRUE(ideals_equal(r->polys, o, parse_list(expected, vars), kLex)) << gens_text.front();
      expect_radical_of(gens, *r, o);
    }
  }
  EXPECT_TRUE(radical({GbPoly(2)}, kLex)->polys.empty());
}

TEST(Radical, ZeroDimensionalSystems) {
  for (const auto& gens : {gbtest::katsura(4), gbtest::cyclic(5)}) {
    auto r = radical(gens, kLex);
    ASSERT_TRUE(r.ok());
    // Both systems are radical: the answer is their reduced lex basis.
    EXPECT_EQ(as_set(r->polys), as_set(groebner_lex(gens).value().polys));
  }
  // Three double points: the radical is the three simple points.
  const std::vector<GbPoly> gens = parse_list({"x^2 - 2*x*y + y^2", "y^3 - y", "z^2"}, "xyz");
  auto r = radical(gens, kLex);
  ASSERT_TRUE(r.ok());
  // The points have x = y, with y one of 0, 1 and −1, and z = 0. Only the squares on x − y and z
  // are removed, since y³ − y is already square-free.
  EXPECT_TRUE(ideals_equal(r->polys, kLex, parse_list({"x - y", "y^3 - y", "z"}, "xyz"), kLex));
  expect_radical_of(gens, *r, kLex);
  // Squaring every generator of katsura-2 keeps its points and its radical.
  std::vector<GbPoly> squared;
  for (const GbPoly& g : gbtest::katsura(2)) squared.push_back(gbpoly_mul(g, g));
  auto k2 = radical(squared, kLex);
  ASSERT_TRUE(k2.ok());
  EXPECT_EQ(as_set(k2->polys), as_set(groebner_lex(gbtest::katsura(2)).value().polys));
}

TEST(Radical, RefusalReplacesTheDecompositionNote) {
  auto r = radical(parse_list({"x*y", "x*z + y*z"}, "xyz"), kLex);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(std::get<IdealError>(r.error()).message, kRadicalRefusalText);
  const auto note = take_ideal_refusal();
  ASSERT_TRUE(note.has_value());
  // The caller sees one note, for the operation it asked for, and the last line checks that no
  // second one is left behind.
  EXPECT_EQ(note->kind, IdealRefusal::Kind::Radical);
  EXPECT_EQ(note->code(), "E-IDEAL-005");
  EXPECT_FALSE(take_ideal_refusal().has_value());
}

TEST(Radical, StopReachesTheCaller) {
  request_cancel();
  auto r = radical(gbtest::katsura(3), kLex);
  auto d = primary_decomposition(parse_list({"x*y", "y^2 - y"}, "xy"), kLex);
  // The request stays in force for both calls above. It is cleared before the assertions because a
  // failed ASSERT returns at once and would leave later tests cancelled.
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
  ASSERT_FALSE(d.ok());
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(d.error()));
}

}  // namespace
}  // namespace veltrane
