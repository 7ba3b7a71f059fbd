// LU factorisation with row permutation. The exact path pivots on the entry
// of greatest absolute value in the column (the first of equals); the
// symbolic one on the first provably non-zero entry. A column without a
// pivot copies its row into U and eliminates nothing.
#include "base/panic.hpp"
#include "matrix/decompositions.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/row_reduction.hpp"

namespace veltrane {
namespace {

// The rows with r and k exchanged, with perm and the multipliers of L
// already computed (columns 0 ... k−1).
template <class Row, class LRows>
void lu_exchange(std::vector<Row>& w, std::vector<std::size_t>& perm, LRows& l, std::size_t r, std::size_t k) {
  std::swap(w[r], w[k]);
  std::swap(perm[r], perm[k]);
  // Only the multipliers already stored left of column k move with the rows. Exchanging whole rows
  // of L would carry its unit diagonal out of place.
  for (std::size_t j = 0; j < k; ++j) std::swap(l[r][j], l[k][j]);
}

// Both callers' grids are built here with rows of equal length, so a failure of from_rows would be
// an internal error and panics instead of becoming a LinearAlgebraError.
Matrix lu_matrix(ExprRows rows) {
  Result<Matrix, MatrixError> m = Matrix::from_rows(std::move(rows));
  if (!m.ok()) panic("LU factor grid");
  return std::move(m).value();
}

// Reduces w in place and copies row k into U once no later step can change it; L starts as the
// identity and collects the multipliers. Row i of L·U is row perm[i] of the input. For [[1, 2],
// [3, 4]] the pivot is 3, so perm = [1, 0], U starts with [3, 4], the multiplier is 1/3 and the
// last entry of U is 2 − 4/3 = 2/3.
Result<LuResult, LinearAlgebraError> lu_exact(RationalGrid w, std::size_t n, std::size_t c, ExprPool& pool) {
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  RationalGrid l(n, std::vector<BigRat>(n, BigRat(0)));
  for (std::size_t i = 0; i < n; ++i) l[i][i] = 1;
  RationalGrid u(n, std::vector<BigRat>(c, BigRat(0)));
  // Scratch values reused by the mpq calls below, so that the inner loop does not construct a new
  // rational for every entry.
  BigRat f, t;
  for (std::size_t k = 0; k < std::min(n, c); ++k) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    std::size_t p = k;
    for (std::size_t r = k + 1; r < n; ++r) {
      if (abs(w[r][k]) > abs(w[p][k])) p = r;
    }
    // If the column is zero from row k down, no absolute value exceeds that of row k and p is
    // still k, so rows are exchanged only for a non-zero pivot.
    if (w[p][k] != 0 && p != k) lu_exchange(w, perm, l, p, k);
    for (std::size_t j = k; j < c; ++j) u[k][j] = w[k][j];
    // A zero here means that every entry below it is zero too: there is nothing to eliminate,
    // column k of L keeps its identity entries, and the division below never sees a zero divisor.
    if (w[k][k] == 0) continue;
    for (std::size_t r = k + 1; r < n; ++r) {
      if (w[r][k] == 0) continue;
      mpq_div(f.get_mpq_t(), w[r][k].get_mpq_t(), w[k][k].get_mpq_t());
      // f is computed before this loop because its first step, j = k, overwrites w[r][k] with
      // zero.
      for (std::size_t j = k; j < c; ++j) {
        mpq_mul(t.get_mpq_t(), f.get_mpq_t(), w[k][j].get_mpq_t());
        mpq_sub(w[r][j].get_mpq_t(), w[r][j].get_mpq_t(), t.get_mpq_t());
      }
      l[r][k] = f;
    }
  }
  return LuResult{rational_grid_matrix(l, pool), rational_grid_matrix(u, pool), std::move(perm)};
}

// The same elimination over expressions, on a simplified copy of m. Every intermediate result is
// simplified before it is used again, so later pivot searches see reduced entries.
Result<LuResult, LinearAlgebraError> lu_symbolic(const Matrix& m, ExprPool& pool) {
  const std::size_t n = m.rows, c = m.cols;
  Result<ExprRows, BudgetExceeded> rows = simplified_rows(m, pool);
  if (!rows.ok()) return err(LinearAlgebraError::budget_stop(rows.error()));
  // A reference into `rows`, which therefore has to stay alive and unmoved until the factors are
  // built.
  ExprRows& w = rows.value();
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  const ExprId zero = pool.integer(0);
  const ExprId minus_one = pool.integer(-1);
  const Matrix identity = Matrix::identity(n, pool);
  ExprRows l(n);
  for (std::size_t i = 0; i < n; ++i)
    l[i].assign(identity.entries.begin() + i * n, identity.entries.begin() + (i + 1) * n);
  ExprRows u(n, std::vector<ExprId>(c, zero));
  for (std::size_t k = 0; k < std::min(n, c); ++k) {
    Result<std::optional<PivotChoice>, EliminationFailure> found = find_pivot_row(w, k, k, pool);
    // A failed search is an error of the whole factorisation, unlike a search that ends without a
    // pivot, which the next branch handles.
    if (!found.ok()) return err(elimination_error(pool, found.error()));
    if (!found.value()) {
      for (std::size_t j = k; j < c; ++j) u[k][j] = w[k][j];
      continue;
    }
    const auto [p, v] = *found.value();
    if (p != k) lu_exchange(w, perm, l, p, k);
    // Taken once per column, since every row below multiplies by the same reciprocal.
    const ExprId inv = matrix_reciprocal(v, pool);
    // U takes row k from column k on and keeps its initial zeros to the left, so whatever form
    // elimination leaves below a pivot in w never reaches U.
    for (std::size_t j = k; j < c; ++j) u[k][j] = w[k][j];
    for (std::size_t r = k + 1; r < n; ++r) {
      if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
      const ExprId f = matrix_simplified(pool.mul({w[r][k], inv}), pool);
      l[r][k] = f;
      for (std::size_t j = k; j < c; ++j) {
        const ExprId t =
            matrix_simplified(pool.mul({minus_one, matrix_simplified(pool.mul({f, w[k][j]}), pool)}), pool);
        w[r][j] = matrix_simplified(pool.add({w[r][j], t}), pool);
      }
    }
  }
  return LuResult{lu_matrix(std::move(l)), lu_matrix(std::move(u)), std::move(perm)};
}

}  // namespace

Result<LuResult, LinearAlgebraError> matrix_lu(const Matrix& m, ExprPool& pool) {
  // Answered here because a grid without rows has lost its column count: from_rows would make U
  // 0×0 instead of 0×cols.
  if (m.rows == 0) return LuResult{Matrix{}, Matrix{{}, 0, m.cols}, {}};
  if (std::optional<RationalGrid> g = rational_grid(m, pool)) return lu_exact(std::move(*g), m.rows, m.cols, pool);
  return lu_symbolic(m, pool);
}

}  // namespace veltrane
