#pragma once
// A matrix of expressions: its entries in row-major order, all in one pool.
// The matrix does not hold its pool; every operation is given it. Entries
// are never simplified implicitly: the arithmetic builds nodes with the
// pool's builders and returns them as they come, and only `simplify`, the
// determinant and the elimination routines call the simplifier. The exact
// rational helpers are in rational_grid.hpp, the nullspace in nullspace.hpp;
// the failures of all of them are in matrix_errors.hpp.
//
// Long loops (the cofactor expansion, powers, entrywise simplification)
// poll the budget and the cancellation flag and stop with the BudgetExceeded
// carried in their error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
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
  // The matrix whose column c is columns[c]: every column h×1 with the same
  // h; none for no column or any other shape.
  static std::optional<Matrix> from_columns(const std::vector<Matrix>& columns);
  // Integer 1 on the diagonal, Integer 0 elsewhere; 0×0 for n = 0.
  static Matrix identity(std::size_t n, ExprPool& pool);
  // The blocks (square) along the diagonal, Integer 0 elsewhere; 0×0 for no
  // block.
  static Matrix block_diagonal(const std::vector<Matrix>& blocks, ExprPool& pool);
  // Integer 0 off the diagonal and the simplified exp(m(i, i)) on it.
  static Matrix exp_of_diagonal(const Matrix& m, ExprPool& pool);

  // Without row r and column c (square matrices only).
  Matrix minor(std::size_t r, std::size_t c) const;
  Matrix transpose() const;

  // Entrywise a + b and a + (−1)·b; shapes must agree
  // (DimensionMismatch "<r>×<c> vs <r>×<c>").
  static Result<Matrix, MatrixError> add(const Matrix& a, const Matrix& b, ExprPool& pool);
  static Result<Matrix, MatrixError> sub(const Matrix& a, const Matrix& b, ExprPool& pool);
  // Every entry times s, as mul([s, entry]).
  static Matrix scalar_mul(const Matrix& m, ExprId s, ExprPool& pool);
  // The product; the inner dimensions must agree (DimensionMismatch
  // "cannot multiply <r>×<c> by <r>×<c>"). An entry is Integer 0 for an
  // inner dimension 0, the single product for 1, else the canonical sum of
  // all products (none skipped). Polls the budget once per row.
  static Result<Matrix, MatrixError> multiply(const Matrix& a, const Matrix& b, ExprPool& pool);
  // Every entry simplified; a budget or cancellation stop ends it.
  static Result<Matrix, BudgetExceeded> simplify(const Matrix& m, ExprPool& pool);

  // The determinant: NotSquare for a non-square matrix; 1 for 0×0; the entry
  // itself for 1×1; the simplified ad − bc for 2×2. From 3×3 on, a matrix of
  // exact rational entries (rational_grid) gets its exact value, an Integer
  // or a canonical Rational node; any other 3×3 or 4×4 goes by cofactor
  // expansion along the first row, each minor again by this rule, the sum
  // simplified. From 5×5 on a symbolic matrix goes by fraction-free
  // elimination (det_elimination.hpp): entries that are rational functions
  // over ℚ in their symbols give the expanded polynomial (or the cancelled
  // fraction) of exact polynomial arithmetic, others the elimination over
  // expressions with the zero test choosing the pivots.
  Result<ExprId, MatrixError> det(ExprPool& pool) const;

  // "[[a, b], [c, d]]": each entry in plain text, rows in brackets; [] for
  // 0×0 and [[], []] for 2×0. Recursive over the entries: callers that print
  // outside input check their depth first.
  std::string fmt(const ExprPool& pool) const;
};

// Entries (first, c), (first + 1, c), ..., (end − 1, c).
std::vector<ExprId> matrix_column(const Matrix& m, std::size_t c, std::size_t first, std::size_t end);

// m^n for a square m, n ≥ 0: the identity for n = 0, otherwise
// ((m·m)·m)·… with n − 1 products. DimensionMismatch "cannot raise a
// non-square <r>×<c> matrix to a power" otherwise; polls the budget between
// products.
Result<Matrix, MatrixError> matrix_power(const Matrix& m, std::uint64_t n, ExprPool& pool);

// The work of one determinant, for callers that report its cost.
struct DetStats {
  std::uint64_t simplify_calls = 0;  // calls of the simplifier
  std::uint64_t exact_minors = 0;    // (sub)determinants taken on the exact path
};
// Matrix::det, counting into `stats`.
Result<ExprId, MatrixError> matrix_det_counted(const Matrix& m, ExprPool& pool, DetStats& stats);

// The simplifier as matrix code calls it (the default simplification, or
// the one with expansion, keeping only the expression), counted per thread
// for the reports of benchmarks: matrix_simplify_count is the number of
// calls this thread has made so far.
ExprId matrix_simplified(ExprId e, ExprPool& pool);
ExprId matrix_simplified_expanded(ExprId e, ExprPool& pool);
std::uint64_t matrix_simplify_count();
// The simplified reciprocal of a pivot or determinant v. A product of
// commutative factors is inverted factor by factor, (a·b)⁻¹ = a⁻¹·b⁻¹ with
// each factor's reciprocal simplified, because the simplifier leaves the
// reciprocal of a product with a symbolic factor as it stands, and then
// v·v⁻¹ would not cancel; anything else is the simplified v^−1.
ExprId matrix_reciprocal(ExprId v, ExprPool& pool);

// The budget's or the cancellation's stop of matrix work now, if any.
std::optional<BudgetExceeded> matrix_work_stop();

}  // namespace veltrane
