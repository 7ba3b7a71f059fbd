#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "groebner_systems.hpp"

namespace veltrane {
namespace {

using gbtest::as_set;
using gbtest::poly;

std::vector<GbPoly> run_f5(std::vector<GbPoly> polys, MonomialOrder order) {
  auto r = f5(std::move(polys), order);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : std::vector<GbPoly>{};
}

// The reduced basis by a second route: Buchberger, except for lex on a
// zero-dimensional ideal, where lex Buchberger is slow and the grevlex basis
// converted by FGLM serves.
std::vector<GbPoly> reference_basis(const std::vector<GbPoly>& system, MonomialOrder order) {
  const std::size_t n = system.front().n_vars;
  if (order == kLex) {
    auto g = buchberger(system, kGrevlex);
    EXPECT_TRUE(g.ok());
    if (g.ok() && is_zero_dimensional(*g, n)) {
      auto l = fglm(*g, n);
      EXPECT_TRUE(l.ok() && *l);
      if (l.ok() && *l) return **l;
    }
  }
  auto r = buchberger(system, order);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : std::vector<GbPoly>{};
}

// The signature basis is the reduced basis Buchberger computes: the same set
// of polynomials, reduced, and every generator reduces to zero by it.
TEST(SignatureGb, SameReducedBasisAsBuchberger) {
  struct Case {
    std::string name;
    std::vector<GbPoly> system;
    std::vector<MonomialOrder> orders;
  };
  const std::vector<MonomialOrder> all = {kLex, kGrlex, kGrevlex};
  const std::vector<Case> systems = {
      {"cyclic-4", gbtest::cyclic(4), all},
      {"cyclic-5", gbtest::cyclic(5), all},
      {"katsura-3", gbtest::katsura(3), all},
      {"katsura-4", gbtest::katsura(4), all},
      // katsura-5 in lex takes the signature run minutes; it is left out.
      {"katsura-5", gbtest::katsura(5), {kGrlex, kGrevlex}},
  };
  for (const auto& c : systems) {
    for (MonomialOrder order : c.orders) {
      SCOPED_TRACE(c.name + " order " + std::to_string(order));
      const auto reference = reference_basis(c.system, order);
      const auto basis = run_f5(c.system, order);
      EXPECT_EQ(as_set(basis), as_set(reference));
      EXPECT_TRUE(gbtest::is_reduced(basis, order));
      EXPECT_TRUE(gbtest::all_reduce_to_zero(c.system, basis, order));
    }
  }
}

TEST(SignatureGb, SmallCases) {
  const std::size_t n = 2;
  auto x = gbtest::var(n, 0), y = gbtest::var(n, 1);
  auto c = [&](long v) { return gbpoly_constant(BigRat(v), n); };
  const GbPoly circle = gbpoly_add(gbpoly_add(gbpoly_mul(x, x), gbpoly_mul(y, y)), c(-1));
  const GbPoly line = gbpoly_add(x, gbpoly_neg(y));
  const GbPoly half = poly(n, {{{0, 2}, BigRat(1)}, {{0, 0}, BigRat(-1, 2)}});
  for (MonomialOrder order : {kLex, kGrlex, kGrevlex}) {
    EXPECT_EQ(as_set(run_f5({circle, line}, order)), as_set({line, half}));
  }
  // No input, only zeros: the zero ideal.
  EXPECT_TRUE(run_f5({}, kLex).empty());
  EXPECT_TRUE(run_f5({GbPoly(n), GbPoly(n)}, kGrevlex).empty());
  // A zero input still takes a generator position.
  EXPECT_EQ(run_f5({GbPoly(n), gbpoly_add(x, c(-1))}, kLex), (std::vector<GbPoly>{gbpoly_add(x, c(-1))}));
  // Coprime leading monomials: the inputs made monic, in input order (the
  // basis lists its elements by the generator they descend from).
  const GbPoly a = gbpoly_add(gbpoly_mul(c(3), x), c(-3)), b = gbpoly_add(y, c(-2));
  EXPECT_EQ(run_f5({a, b}, kLex), (std::vector<GbPoly>{gbpoly_add(x, c(-1)), b}));
  // The inconsistent system gives the unit ideal.
  EXPECT_EQ(run_f5({x, gbpoly_add(x, c(-1))}, kGrevlex), (std::vector<GbPoly>{c(1)}));
  // Scaling an input, or giving it twice, changes nothing.
  EXPECT_EQ(as_set(run_f5({gbpoly_mul(c(-7), circle), line, line}, kGrevlex)), as_set({line, half}));
}

TEST(SignatureGb, Cyclic3) {
  const std::size_t n = 3;
  const auto sys = gbtest::cyclic(3);
  const GbPoly want1 = poly(n, {{{0, 2, 0}, BigRat(1)}, {{0, 1, 1}, BigRat(1)}, {{0, 0, 2}, BigRat(1)}});
  const GbPoly want2 = poly(n, {{{0, 0, 3}, BigRat(1)}, {{0, 0, 0}, BigRat(-1)}});
  for (MonomialOrder order : {kLex, kGrevlex}) {
    EXPECT_EQ(as_set(run_f5(sys, order)), as_set({sys[0], want1, want2}));
  }
}

TEST(SignatureGb, StopsOnBudgetAndCancel) {
  push_budget(BudgetLimits{std::nullopt, 5, std::nullopt, std::nullopt});
  auto r = f5(gbtest::cyclic(5), kGrevlex);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BudgetExceeded::Kind::Steps);

  request_cancel();
  auto c = f5(gbtest::katsura(4), kLex);
  clear_cancel();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, BudgetExceeded::Kind::Cancelled);
}

}  // namespace
}  // namespace veltrane
