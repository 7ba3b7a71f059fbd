// Nullspaces: the 2×2 closed form, the exact routes over ℚ and ℚ(i), the
// symbolic route and its refusal; every basis vector checked by M·v = 0.
#include "matrix/nullspace.hpp"

#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "matrix/rational_grid.hpp"
#include "simplify/simplify.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

class Nullspace : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId r(long a, long b = 1) { return pool.rational_i64(a, b); }
  Matrix rows(std::vector<std::vector<ExprId>> rr) { return Matrix::from_rows(std::move(rr)).value(); }
  std::vector<Matrix> basis(const Matrix& m, bool check = true) {
    Result<std::vector<Matrix>, NullspaceFailure> b = eigen_nullspace_core(m, pool, check);
    EXPECT_TRUE(b.ok());
    return b.ok() ? b.value() : std::vector<Matrix>{};
  }
  // M·v simplifies to zero entry by entry.
  void expect_kernel(const Matrix& m, const std::vector<Matrix>& vs) {
    for (const Matrix& v : vs) {
      ASSERT_EQ(v.rows, m.cols);
      ASSERT_EQ(v.cols, 1u);
      const Matrix p = Matrix::multiply(m, v, pool).value();
      for (ExprId e : p.entries) EXPECT_EQ(is_zero_simplified(pool, e), ZeroAnswer::Zero) << m.fmt(pool);
    }
  }
};

TEST_F(Nullspace, TwoByTwoClosedForm) {
  // A non-zero numeric determinant: empty, for both flags.
  EXPECT_TRUE(basis(rows({{n(1), n(2)}, {n(3), n(4)}}), true).empty());
  EXPECT_TRUE(basis(rows({{n(1), n(2)}, {n(3), n(4)}}), false).empty());
  // [[1, 2], [2, 4]]: (−2, 1).
  const std::vector<Matrix> b = basis(rows({{n(1), n(2)}, {n(2), n(4)}}));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0], rows({{n(-2)}, {n(1)}}));
  // Eigenvector use, symbolic: (−b, a) from the first row ...
  const std::vector<Matrix> sym = basis(rows({{x, y}, {pool.mul({n(2), x}), pool.mul({n(2), y})}}), false);
  ASSERT_EQ(sym.size(), 1u);
  EXPECT_EQ(sym[0].at(1, 0), x);
  EXPECT_EQ(sym[0].at(0, 0), simplify(pool.mul({n(-1), y}), pool).value);
  // ... and (−d, c) when the first row is zero.
  const std::vector<Matrix> low = basis(rows({{n(0), n(0)}, {x, y}}), false);
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(low[0].at(1, 0), x);
  // The zero matrix hands over: two unit vectors of Rational nodes.
  const std::vector<Matrix> units = basis(rows({{n(0), n(0)}, {n(0), n(0)}}));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0], rows({{r(1)}, {r(0)}}));
  EXPECT_EQ(units[1], rows({{r(0)}, {r(1)}}));
}

TEST_F(Nullspace, RationalRoute) {
  const Matrix m = rows({{n(1), n(2), n(3), n(4)}, {n(2), n(4), n(6), n(8)}, {n(0), n(1), r(1, 2), n(0)}});
  const std::vector<Matrix> b = basis(m);
  ASSERT_EQ(b.size(), 2u);
  expect_kernel(m, b);
  // Free columns 2 and 3, in order: 1 in its own column, 0 in the other.
  EXPECT_EQ(b[0].at(2, 0), r(1));
  EXPECT_EQ(b[0].at(3, 0), r(0));
  EXPECT_EQ(b[1].at(3, 0), r(1));
  EXPECT_TRUE(std::holds_alternative<node::Rational>(pool.get(b[0].at(0, 0))));
  // Shapes without rows or columns.
  EXPECT_EQ(basis(Matrix{{}, 0, 3}).size(), 3u);
  EXPECT_TRUE(basis(Matrix{{}, 2, 0}).empty());
}

