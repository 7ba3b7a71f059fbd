// Construction and reshaping of matrices, and their plain text.
#include "matrix/matrix.hpp"

#include "base/panic.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

Result<Matrix, MatrixError> Matrix::from_rows(std::vector<std::vector<ExprId>> rows) {
  Matrix m;
  // Must come before rows.front(), which is undefined on an empty vector.
  if (rows.empty()) return m;
  const std::size_t cols = rows.front().size();
  // All lengths are checked before anything is copied, since at() relies on every row having
  // exactly cols entries.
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

std::optional<Matrix> Matrix::from_columns(const std::vector<Matrix>& columns) {
  if (columns.empty()) return std::nullopt;
  const std::size_t h = columns.front().rows;
  for (const Matrix& c : columns) {
    if (c.rows != h || c.cols != 1) return std::nullopt;
  }
  Matrix m;
  m.rows = h;
  m.cols = columns.size();
  m.entries.reserve(h * m.cols);
  // Rows run in the outer loop because storage is row-major. Each column is one entry wide, so its
  // entries[r] is row r: the columns (1, 2) and (3, 4) give the entries 1, 3, 2, 4.
  for (std::size_t r = 0; r < h; ++r) {
    for (const Matrix& c : columns) m.entries.push_back(c.entries[r]);
  }
  return m;
}

Matrix Matrix::identity(std::size_t n, ExprPool& pool) {
  Matrix m;
  m.rows = m.cols = n;
  m.entries.assign(n * n, pool.integer(0));
  const ExprId one = pool.integer(1);
  for (std::size_t i = 0; i < n; ++i) m.entries[i * n + i] = one;
  return m;
}

// The side is the sum of the blocks' row counts, and d is the row and column of the current
// block's top-left corner. Blocks of 2×2 and 1×1 give a side of 3; the second starts at d = 2 and
// fills entry 2·3 + 2 = 8.
Matrix Matrix::block_diagonal(const std::vector<Matrix>& blocks, ExprPool& pool) {
  std::size_t n = 0;
  for (const Matrix& b : blocks) n += b.rows;
  Matrix m;
  m.rows = m.cols = n;
  m.entries.assign(n * n, pool.integer(0));
  std::size_t d = 0;
  for (const Matrix& b : blocks) {
    // Column counts do not enter n, so a block wider than it is tall can reach past column n − 1,
    // where a flat index would land in the next row or beyond the end.
    if (d + b.rows > n || d + b.cols > n) panic("block_diagonal: a block outside the grid");
    for (std::size_t i = 0; i < b.rows; ++i) {
      for (std::size_t j = 0; j < b.cols; ++j) m.entries[(d + i) * n + d + j] = b.at(i, j);
    }
    d += b.rows;
  }
  return m;
}

// Reads nothing but the diagonal of m and takes the size from its rows, so m needs at least as
// many columns as rows.
Matrix Matrix::exp_of_diagonal(const Matrix& m, ExprPool& pool) {
  const std::size_t n = m.rows;
  Matrix out;
  out.rows = out.cols = n;
  out.entries.assign(n * n, pool.integer(0));
  for (std::size_t i = 0; i < n; ++i) {
    // The qualified name is needed: inside a member of Matrix, plain simplify finds
    // Matrix::simplify. This call bypasses matrix_simplified, so matrix_simplify_count does not
    // include it.
    out.entries[i * n + i] = veltrane::simplify(pool.func("exp", {m.at(i, i)}), pool).value;
  }
  return out;
}

Matrix Matrix::minor(std::size_t r, std::size_t c) const {
  // Also rejects 0×0, where no r is below rows, so rows − 1 cannot wrap around. A 1×1 matrix
  // passes and gives 0×0.
  if (rows != cols || r >= rows || c >= cols) panic("Matrix::minor of a non-square matrix or outside it");
  Matrix out;
  out.rows = out.cols = rows - 1;
  out.entries.reserve(out.rows * out.cols);
  for (std::size_t i = 0; i < rows; ++i) {
    if (i == r) continue;
    for (std::size_t j = 0; j < cols; ++j) {
      if (j != c) out.entries.push_back(at(i, j));
    }
  }
  return out;
}

Matrix Matrix::transpose() const {
  Matrix out;
  out.rows = cols;
  out.cols = rows;
  // Sized in advance because the loop writes the entries out of order. The stride of the result is
  // the old row count: in a 2×3 matrix, entry (0, 2) moves from index 2 to 2·2 + 0 = 4.
  out.entries.resize(entries.size());
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) out.entries[j * rows + i] = at(i, j);
  }
  return out;
}

// The range is half-open and gives an empty vector when first ≥ end. Neither c nor end is checked
// against the shape, so the caller keeps them within it.
std::vector<ExprId> matrix_column(const Matrix& m, std::size_t c, std::size_t first, std::size_t end) {
  std::vector<ExprId> out;
  for (std::size_t i = first; i < end; ++i) out.push_back(m.at(i, c));
  return out;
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
