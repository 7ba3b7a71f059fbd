// The determinant of a matrix of expressions.
//
// Small cases are closed forms (1 for 0×0, the entry for 1×1, the simplified
// ad − bc for 2×2). From 3×3 on, a matrix whose entries all have exact
// rational values, literals or unsimplified sums and products of them, gets
// its exact determinant (FLINT over the integers), interned as an Integer
// node when integral and a canonical Rational otherwise, which is what the
// simplification at the end of the cofactor path would give. Any other
// 3×3 or 4×4 matrix is expanded along its first row, each minor again
// trying the exact path; the expansion polls the budget and the
// cancellation flag at every minor. From 5×5 on, where the expansion's n!
// terms would dominate, symbolic matrices go by fraction-free elimination
// (det_elimination.hpp): in exact polynomials when the entries are rational
// functions in their symbols, over expressions otherwise.
#include "matrix/det_elimination.hpp"
#include "matrix/matrix.hpp"
#include "matrix/rational_grid.hpp"

namespace veltrane {
namespace {

// The least order that goes by elimination rather than by cofactors.
constexpr std::size_t kDetEliminationOrder = 5;

Result<ExprId, MatrixError> det_of(const Matrix& m, ExprPool& pool, DetStats& stats) {
  if (m.rows != m.cols) return err(MatrixError::not_square());
  const std::size_t n = m.rows;
  if (n == 0) return pool.integer(1);
  if (n == 1) return m.at(0, 0);
  if (n == 2) {
    const ExprId ad = pool.mul({m.at(0, 0), m.at(1, 1)});
    const ExprId bc = pool.mul({pool.integer(-1), pool.mul({m.at(0, 1), m.at(1, 0)})});
    ++stats.simplify_calls;
    return matrix_simplified(pool.add({ad, bc}), pool);
  }
  if (std::optional<FlintRationalMatrix> g = flint_rational_matrix_of(m, pool)) {
    ++stats.exact_minors;
    return pool.from_number(ExactNumber(flint_rational_det(*g)));
  }
  if (n >= kDetEliminationOrder) {
    if (std::optional<Result<ExprId, MatrixError>> d = det_by_polynomial_elimination(m, pool)) return std::move(*d);
    return det_by_expression_elimination(m, pool, stats);
  }
  return det_by_cofactors(m, pool, stats, false);
}

}  // namespace

Result<ExprId, MatrixError> matrix_det_counted(const Matrix& m, ExprPool& pool, DetStats& stats) {
  return det_of(m, pool, stats);
}

Result<ExprId, MatrixError> Matrix::det(ExprPool& pool) const {
  DetStats stats;
  return det_of(*this, pool, stats);
}

}  // namespace veltrane
