// Shapes, entrywise arithmetic, products and powers of matrices: the pool's
// own nodes, never simplified.
#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "matrix/matrix.hpp"

namespace veltrane {
namespace {

class MatrixArith : public ::testing::Test {
 protected:
  // The pool has to stay declared before x and y: members are initialised in declaration order,
  // and both symbols are created in it.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Complex);
  ExprId y = pool.symbol("y", Domain::Complex);
  ExprId n(long v) { return pool.integer_i64(v); }
  // The rows must have equal lengths, since from_rows returns an error for ragged input and
  // value() is taken without a check.
  Matrix rows(std::vector<std::vector<ExprId>> r) { return Matrix::from_rows(std::move(r)).value(); }
  // Filling the struct directly allows shapes such as 0×2, whose column count could not be read
  // from an empty list of rows.
  Matrix zeros(std::size_t r, std::size_t c) { return Matrix{std::vector<ExprId>(r * c, n(0)), r, c}; }
};

// Each expected entry is built by hand in the same pool, so equal ids mean the same expression
// tree. The sum at (1, 0) is the node 2 + 3.
TEST_F(MatrixArith, EntrywiseSumsAreThePoolsNodes) {
  const Matrix a = rows({{x, n(1)}, {n(2), y}});
  const Matrix b = rows({{y, x}, {n(3), n(4)}});
  const Matrix s = Matrix::add(a, b, pool).value();
  const Matrix d = Matrix::sub(a, b, pool).value();
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(s.entries[k], pool.add({a.entries[k], b.entries[k]}));
    // There is no subtraction node to expect: a − b is a + (−1)·b, with the −1 kept as a factor.
    EXPECT_EQ(d.entries[k], pool.add({a.entries[k], pool.mul({n(-1), b.entries[k]})}));
  }
  // 1 + 3 stays a sum: nothing is folded.
  EXPECT_NE(s.at(1, 0), n(5));
  const Matrix scaled = Matrix::scalar_mul(a, x, pool);
  // The factor 1 survives, so the entry is x·1 and not x.
  EXPECT_EQ(scaled.at(0, 1), pool.mul({x, n(1)}));
}

TEST_F(MatrixArith, ShapeErrors) {
  struct Row {
    Result<Matrix, MatrixError> got;
    const char* text;
  };
  // The product fails because the inner sizes 3 and 2 differ. A non-square power is also reported
  // as a dimension mismatch, so all rows share one code.
  const Row table[] = {
      {Matrix::add(zeros(2, 3), zeros(3, 2), pool), "dimension mismatch: 2×3 vs 3×2"},
      {Matrix::sub(zeros(2, 2), zeros(3, 3), pool), "dimension mismatch: 2×2 vs 3×3"},
      {Matrix::multiply(zeros(2, 3), zeros(2, 3), pool), "dimension mismatch: cannot multiply 2×3 by 2×3"},
      {matrix_power(zeros(2, 3), 2, pool), "dimension mismatch: cannot raise a non-square 2×3 matrix to a power"},
  };
  for (const Row& r : table) {
    ASSERT_FALSE(r.got.ok()) << r.text;
    EXPECT_EQ(r.got.error().display(), r.text);
    EXPECT_EQ(r.got.error().code(), "E-MAT-001");
  }
}

TEST_F(MatrixArith, Products) {
  // An inner dimension 0 gives Integer 0 entries.
  const Matrix empty = Matrix::multiply(zeros(2, 0), zeros(0, 2), pool).value();
  EXPECT_EQ(empty, zeros(2, 2));
  // 1×1 by 1×1 is the single product.
  EXPECT_EQ(Matrix::multiply(rows({{x}}), rows({{y}}), pool)->at(0, 0), pool.mul({x, y}));
  // Every product is kept, a zero factor included.
  const Matrix p = Matrix::multiply(rows({{x, n(0)}}), rows({{y}, {x}}), pool).value();
  // The term 0·x stays in the sum, which a product that skipped zero factors would lose.
  EXPECT_EQ(p.at(0, 0), pool.add({pool.mul({x, y}), pool.mul({n(0), x})}));
}

TEST_F(MatrixArith, ReshapingAndBuilders) {
  const Matrix a = rows({{x, n(1), n(2)}, {n(3), y, n(4)}});
  const Matrix t = a.transpose();
  EXPECT_EQ(t.rows, 3u);
  EXPECT_EQ(t.at(2, 1), n(4));
  EXPECT_EQ(t.transpose(), a);
  const Matrix sq = rows({{x, n(1), n(2)}, {n(3), y, n(4)}, {n(5), n(6), n(7)}});
  // Row 1 and column 0 are dropped, leaving columns 1 and 2 of rows 0 and 2.
  EXPECT_EQ(sq.minor(1, 0), rows({{n(1), n(2)}, {n(6), n(7)}}));
  // The arguments are the column, the first row and the row after the last: column 2 over rows 1
  // and 2 gives 4 and 7.
  EXPECT_EQ(matrix_column(sq, 2, 1, 3), (std::vector<ExprId>{n(4), n(7)}));
  EXPECT_EQ(Matrix::identity(2, pool), rows({{n(1), n(0)}, {n(0), n(1)}}));
  EXPECT_EQ(Matrix::identity(0, pool), Matrix{});
  const Matrix bd = Matrix::block_diagonal({rows({{x}}), rows({{n(1), n(2)}, {n(3), n(4)}})}, pool);
  EXPECT_EQ(bd, rows({{x, n(0), n(0)}, {n(0), n(1), n(2)}, {n(0), n(3), n(4)}}));
  // Only the diagonal is read. The x at (0, 1) has no influence, and the result there is 0.
  const Matrix e = Matrix::exp_of_diagonal(rows({{n(0), x}, {y, x}}), pool);
  EXPECT_EQ(e.at(0, 0), n(1));  // exp(0) simplified
  EXPECT_EQ(e.at(0, 1), n(0));
  EXPECT_EQ(e.at(1, 1), pool.func("exp", {x}));
}

// Products are not simplified, so the grouping of factors is visible in the nodes. The cube must
// be (a·a)·a, not merely an equal matrix.
TEST_F(MatrixArith, PowersMultiplyOnTheRight) {
  const Matrix a = rows({{x, n(1)}, {n(0), y}});
  EXPECT_EQ(matrix_power(a, 0, pool).value(), Matrix::identity(2, pool));
  EXPECT_EQ(matrix_power(a, 1, pool).value(), a);
  const Matrix a2 = Matrix::multiply(a, a, pool).value();
  EXPECT_EQ(matrix_power(a, 3, pool).value(), Matrix::multiply(a2, a, pool).value());
}

TEST_F(MatrixArith, SimplifyEveryEntry) {
  const Matrix a = rows({{pool.add({x, x})}, {pool.mul({n(2), n(3)})}});
  const Matrix s = Matrix::simplify(a, pool).value();
  EXPECT_EQ(s.at(0, 0), pool.mul({n(2), x}));
  EXPECT_EQ(s.at(1, 0), n(6));
}

TEST_F(MatrixArith, PowersAndSimplificationStopOnTheBudget) {
  BudgetLimits limits;
  limits.max_steps = 3;
  push_budget(limits);
  // Both calls run under the same pushed budget of three steps, which is far too little for a
  // power of 1000.
  Result<Matrix, MatrixError> p = matrix_power(rows({{x}}), 1000, pool);
  Result<Matrix, BudgetExceeded> s = Matrix::simplify(zeros(4, 4), pool);
  // Popping comes before the assertions, so that a failing one cannot leave the limit in place.
  pop_budget();
  ASSERT_FALSE(p.ok());
  ASSERT_TRUE(p.error().budget.has_value());
  EXPECT_EQ(p.error().budget->kind, BudgetExceeded::Kind::Steps);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, BudgetExceeded::Kind::Steps);

  // No budget of this test is active any more, so the stop can come only from the cancel request.
  // It is cleared before the assertions for the same reason as the pop above.
  request_cancel();
  Result<Matrix, MatrixError> cancelled = matrix_power(rows({{x}}), 5, pool);
  clear_cancel();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().budget->kind, BudgetExceeded::Kind::Cancelled);
}

}  // namespace
}  // namespace veltrane
