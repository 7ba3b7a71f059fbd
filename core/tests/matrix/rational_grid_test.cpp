// Exact values of entries, the FLINT determinant and inverse of rational
// grids, and the Rational nodes of exact results.
#include "matrix/rational_grid.hpp"

#include <gtest/gtest.h>

#include <random>

namespace veltrane {
namespace {

// Entries are read by exact evaluation of literals, sums and products, nested ones included: 1/2 +
// 3·(1/2) is 1/2 + 3/2 = 2. Empty sums and products take their neutral elements 0 and 1. A node of
// another kind gives nullopt, even (1/2)², whose value is rational, and one such node inside a sum
// spoils the whole sum.
TEST(RationalGrid, ExactValuesWithoutSimplification) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Complex);
  const ExprId half = pool.rational_i64(1, 2);
  struct Row {
    const char* label;
    ExprId e;
    std::optional<BigRat> value;
  };
  const Row table[] = {
      {"integer", pool.integer(5), BigRat(5)},
      {"sum and product", pool.add({half, pool.mul({pool.integer(3), half})}), BigRat(2)},
      {"empty sum", pool.intern(node::Add{{}}), BigRat(0)},
      {"empty product", pool.intern(node::Mul{{}}), BigRat(1)},
      {"a power is not read", pool.pow(half, pool.integer(2)), std::nullopt},
      {"a float is not read", pool.float_(53, 2.0), std::nullopt},
      {"a symbol inside a sum", pool.add({x, half}), std::nullopt},
  };
  for (const Row& r : table) EXPECT_EQ(expr_rational_value(pool, r.e), r.value) << r.label;
  // A grid is a vector of rows, so 0×3 becomes an empty vector and loses its column count, while
  // 2×0 keeps two empty rows.
  EXPECT_EQ(rational_grid(Matrix{{}, 0, 3}, pool)->size(), 0u);
  EXPECT_EQ(rational_grid(Matrix{{}, 2, 0}, pool)->size(), 2u);
  EXPECT_FALSE(rational_grid(Matrix{{x}, 1, 1}, pool).has_value());
}

// The generator is taken by reference, so successive calls continue one seeded sequence and give
// different grids. Denominators start at 1 and are never zero. In a sparse grid an entry is drawn
// only when the coin, uniform on 0 to 3, shows 0, so about three quarters of the entries are zero.
RationalGrid random_grid(std::mt19937& rng, std::size_t n, bool sparse) {
  std::uniform_int_distribution<long> num(-30, 30), den(1, 12), coin(0, 3);
  RationalGrid g(n, std::vector<BigRat>(n));
  for (auto& row : g) {
    for (BigRat& v : row) {
      v = (sparse && coin(rng) != 0) ? BigRat(0) : BigRat(num(rng), den(rng));
      // Building a rational from numerator and denominator does not reduce it, and GMP arithmetic
      // and comparison expect lowest terms with a positive denominator: 6/4 has to become 3/2
      // first.
      v.canonicalize();
    }
  }
  return g;
}

// Two separate determinant routines check each other, so no expected values are stored. The sparse
// grids bring in zero pivots and singular cases that dense ones rarely have.
TEST(RationalGrid, FlintDeterminantAgreesWithFractionFreeElimination) {
  std::mt19937 rng(11);
  for (std::size_t n : {1u, 2u, 3u, 6u, 12u}) {
    for (bool sparse : {false, true}) {
      const RationalGrid g = random_grid(rng, n, sparse);
      EXPECT_EQ(rational_grid_det(g), rational_grid_det_bareiss(g)) << n << " sparse " << sparse;
    }
  }
  // A 0×0 determinant is the empty product, 1.
  EXPECT_EQ(rational_grid_det({}), BigRat(1));
  // Huge entries.
  RationalGrid big = {{BigRat(BigInt("123456789012345678901234567891"), BigInt(7)), BigRat(1)},
                      {BigRat(1), BigRat(BigInt("98765432109876543211"), BigInt(13))}};
  for (auto& row : big) {
    for (BigRat& v : row) v.canonicalize();
  }
  EXPECT_EQ(rational_grid_det(big), rational_grid_det_bareiss(big));
}

