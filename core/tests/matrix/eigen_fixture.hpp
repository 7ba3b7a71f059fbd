#pragma once
// Shared helpers of the spectrum and canonical-form tests: matrix builders
// and the check every returned transform must pass (full rank, and
// M·P = P·F entry by entry, decided by simplification and the zero test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "matrix/eigen.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/row_reduction.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {

class EigenFixture : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId r(long a, long b = 1) { return pool.rational_i64(a, b); }
  Matrix rows(std::vector<std::vector<ExprId>> rr) { return Matrix::from_rows(std::move(rr)).value(); }
  Matrix ints(const std::vector<std::vector<long>>& rr) {
    std::vector<std::vector<ExprId>> out;
    for (const auto& row : rr) {
      out.emplace_back();
      for (long v : row) out.back().push_back(n(v));
    }
    return rows(std::move(out));
  }
  // S·J·S⁻¹ for integer S and J (S unimodular keeps the entries integral).
  Matrix conjugate(const Matrix& s, const Matrix& j) {
    const Matrix inv = rational_grid_matrix(*rational_grid_inverse(*rational_grid(s, pool)), pool);
    const Matrix prod = Matrix::multiply(Matrix::multiply(s, j, pool).value(), inv, pool).value();
    return rational_grid_matrix(*rational_grid(prod, pool), pool);
  }
  bool is_zero(ExprId e) {
    if (std::optional<BigRat> q = expr_rational_value(pool, e)) return *q == 0;
    return is_zero_simplified(pool, eigen_compare_form(e, pool)) == ZeroAnswer::Zero;
  }
  // rank(P) = n and M·P − P·F = 0.
  void expect_similarity(const Matrix& m, const Matrix& p, const Matrix& f) {
    ASSERT_EQ(p.rows, m.rows);
    ASSERT_EQ(p.cols, m.rows);
    ASSERT_EQ(f.rows, m.rows);
    ASSERT_EQ(f.cols, m.rows);
    if (m.rows == 0) return;
    EXPECT_EQ(matrix_rank(p, pool).value(), m.rows) << "P = " << p.fmt(pool);
    const Matrix lhs = Matrix::multiply(m, p, pool).value();
    const Matrix rhs = Matrix::multiply(p, f, pool).value();
    const Matrix diff = Matrix::sub(lhs, rhs, pool).value();
    for (ExprId e : diff.entries) EXPECT_TRUE(is_zero(e)) << "M = " << m.fmt(pool) << ", P = " << p.fmt(pool);
  }
  std::string text(ExprId e) { return display_plain(pool, e); }
};

}  // namespace veltrane
