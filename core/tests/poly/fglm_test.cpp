/*
 * Checks the conversion of a Gröbner basis from grevlex to lex order by fglm, and the helpers that
 * decide whether it applies. Such a conversion needs finitely many standard monomials, the ones
 * that no leading monomial divides, so the first tests cover that finiteness and the list itself.
 * Larger systems go through buchberger in grevlex order, then fglm, and the result is compared
 * with a lex basis computed directly. An answer has three outcomes that the tests keep apart: a
 * basis, an empty optional when fglm declines, and an error when the budget or a cancellation
 * stops it.
 */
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

// An error records a failure and then looks like a declined conversion to the caller, so tests of
// declining call fglm directly.
std::optional<std::vector<GbPoly>> run_fglm(const std::vector<GbPoly>& basis, std::size_t n) {
  auto r = fglm(basis, n);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : std::nullopt;
}

std::vector<GbPoly> grevlex_basis(std::vector<GbPoly> polys) {
  auto r = buchberger(std::move(polys), kGrevlex);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : std::vector<GbPoly>{};
}

// Builds x_i^e + c, with c added: pure(2, 0, 2, -1) is x^2 - 1.
GbPoly pure(std::size_t n, std::size_t i, std::uint32_t e, long c) {
  ExpVector v(n, 0);
  v[i] = e;
  return poly(n, {{v, BigRat(1)}, {ExpVector(n, 0), BigRat(c)}});
}

TEST(Fglm, ZeroDimensionality) {
  const std::size_t n = 2;
  EXPECT_TRUE(is_zero_dimensional({pure(n, 0, 2, -1), pure(n, 1, 2, -1)}, n));
  EXPECT_FALSE(is_zero_dimensional({poly(n, {{{1, 1}, BigRat(1)}, {{0, 0}, BigRat(-1)}})}, n));
  // The constant 1 has no solutions at all, and the answer for it is still false.
  EXPECT_FALSE(is_zero_dimensional({gbpoly_constant(BigRat(1), n)}, n));
  // Without polynomials each variable is free, so the monomials never end; with no variables the
  // monomial 1 is the only one, hence true on the next line.
  EXPECT_FALSE(is_zero_dimensional({}, n));
  EXPECT_TRUE(is_zero_dimensional({}, 0));
  // Zero elements are passed over.
  EXPECT_TRUE(is_zero_dimensional({GbPoly(n), pure(n, 0, 1, 0), pure(n, 1, 3, 2)}, n));
}

