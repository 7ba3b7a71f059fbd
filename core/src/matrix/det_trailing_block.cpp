// The determinant from the trailing block of a fraction-free elimination
// over expressions that found no provable pivot in column k.
//
// After k steps the entries of rows and columns k and on form a block T,
// and Sylvester's identity gives det T = det M · p^(n−k−1), p the last
// pivot (1 before the first step). T is expanded by cofactors along its
// first column (the first row of its transpose), entries proven zero
// skipped, each minor a determinant of its own that chooses its own way.
#include "matrix/det_elimination.hpp"

namespace veltrane {

Result<ExprId, MatrixError> det_from_trailing_block(const std::vector<std::vector<ExprId>>& rows, std::size_t k,
                                                    ExprId pivot, ExprPool& pool, DetStats& stats) {
  const std::size_t n = rows.size();
  const std::size_t size = n - k;
  Matrix transposed{{}, size, size};
  transposed.entries.reserve(size * size);
  for (std::size_t j = k; j < n; ++j) {
    for (std::size_t i = k; i < n; ++i) transposed.entries.push_back(rows[i][j]);
  }
  Result<ExprId, MatrixError> t = det_by_cofactors(transposed, pool, stats, true);
  if (!t.ok()) return t;
  const ExprId power = pool.integer_i64(-static_cast<std::int64_t>(n - k - 1));
  return det_minor_value(pool.mul({t.value(), pool.pow(pivot, power)}), pool, stats);
}

}  // namespace veltrane