TEST(RationalGrid, InverseTimesMatrixIsTheIdentity) {
  std::mt19937 rng(5);
  for (std::size_t n : {1u, 4u, 9u}) {
    const RationalGrid g = random_grid(rng, n, false);
    // A singular grid has no inverse, and dereferencing the empty optional below would be
    // undefined, so such a draw is skipped.
    if (rational_grid_det(g) == 0) continue;
    const RationalGrid inv = *rational_grid_inverse(g);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        // Entry (i, j) of g·inv. The arithmetic is exact, so the sum is compared with 1 or 0
        // without a tolerance.
        BigRat s(0);
        for (std::size_t k = 0; k < n; ++k) s += g[i][k] * inv[k][j];
        EXPECT_EQ(s, BigRat(i == j ? 1 : 0));
      }
    }
  }
  // The second row is twice the first, 1·4 − 2·2 = 0, so there is no inverse. The empty grid does
  // have one, itself: a present but empty value, not nullopt.
  EXPECT_FALSE(rational_grid_inverse({{BigRat(1), BigRat(2)}, {BigRat(2), BigRat(4)}}).has_value());
  EXPECT_TRUE(rational_grid_inverse({})->empty());
}

TEST(RationalGrid, FlintMatrixReadsWhatTheGridReads) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Complex);
  const ExprId half = pool.rational_i64(1, 2);
  // The entries mix signs, a nested sum worth 2, an empty sum worth 0 and a product whose
  // numerator does not fit in 64 bits, so both readers must evaluate expressions and handle big
  // integers alike.
  const std::vector<ExprId> entries{
      pool.integer(-4),
      pool.rational_i64(-7, 3),
      pool.add({half, pool.mul({pool.integer(3), half})}),
      pool.mul({pool.intern(node::Integer{BigInt("123456789012345678901234567890")}), half}),
      pool.integer(0),
      pool.intern(node::Add{{}})};
  const Matrix m =
      Matrix::from_rows({{entries[0], entries[1], entries[2]}, {entries[3], entries[4], entries[5]}}).value();
  const RationalGrid g = *rational_grid(m, pool);
  const std::optional<FlintRationalMatrix> f = flint_rational_matrix_of(m, pool);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->rows(), 2u);
  ASSERT_EQ(f->cols(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(flint_rational_value(f->at(i, j)), g[i][j]) << i << ", " << j;
  }
  // The same Rational nodes as the grid's matrix.
  EXPECT_EQ(matrix_of_flint_rational(*f, pool).entries, rational_grid_matrix(g, pool).entries);
  // One unreadable entry refuses the whole matrix, even beside a plain integer.
  EXPECT_FALSE(flint_rational_matrix_of(Matrix{{pool.integer(1), pool.add({x, half})}, 1, 2}, pool));
  EXPECT_FALSE(flint_rational_matrix_of(Matrix{{pool.pow(half, pool.integer(2))}, 1, 1}, pool));
  EXPECT_EQ(flint_rational_matrix_of(Matrix{{}, 0, 0}, pool)->rows(), 0u);
}

TEST(RationalGrid, ExactResultsAreRationalNodes) {
  ExprPool pool;
  // Expression ids compare by node, not by value: the Rational node for 6/2 differs from the
  // Integer node 3. Code that compares exact results has to build its expected entries with
  // rational_i64.
  const ExprId three = exact_rational_entry(pool, BigRat(6, 2));
  EXPECT_NE(three, pool.integer(3));
  EXPECT_TRUE(std::holds_alternative<node::Rational>(pool.get(three)));
  const Matrix m = rational_grid_matrix({{BigRat(1), BigRat(1, 2)}}, pool);
  EXPECT_EQ(m.fmt(pool), "[[1, 1/2]]");
  EXPECT_EQ(rational_column_rows({BigRat(0)}, pool), (std::vector<std::vector<ExprId>>{{pool.rational_i64(0, 1)}}));

  const ExprId i = pool.sqrt_minus_one();
  // Each pair holds a rational part and a multiple of i. With a zero multiple the entry collapses
  // to the plain Rational node 2; with 3 it must differ from the bare 1.
  const auto surd = surd_column_rows({{BigRat(2), BigRat(0)}, {BigRat(1), BigRat(3)}}, i, pool);
  EXPECT_EQ(surd[0][0], pool.rational_i64(2, 1));
  EXPECT_NE(surd[1][0], pool.rational_i64(1, 1));

  const ExprId x = pool.symbol("x", Domain::Complex);
  const FlintPoly p = fmpz_poly_from_i64s(std::vector<std::int64_t>{-1, 0, 3});
  const ExprId e = unipoly_to_expr(p, x, pool);
  // Equal expressions share one id within a pool, so converting the same polynomial twice gives
  // the same id.
  EXPECT_EQ(e, unipoly_to_expr(p, x, pool));
  EXPECT_EQ(pool.get(e).index(), pool.get(pool.add({x, x})).index());  // a sum
  // The zero polynomial has no terms to add and becomes the Integer node 0, not a Rational one.
  EXPECT_EQ(unipoly_to_expr(FlintPoly{}, x, pool), pool.integer(0));
}

}  // namespace
}  // namespace veltrane
