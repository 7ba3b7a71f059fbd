// The inverse of a matrix: exactly through the rational grid when every
// entry is rational, otherwise by the adjugate over a determinant the zero
// test has proven non-zero.
#include "matrix/decompositions.hpp"
#include "matrix/rational_grid.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

MatrixError inverse_singular(std::optional<ZeroTestError> report) {
  MatrixError e{MatrixError::Kind::SingularMatrix, {}};
  e.zero_test = std::move(report);
  return e;
}

}  // namespace

Result<Matrix, MatrixError> matrix_inverse(const Matrix& m, ExprPool& pool) {
  if (m.rows != m.cols) return err(MatrixError::not_square());
  const std::size_t n = m.rows;
  if (std::optional<FlintRationalMatrix> g = flint_rational_matrix_of(m, pool)) {
    if (auto stop = matrix_work_stop()) return err(MatrixError::budget_stop(*stop));
    std::optional<FlintRationalMatrix> inv = flint_rational_inverse(*g);
    if (!inv) return err(inverse_singular(std::nullopt));
    return matrix_of_flint_rational(*inv, pool);
  }
  Result<ExprId, MatrixError> det = m.det(pool);
  if (!det.ok()) return err(det.error());
  // The simplifier and the zero test stop on the budget with what they
  // reached: a stop met there ends the inverse with the budget's error.
  const ExprId d = matrix_simplified_expanded(det.value(), pool);
  if (auto stop = budget_stop_reached()) return err(MatrixError::budget_stop(*stop));
  const ZeroAnswer z = is_zero_simplified(pool, d);
  if (auto stop = budget_stop_reached()) return err(MatrixError::budget_stop(*stop));
  if (z == ZeroAnswer::Zero) return err(inverse_singular(std::nullopt));
  if (z == ZeroAnswer::Undecided) return err(inverse_singular(zero_test_report(pool, d, true)));
  const ExprId inv = matrix_reciprocal(d, pool);
  const ExprId plus = pool.integer(1);
  const ExprId minus = pool.integer(-1);
  std::vector<std::vector<ExprId>> rows(n);
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t i = 0; i < n; ++i) {
      if (auto stop = matrix_work_stop()) return err(MatrixError::budget_stop(*stop));
      ExprId cof = plus;
      if (n > 1) {
        Result<ExprId, MatrixError> minor = m.minor(i, c).det(pool);
        if (!minor.ok()) return err(minor.error());
        cof = matrix_simplified_expanded(minor.value(), pool);
      }
      rows[c].push_back(matrix_simplified(pool.mul({(i + c) % 2 == 0 ? plus : minus, cof, inv}), pool));
    }
  }
  Result<Matrix, MatrixError> out = Matrix::from_rows(std::move(rows));
  if (!out.ok()) return err(inverse_singular(std::nullopt));
  return std::move(out).value();
}

}  // namespace veltrane
