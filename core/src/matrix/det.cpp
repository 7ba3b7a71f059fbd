// The determinant of a matrix of expressions.
//
// Small cases are closed forms (1 for 0×0, the entry for 1×1, the simplified
// ad − bc for 2×2). From 3×3 on, a matrix whose entries all have exact
// rational values, literals or unsimplified sums and products of them, gets
// its exact determinant (FLINT over the integers), interned as an Integer
// node when integral and a canonical Rational otherwise, which is what the
// simplification at the end of the cofactor path would give. Any other
// matrix is expanded along its first row with no memo: n! work, meant for
// the small matrices of symbolic work, each minor again trying the exact
// path. The expansion polls the budget and the cancellation flag at every
// minor.
#include "matrix/matrix.hpp"
#include "matrix/rational_grid.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

ExprId det_simplified(ExprId e, ExprPool& pool, DetStats& stats) {
  ++stats.simplify_calls;
  return matrix_simplified(e, pool);
}

Result<ExprId, MatrixError> det_of(const Matrix& m, ExprPool& pool, DetStats& stats) {
  if (m.rows != m.cols) return err(MatrixError::not_square());
  const std::size_t n = m.rows;
  if (n == 0) return pool.integer(1);
  if (n == 1) return m.at(0, 0);
  if (n == 2) {
    const ExprId ad = pool.mul({m.at(0, 0), m.at(1, 1)});
    const ExprId bc = pool.mul({pool.integer(-1), pool.mul({m.at(0, 1), m.at(1, 0)})});
    return det_simplified(pool.add({ad, bc}), pool, stats);
  }
  if (std::optional<RationalGrid> g = rational_grid(m, pool)) {
    ++stats.exact_minors;
    return pool.from_number(ExactNumber(rational_grid_det(*g)));
  }
  std::vector<ExprId> terms;
  terms.reserve(n);
  const ExprId plus = pool.integer(1);
  const ExprId minus = pool.integer(-1);
  for (std::size_t j = 0; j < n; ++j) {
    if (auto stop = matrix_work_stop()) return err(MatrixError::budget_stop(*stop));
    Result<ExprId, MatrixError> d = det_of(m.minor(0, j), pool, stats);
    if (!d.ok()) return d;
    terms.push_back(pool.mul({j % 2 == 0 ? plus : minus, m.at(0, j), d.value()}));
  }
  return det_simplified(pool.add(std::move(terms)), pool, stats);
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
