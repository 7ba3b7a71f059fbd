// The Jacobian matrix: one diff per entry, row by row.
#include "diff/diff.hpp"

namespace veltrane {

Result<Matrix, DiffError> jacobian(const std::vector<ExprId>& f_vec, const std::vector<ExprId>& x_vec, ExprPool& pool) {
  Matrix m;
  m.rows = f_vec.size();
  m.cols = x_vec.size();
  m.entries.reserve(m.rows * m.cols);
  for (ExprId f : f_vec) {
    for (ExprId x : x_vec) {
      DiffResult d = diff(f, x, pool);
      if (!d) return err(std::move(d).error());
      m.entries.push_back(d->value);
    }
  }
  return m;
}

}  // namespace veltrane