TEST(Fglm, StandardMonomials) {
  const std::size_t n = 2;
  auto s = standard_monomials({pure(n, 0, 2, -1), pure(n, 1, 2, -1)}, n);
  ASSERT_TRUE(s);
  // x^2 and y^2 lead, leaving 1, y, x and xy, listed in ascending lex order with x above y.
  EXPECT_EQ(*s, (std::vector<ExpVector>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  // x^51 and y leave the 51 monomials 1 to x^50, one more than is accepted; the next case has
  // exactly 50.
  EXPECT_FALSE(standard_monomials({pure(n, 0, 51, -1), pure(n, 1, 1, -1)}, n));
  auto s50 = standard_monomials({pure(n, 0, 50, -1), pure(n, 1, 1, -1)}, n);
  ASSERT_TRUE(s50);
  EXPECT_EQ(s50->size(), 50u);
}

TEST(Fglm, SmallConversions) {
  const std::size_t n = 2;
  // x - y and y^2 - 1/2 already form a lex basis, so the conversion changes nothing but the order
  // of the list.
  const GbPoly line = poly(n, {{{1, 0}, BigRat(1)}, {{0, 1}, BigRat(-1)}});
  const GbPoly half = poly(n, {{{0, 2}, BigRat(1)}, {{0, 0}, BigRat(-1, 2)}});
  // Ascending lex leading monomial: y^2 - 1/2 before x - y.
  EXPECT_EQ(run_fglm({line, half}, n), (std::vector<GbPoly>{half, line}));
  // The basis {1} converts to itself although is_zero_dimensional answers false for it, so that
  // answer alone must not make fglm decline.
  EXPECT_EQ(run_fglm({gbpoly_constant(BigRat(1), n)}, n), (std::vector<GbPoly>{gbpoly_constant(BigRat(1), n)}));
  const std::vector<GbPoly> one_var = {pure(1, 0, 3, -2)};
  EXPECT_EQ(run_fglm(one_var, 1), one_var);

  // The lex leading monomials z^3, y^2 and x leave 3·2·1 = 6 standard monomials, well within the
  // limit.
  const auto cyc = grevlex_basis(gbtest::cyclic(3));
  const std::size_t m = 3;
  const GbPoly z3 = poly(m, {{{0, 0, 3}, BigRat(1)}, {{0, 0, 0}, BigRat(-1)}});
  const GbPoly y2 = poly(m, {{{0, 2, 0}, BigRat(1)}, {{0, 1, 1}, BigRat(1)}, {{0, 0, 2}, BigRat(1)}});
  const GbPoly lin = poly(m, {{{1, 0, 0}, BigRat(1)}, {{0, 1, 0}, BigRat(1)}, {{0, 0, 1}, BigRat(1)}});
  EXPECT_EQ(run_fglm(cyc, m), (std::vector<GbPoly>{z3, y2, lin}));
}

TEST(Fglm, DeclinesAtTheStaircaseLimitAndForInfiniteStaircases) {
  const std::size_t n = 2;
  // Declining is a successful result that holds no basis, so ok() is checked first and the
  // optional after it.
  auto declined = fglm({pure(n, 0, 51, -1), pure(n, 1, 1, -1)}, n);
  ASSERT_TRUE(declined.ok());
  EXPECT_FALSE(*declined);
  auto converted = run_fglm({pure(n, 0, 50, -1), pure(n, 1, 1, -1)}, n);
  ASSERT_TRUE(converted);
  EXPECT_EQ(as_set(*converted), as_set({pure(n, 0, 50, -1), pure(n, 1, 1, -1)}));
  // x·y - 1: no pure power of either variable.
  auto infinite = fglm({poly(n, {{{1, 1}, BigRat(1)}, {{0, 0}, BigRat(-1)}})}, n);
  ASSERT_TRUE(infinite.ok());
  EXPECT_FALSE(*infinite);
  // cyclic-4 has a curve of solutions.
  const auto c4 = grevlex_basis(gbtest::cyclic(4));
  EXPECT_FALSE(is_zero_dimensional(c4, 4));
  auto curve = fglm(c4, 4);
  ASSERT_TRUE(curve.ok());
  EXPECT_FALSE(*curve);
}

// The conversion of a grevlex basis is the lex basis computed directly (by
// Buchberger where lex Buchberger is quick, else by the signature run),
// listed by ascending lex leading monomial, reduced, and every generator
// reduces to zero by it.
TEST(Fglm, AgreesWithLexBuchberger) {
  struct Case {
    std::string name;
    std::vector<GbPoly> system;
  };
  const std::vector<Case> systems = {
      {"cyclic-5", gbtest::cyclic(5)},
      {"katsura-3", gbtest::katsura(3)},
      {"katsura-4", gbtest::katsura(4)},
      {"rational",
       {poly(2, {{{2, 0}, BigRat(3, 7)}, {{0, 1}, BigRat(1)}, {{0, 0}, BigRat(-5)}}),
        poly(2, {{{0, 3}, BigRat(2)}, {{1, 0}, BigRat(-1, 3)}, {{0, 0}, BigRat(1)}})}},
      // Coefficients of hundreds of bits: the lift needs many primes.
      {"large",
       {poly(2, {{{2, 0}, BigRat(1)},
                 {{0, 1}, BigRat(BigInt("1000000000000000000000000000057"), BigInt(3))},
                 {{0, 0}, BigRat(BigInt("-99999999999999999999999999999999999999999999999999999999999999999999997"))}}),
        poly(2, {{{0, 2}, BigRat(1)},
                 {{1, 0}, BigRat(BigInt("-12345678901234567890123456789"), BigInt(7))},
                 {{0, 0}, BigRat(-2)}})}},
  };
  for (const auto& c : systems) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.system.front().n_vars;
    const auto g = grevlex_basis(c.system);
    ASSERT_TRUE(is_zero_dimensional(g, n));
    auto lex = run_fglm(g, n);
    ASSERT_TRUE(lex);
    // The route is chosen by name: a system added without its name here takes the f5 route.
    const bool small = c.name == "katsura-3" || c.name == "rational" || c.name == "large";
    auto reference = small ? buchberger(c.system, kLex) : f5(c.system, kLex);
    ASSERT_TRUE(reference.ok());
    // Compared as sets because the reference may list its elements in another order; the order of
    // the converted basis is checked separately below.
    EXPECT_EQ(as_set(*lex), as_set(*reference));
    EXPECT_TRUE(gbtest::is_reduced(*lex, kLex));
    EXPECT_TRUE(gbtest::all_reduce_to_zero(c.system, *lex, kLex));
    // The comparison is strict, so it also rules out two elements with the same leading monomial.
    for (std::size_t i = 1; i < lex->size(); ++i) {
      EXPECT_TRUE(monomial_cmp(kLex, *gbpoly_leading_monomial((*lex)[i - 1], kLex),
                               *gbpoly_leading_monomial((*lex)[i], kLex)) < 0);
    }
  }
}

TEST(Fglm, StopsOnBudgetAndCancel) {
  // Computed before the budget is pushed, so that the five steps are spent by fglm and not by
  // buchberger.
  const auto g = grevlex_basis(gbtest::cyclic(5));
  push_budget(BudgetLimits{std::nullopt, 5, std::nullopt, std::nullopt});
  auto r = fglm(g, 5);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BudgetExceeded::Kind::Steps);

  request_cancel();
  auto c = fglm(g, 5);
  // The request is cleared before the assertions; if one of them ended the test first, the flag
  // would stay set for later work.
  clear_cancel();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, BudgetExceeded::Kind::Cancelled);
}

}  // namespace
}  // namespace veltrane
