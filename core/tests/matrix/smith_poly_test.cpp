// The Smith normal form over ℚ[x]: the shape of S, U and V, U·A·V = S, the
// monic divisibility chain, and the transforms of the documented cases.
#include "matrix/smith_poly.hpp"

#include <gtest/gtest.h>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

// c0 + c1·x + ...
RatUniPoly poly(std::vector<BigRat> c) { return ratunipoly_trim(RatUniPoly{std::move(c)}); }
RatUniPoly k(long c) { return ratunipoly_constant(BigRat(c)); }

// Rows must have equal lengths, since value() is taken without a check.
PolyMatrix pm(PolyRows rows) { return PolyMatrix::from_rows(std::move(rows)).value(); }

// Schoolbook product; a.cols must equal b.rows, which is not checked. The entries of out start as
// the zero polynomial. A product without rows comes back as 0×0, because the column count cannot
// be recovered from an empty list of rows.
PolyMatrix pm_mul(const PolyMatrix& a, const PolyMatrix& b) {
  PolyRows out(a.rows, std::vector<RatUniPoly>(b.cols));
  for (std::size_t i = 0; i < a.rows; ++i) {
    for (std::size_t j = 0; j < b.cols; ++j) {
      for (std::size_t l = 0; l < a.cols; ++l)
        out[i][j] = ratunipoly_add(out[i][j], ratunipoly_mul(a.at(i, l), b.at(l, j)));
    }
  }
  return pm(std::move(out));
}

// A budget stop is recorded as a failure and yields an empty form, so the caller goes on without
// reading the value of a failed result.
SmithForm smith(const PolyMatrix& a) {
  Result<SmithForm, BudgetExceeded> f = smith_invariant_factors(a);
  EXPECT_TRUE(f.ok());
  return f.ok() ? std::move(f).value() : SmithForm{};
}

// U·A·V = S, S diagonal with monic entries each dividing the next and
// zeros last.
void expect_smith(const PolyMatrix& a, const SmithForm& f) {
  // The shape is asserted first because the loops below index S by the dimensions of A.
  ASSERT_EQ(f.s.rows, a.rows);
  ASSERT_EQ(f.s.cols, a.cols);
  EXPECT_EQ(pm_mul(pm_mul(f.u, a), f.v), f.s);
  // Off-diagonal entries leave the loop body early, so this flag follows the diagonal alone, from
  // top to bottom.
  bool zero_seen = false;
  for (std::size_t i = 0; i < a.rows; ++i) {
    for (std::size_t j = 0; j < a.cols; ++j) {
      const RatUniPoly& e = f.s.at(i, j);
      if (i != j) {
        EXPECT_TRUE(e.is_zero());
        continue;
      }
      if (e.is_zero()) {
        zero_seen = true;
        continue;
      }
      EXPECT_FALSE(zero_seen) << "a non-zero entry after a zero one";
      EXPECT_EQ(e.lc(), 1);
      // Checking neighbours is enough, as divisibility is transitive. The bound keeps i + 1 inside
      // both dimensions, and a zero successor is skipped because every polynomial divides 0.
      if (i + 1 < std::min(a.rows, a.cols) && !f.s.at(i + 1, i + 1).is_zero()) {
        EXPECT_TRUE(ratunipoly_divrem(f.s.at(i + 1, i + 1), e).second.is_zero());
      }
    }
  }
}

TEST(SmithPoly, EmptyShapes) {
  // U is square in the rows of A and V in its columns, so a 0×3 input gets a 0×0 U and a 3×3
  // identity V.
  const SmithForm wide = smith(PolyMatrix{{}, 0, 3});
  EXPECT_EQ(wide.s, (PolyMatrix{{}, 0, 3}));
  EXPECT_EQ(wide.u, PolyMatrix{});
  EXPECT_EQ(wide.v, pm(poly_rows_identity(3)));
  const SmithForm tall = smith(PolyMatrix{{}, 2, 0});
  EXPECT_EQ(tall.s, (PolyMatrix{{}, 2, 0}));
  EXPECT_EQ(tall.u, pm(poly_rows_identity(2)));
  EXPECT_EQ(tall.v, PolyMatrix{});
}

