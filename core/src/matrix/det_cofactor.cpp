// Cofactor expansion along the first row: the determinant of the 3×3 and
// 4×4 symbolic matrices, and of the trailing blocks that fraction-free
// elimination over expressions cannot pivot in.
#include "matrix/det_elimination.hpp"

namespace veltrane {

Result<ExprId, MatrixError> det_by_cofactors(const Matrix& m, ExprPool& pool, DetStats& stats, bool skip_zeros) {
  const std::size_t n = m.rows;
  std::vector<ExprId> terms;
  terms.reserve(n);
  const ExprId plus = pool.integer(1);
  const ExprId minus = pool.integer(-1);
  const ExprId zero = pool.integer(0);
  for (std::size_t j = 0; j < n; ++j) {
    if (skip_zeros && m.at(0, j) == zero) continue;
    if (auto stop = matrix_work_stop()) return err(MatrixError::budget_stop(*stop));
    Result<ExprId, MatrixError> d = matrix_det_counted(m.minor(0, j), pool, stats);
    if (!d.ok()) return d;
    terms.push_back(pool.mul({j % 2 == 0 ? plus : minus, m.at(0, j), d.value()}));
  }
  if (terms.empty()) return zero;
  ++stats.simplify_calls;
  return matrix_simplified(pool.add(std::move(terms)), pool);
}

}  // namespace veltrane