TEST_F(Nullspace, PowersWithNegativeExponentsLeaveTheExactRoutes) {
  EXPECT_EQ(eigen_expr_to_rational(pool, r(1, 2)), BigRat(1, 2));
  EXPECT_EQ(eigen_expr_to_rational(pool, pool.pow(n(2), n(3))), BigRat(8));
  EXPECT_FALSE(eigen_expr_to_rational(pool, pool.pow(n(2), n(-1))).has_value());
  const Matrix m = rows({{n(1), pool.pow(n(2), n(-1)), n(0)}, {n(1), n(1), n(0)}, {n(0), n(0), n(0)}});
  const std::vector<Matrix> b = basis(m);
  ASSERT_EQ(b.size(), 1u);
  expect_kernel(m, b);
  EXPECT_EQ(b[0].at(2, 0), n(1));  // the symbolic route's Integer 1
}

TEST_F(Nullspace, GaussianRoute) {
  const ExprId i = pool.sqrt_minus_one();
  const ExprId three_two_i = pool.add({n(3), pool.mul({n(2), i})});
  EXPECT_EQ(eigen_expr_to_gaussian(pool, three_two_i, i), (std::pair{BigRat(3), BigRat(2)}));
  EXPECT_EQ(eigen_expr_to_gaussian(pool, i, i), (std::pair{BigRat(0), BigRat(1)}));
  EXPECT_FALSE(eigen_expr_to_gaussian(pool, pool.add({x, i}), i).has_value());
  // Rank 1 over ℚ(i): row 2 is (3 + 2i)·row 1.
  const Matrix m = rows({{n(1), i, n(2)},
                         {three_two_i, simplify(pool.mul({three_two_i, i}), pool).value,
                          simplify(pool.mul({n(2), three_two_i}), pool).value},
                         {n(0), n(0), n(0)}});
  const std::vector<Matrix> b = basis(m);
  ASSERT_EQ(b.size(), 2u);
  expect_kernel(m, b);
  EXPECT_EQ(b[0].at(0, 0), simplify(pool.mul({n(-1), i}), pool).value);
}

TEST_F(Nullspace, SymbolicRouteAndItsRefusal) {
  const Matrix m = rows({{x, n(1), n(0)}, {n(0), y, n(1)}, {x, pool.add({n(1), y}), n(1)}});
  const std::vector<Matrix> b = basis(m);
  ASSERT_EQ(b.size(), 1u);
  expect_kernel(m, b);
  // A column of undecided candidates refuses with the first of them, even
  // when a later row is proven zero.
  const ExprId ix = pool.mul({pool.imaginary_unit(), x});
  const ExprId iy = pool.mul({pool.imaginary_unit(), y});
  const Matrix undecided = rows({{ix, n(1), n(0)}, {iy, n(0), n(1)}, {n(0), n(1), n(1)}});
  Result<std::vector<Matrix>, NullspaceFailure> f = eigen_nullspace_core(undecided, pool, true);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().undecided, simplify(ix, pool).value);
  Result<std::vector<Matrix>, LinearAlgebraError> e = matrix_nullspace(undecided, pool);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().kind, LinearAlgebraError::Kind::UnsupportedField);
  ASSERT_TRUE(e.error().zero_test.has_value());
  EXPECT_EQ(e.error().zero_test->code(), "E-LINALG-010");
}

TEST_F(Nullspace, EliminationStopsOnTheBudget) {
  const Matrix m = rows({{x, y, n(1)}, {y, x, n(2)}, {n(1), n(2), x}});
  BudgetLimits limits;
  limits.max_steps = 2;
  push_budget(limits);
  Result<std::vector<Matrix>, LinearAlgebraError> e = matrix_nullspace(m, pool);
  pop_budget();
  ASSERT_FALSE(e.ok());
  ASSERT_TRUE(e.error().budget.has_value());
}

}  // namespace
}  // namespace veltrane
