#pragma once
// A matrix of expressions: its entries in row-major order, all in one pool.
// The matrix does not hold its pool; every operation is given it. Entries
// are never simplified implicitly. The linear-algebra operations over it
// live beside this header; their failures are in matrix_errors.hpp.

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "matrix/matrix_errors.hpp"

namespace veltrane {

struct Matrix {
  std::vector<ExprId> entries;  // row-major: entry (i, j) at i * cols + j
  std::size_t rows = 0;
  std::size_t cols = 0;

  ExprId at(std::size_t i, std::size_t j) const { return entries[i * cols + j]; }
  bool operator==(const Matrix&) const = default;

  // The rows concatenated; the first row's length is the column count. No
  // rows give 0×0, n empty rows n×0. A row of another length is
  // DimensionMismatch "expected <c> columns, got <length>".
  static Result<Matrix, MatrixError> from_rows(std::vector<std::vector<ExprId>> rows);

  // "[[a, b], [c, d]]": each entry in plain text, rows in brackets; [] for
  // 0×0 and [[], []] for 2×0. Recursive over the entries: callers that print
  // outside input check their depth first.
  std::string fmt(const ExprPool& pool) const;
};

}  // namespace veltrane
