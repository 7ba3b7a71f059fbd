// Construction of a matrix from rows, and its plain text.
#include "matrix/matrix.hpp"

#include "kernel/display.hpp"

namespace veltrane {

Result<Matrix, MatrixError> Matrix::from_rows(std::vector<std::vector<ExprId>> rows) {
  Matrix m;
  if (rows.empty()) return m;
  const std::size_t cols = rows.front().size();
  for (const std::vector<ExprId>& r : rows) {
    if (r.size() != cols) {
      return err(MatrixError::dimension_mismatch("expected " + std::to_string(cols) + " columns, got " +
                                                 std::to_string(r.size())));
    }
  }
  m.rows = rows.size();
  m.cols = cols;
  m.entries.reserve(m.rows * m.cols);
  for (std::vector<ExprId>& r : rows) m.entries.insert(m.entries.end(), r.begin(), r.end());
  return m;
}

std::string Matrix::fmt(const ExprPool& pool) const {
  std::string out = "[";
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) out += ", ";
    out += '[';
    for (std::size_t j = 0; j < cols; ++j) {
      if (j > 0) out += ", ";
      display_plain_to(pool, at(i, j), out);
    }
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace veltrane