TEST(SmithPoly, DocumentedCases) {
  const RatUniPoly x = ratunipoly_x();
  const RatUniPoly x1 = poly({1, 1});
  struct Case {
    PolyMatrix a;
    PolyMatrix s;
    // Transforms are not unique, so they are compared only where a case lists them; the other
    // cases rely on expect_smith.
    std::optional<PolyMatrix> u;
    std::optional<PolyMatrix> v;
  };
  const PolyMatrix swap = pm({{k(0), k(1)}, {k(1), k(0)}});
  const PolyMatrix id2 = pm(poly_rows_identity(2));
  // The diagonals follow from gcds of minors. 2 + 2x is made monic by U = 1/2. For diag(x, x + 1)
  // the entries are coprime, giving 1 and then the determinant x + x². For [[x, 1], [0, x]] the
  // entry 1 gives 1, then x². With a zero matrix every U and V satisfy the equation, so the listed
  // exchanges pin the routine's own choice.
  const Case cases[] = {
      {pm({{poly({2, 2})}}), pm({{x1}}), pm({{ratunipoly_constant(BigRat(1, 2))}}), pm({{k(1)}})},
      {pm({{x, k(0)}, {k(0), x1}}), pm({{k(1), k(0)}, {k(0), poly({0, 1, 1})}}), std::nullopt, std::nullopt},
      {pm({{x, k(0)}, {k(0), x}}), pm({{x, k(0)}, {k(0), x}}), id2, id2},
      {pm({{k(0), k(0)}, {k(0), k(0)}}), pm({{k(0), k(0)}, {k(0), k(0)}}), swap, swap},
      {pm({{x, k(1)}, {k(0), x}}), pm({{k(1), k(0)}, {k(0), poly({0, 0, 1})}}), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const SmithForm f = smith(c.a);
    EXPECT_EQ(f.s, c.s);
    if (c.u) {
      EXPECT_EQ(f.u, *c.u);
    }
    if (c.v) {
      EXPECT_EQ(f.v, *c.v);
    }
    expect_smith(c.a, f);
  }
}

TEST(SmithPoly, PivotSearchAndRectangularShapes) {
  const RatUniPoly x = ratunipoly_x();
  // Column 0 is zero but for row 2: rows 0 and 2 of A and U are exchanged.
  const PolyMatrix a = pm({{k(0), x}, {k(0), k(3)}, {poly({1, 1}), k(2)}});
  const SmithForm f = smith(a);
  EXPECT_EQ(f.u.at(0, 2), k(1));
  expect_smith(a, f);
  // A zero first column and row, and a wide matrix with gcd steps.
  expect_smith(pm({{k(0), k(0), k(0)}, {k(0), x, poly({0, 0, 1})}}),
               smith(pm({{k(0), k(0), k(0)}, {k(0), x, poly({0, 0, 1})}})));
  const PolyMatrix wide = pm({{poly({-1, 0, 1}), poly({1, 1}), x}, {poly({2, 1}), poly({0, 0, 0, 1}), k(5)}});
  expect_smith(wide, smith(wide));
}

TEST(SmithPoly, InvariantFactorsOfLambdaMinusM) {
  // λI − M for M = [[2, 1, 0], [0, 2, 0], [0, 0, 3]]: invariant factors 1, 1,
  // (λ − 2)²(λ − 3), whose product is the characteristic polynomial.
  const PolyMatrix a = pm({{poly({-2, 1}), k(-1), k(0)}, {k(0), poly({-2, 1}), k(0)}, {k(0), k(0), poly({-3, 1})}});
  const SmithForm f = smith(a);
  expect_smith(a, f);
  const RatUniPoly charpoly = ratunipoly_mul(ratunipoly_mul(poly({-2, 1}), poly({-2, 1})), poly({-3, 1}));
  EXPECT_EQ(f.s.at(0, 0), k(1));
  EXPECT_EQ(f.s.at(1, 1), k(1));
  EXPECT_EQ(f.s.at(2, 2), charpoly);
}

TEST(SmithPoly, RaggedRowsAreAShapeError) {
  // Row 0 sets the width to 2 and row 1 has a single entry; the error carries these numbers. An
  // empty list of rows is valid and gives the 0×0 matrix.
  const PolyShapeError e = PolyMatrix::from_rows({{k(1), k(2)}, {k(3)}}).error();
  EXPECT_EQ(e, (PolyShapeError{1, 2, 1}));
  EXPECT_EQ(PolyMatrix::from_rows({}).value(), PolyMatrix{});
}

TEST(SmithPoly, CancellationStops) {
  request_cancel();
  const Result<SmithForm, BudgetExceeded> f = smith_invariant_factors(pm({{ratunipoly_x(), k(1)}, {k(1), k(1)}}));
  // The flag outlives the call, so it is cleared before the assertion: a failing ASSERT returns at
  // once and would leave later tests cancelled.
  clear_cancel();
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().kind, BudgetExceeded::Kind::Cancelled);
}

}  // namespace
}  // namespace veltrane
