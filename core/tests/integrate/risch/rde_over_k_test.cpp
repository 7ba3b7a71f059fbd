/*
 * Checks the same kind of equation with coefficients in the number field ℚ(α), α² = 2, together
 * with a logarithmic variant and the linear solver over that field. Two vectors are nested: a
 * KPoly runs over powers of x, and its entries are QPolys in α. For the equation and linear
 * solvers an absent outer result means undecided, while an empty inner one says that nothing
 * solves the input; the logarithmic solver reports its verdict as a kind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "integrate/risch/rational_rde.hpp"
#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using LK = LogRdeOutcome::Kind;

const NumberField kRdeKField{qp({-2, 0, 1})};  // α² = 2
const QPoly kRdeAlpha = qp({0, 1});

// Makes a polynomial in x with integer coefficients, so a coefficient with α has to be written as
// a KPoly directly. Trimming keeps zero as the empty vector.
KPoly rdek(std::initializer_list<long> cs) {
  KPoly p;
  for (long c : cs) p.push_back(kRdeKField.from_i64(c));
  return kpoly_trim(std::move(p));
}

TEST(RischRdeOverK, RationalSolutionsAndProofs) {
  struct Case {
    const char* what;
    KPoly f, a, b;
    bool solvable;
    KPoly num, den;
  };
  const KPoly x2 = rdek({0, 0, 1});
  // f is a polynomial and the right side is a/b. A zero a wins over a zero b and gives 0/1, while
  // a zero b under a nonzero a counts as no solution, not as an error.
  const std::vector<Case> cases = {
      {"y' = 1/x^2", {}, rdek({1}), x2, true, rdek({-1}), rdek({0, 1})},
      {"y' = alpha/x^2", {}, KPoly{kRdeAlpha}, x2, true, KPoly{kRdeKField.neg(kRdeAlpha)}, rdek({0, 1})},
      {"y' + y = x", rdek({1}), rdek({0, 1}), rdek({1}), true, rdek({-1, 1}), rdek({1})},
      {"y' = 1/x has no rational solution", {}, rdek({1}), rdek({0, 1}), false, {}, {}},
      {"a = 0 whatever b", rdek({3}), {}, {}, true, {}, rdek({1})},
      {"b = 0", {}, rdek({1}), {}, false, {}, {}},
      // y = (x+1)/x² = (x² + x)/x³: the candidate over h = x² comes back reduced.
      {"y' = -(x+2)/x^3", {}, rdek({-2, -1}), rdek({0, 0, 0, 1}), true, rdek({1, 1}), rdek({0, 0, 1})},
  };
  for (const Case& c : cases) {
    auto r = solve_rde_over_k(kRdeKField, c.f, c.a, c.b);
    ASSERT_TRUE(r) << c.what;
    ASSERT_EQ(r->has_value(), c.solvable) << c.what;
    if (!c.solvable) continue;
    EXPECT_TRUE(kpoly_eq((*r)->first, c.num)) << c.what;
    EXPECT_TRUE(kpoly_eq((*r)->second, c.den)) << c.what;
  }
}

TEST(RischRdeOverK, LogarithmicTopCoefficient) {
  struct Case {
    const char* what;
    KPoly a, b, e, p;
    std::int64_t n;
    LK kind;
    QPoly c;
  };
  const KPoly x = rdek({0, 1});
  // The rows fit y′ + (n + 1)·c·e/p = a/b with unknown y and constant c, so n = −1 removes c from
  // the equation. 1/(x + 1) fails because y′ has no residues and c/x has its pole at 0, not at −1.
  const std::vector<Case> cases = {
      {"a = 0", {}, x, rdek({1}), x, 0, LK::Constant, {}},
      {"n = -1", rdek({1}), x, rdek({1}), x, -1, LK::NotApplicable, {}},
      {"e = 0", rdek({1}), x, {}, x, 0, LK::NotApplicable, {}},
      {"p = 0", rdek({1}), x, rdek({1}), {}, 0, LK::NotApplicable, {}},
      {"b = 0", rdek({1}), {}, rdek({1}), x, 0, LK::NoSolution, {}},
      {"2/x = c/x", rdek({2}), x, rdek({1}), x, 0, LK::Constant, qp({2})},
      {"1/(x+1) against 1/x", rdek({1}), rdek({1, 1}), rdek({1}), x, 0, LK::NoSolution, {}},
      // (1/x)' + c·2·(1/x) = (2α·x − 1)/x²: c = α.
      {"with y and an irrational c", KPoly{kRdeKField.from_i64(-1), kRdeKField.mul(kRdeKField.from_i64(2), kRdeAlpha)},
       rdek({0, 0, 1}), rdek({1}), x, 1, LK::Constant, kRdeAlpha},
  };
  for (const Case& c : cases) {
    auto r = solve_log_rde_over_k(kRdeKField, c.a, c.b, c.e, c.p, c.n);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->kind, c.kind) << c.what;
    if (c.kind == LK::Constant) {
      EXPECT_EQ(r->c, c.c) << c.what;
    }
  }
}

TEST(RischRdeOverK, LinearSolveEdgeCases) {
  // No rows: every column zero.
  auto none = kpoly_linear_solve(kRdeKField, {}, {}, 3);
  ASSERT_TRUE(none && *none);
  EXPECT_EQ((*none)->size(), 3U);
  for (const QPoly& v : **none) EXPECT_TRUE(v.empty());
  // x₀ + α·x₁ = 2α, underdetermined: the free column stays zero.
  auto under = kpoly_linear_solve(kRdeKField, {{kRdeKField.from_i64(1), kRdeAlpha}},
                                  {kRdeKField.mul(kRdeKField.from_i64(2), kRdeAlpha)}, 2);
  ASSERT_TRUE(under && *under);
  EXPECT_EQ((**under)[0], kRdeKField.mul(kRdeKField.from_i64(2), kRdeAlpha));
  EXPECT_TRUE((**under)[1].empty());
  // A pivot α: x = 1/α = α/2.
  auto piv = kpoly_linear_solve(kRdeKField, {{kRdeAlpha}}, {kRdeKField.from_i64(1)}, 1);
  ASSERT_TRUE(piv && *piv);
  EXPECT_EQ((**piv)[0], (QPoly{BigRat(0), BigRat(1, 2)}));
  // A zero row with a nonzero right-hand side, found only after the
  // elimination: x + y = 1, 2x + 2y = 3.
  auto bad = kpoly_linear_solve(
      kRdeKField, {{kRdeKField.from_i64(1), kRdeKField.from_i64(1)}, {kRdeKField.from_i64(2), kRdeKField.from_i64(2)}},
      {kRdeKField.from_i64(1), kRdeKField.from_i64(3)}, 2);
  // Taking twice the first row from the second leaves 0 = 1.
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->has_value());
  // Over a reducible m (α² = 1), the pivot α − 1 has no inverse: undecided.
  const NumberField reducible{qp({-1, 0, 1})};
  auto zd = kpoly_linear_solve(reducible, {{qp({-1, 1})}}, {qp({1})}, 1);
  // Here (α − 1)(α + 1) = 0, so α − 1 divides zero. The failure has to stay in the outer layer, or
  // it would pass as a proof of no solution.
  ASSERT_FALSE(zd);
  EXPECT_EQ(zd.error().kind, KAbsent::Kind::ZeroDivisor);
}

}  // namespace
}  // namespace veltrane
