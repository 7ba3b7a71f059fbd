#pragma once
// Gauss–Jordan reduction to reduced row echelon form and what rests on it:
// rank, row space and column space, and the shared pieces the
// factorisations and the nullspace use (the simplified working rows, the
// symbolic pivot search, the elimination over expressions).
//
// A matrix whose entries all read exactly as rationals (rational_grid) is
// reduced in exact arithmetic and its result made of Rational nodes (0/1
// and 1/1 included); any other is reduced over expressions, every entry
// written simplified and every pivot candidate decided by the zero test. A
// pivot column below the current row with no provably non-zero candidate
// but an undecided one refuses, naming the first undecided entry; an
// undecided elimination factor is eliminated. Every step polls the budget
// and the cancellation flag.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "matrix/matrix.hpp"
#include "matrix/rat_uni_poly.hpp"
#include "matrix/rational_grid.hpp"

namespace veltrane {

struct RrefResult {
  std::vector<std::size_t> pivots;  // pivot columns, increasing
  std::vector<bool> pivot_rows;     // one per input row: rows 0 ... k−1 hold the k pivots
  Matrix matrix;                    // the reduced matrix (0×0 for an input without rows)
};

// Why an elimination over expressions stopped: the undecided entry (as
// simplified during the pivot scan) or the budget's stop.
struct EliminationFailure {
  std::optional<ExprId> undecided;
  std::optional<BudgetExceeded> budget;
};
// UnsupportedField with the entry's zero-test report (E-LINALG-010), or the
// budget stop.
LinearAlgebraError elimination_error(const ExprPool& pool, const EliminationFailure& f);

using ExprRows = std::vector<std::vector<ExprId>>;

// The rows of m with every entry simplified.
Result<ExprRows, BudgetExceeded> simplified_rows(const Matrix& m, ExprPool& pool);

// The constant polynomial of an entry built from Integer and Rational nodes
// by Add and Mul; NonRationalEntry (E-LINALG-009) for anything else.
Result<RatUniPoly, LinearAlgebraError> entry_rational_constant(const ExprPool& pool, ExprId e);

struct PivotChoice {
  std::size_t row;
  ExprId value;  // the simplified entry
};
// The first row r ≥ from whose simplified entry in column col is provably
// non-zero. Entries proven zero are replaced by Integer 0 in `rows` on the
// way. None when the column has no candidate; the first undecided entry
// when it has no provable one but some undecided.
Result<std::optional<PivotChoice>, EliminationFailure> find_pivot_row(ExprRows& rows, std::size_t from, std::size_t col,
                                                                      ExprPool& pool);

// The reduced row echelon form of a grid with `cols` columns, in place
// (unique, so computed by FLINT's fraction-free reduction); the pivot
// columns.
Result<std::vector<std::size_t>, BudgetExceeded> rational_grid_rref(RationalGrid& g, std::size_t cols);
// Gauss–Jordan in place over simplified expression rows: pivot on the first
// provably non-zero entry (find_pivot_row), the pivot row scaled by its
// simplified inverse, every other row whose factor is not proven zero
// cleared. The pivot columns.
Result<std::vector<std::size_t>, EliminationFailure> symbolic_rref(ExprRows& rows, std::size_t cols, ExprPool& pool);

Result<RrefResult, LinearAlgebraError> matrix_rref(const Matrix& m, ExprPool& pool);
// The number of pivots of matrix_rref.
Result<std::size_t, LinearAlgebraError> matrix_rank(const Matrix& m, ExprPool& pool);
// The pivot rows of the reduced matrix, each a 1×cols matrix.
Result<std::vector<Matrix>, LinearAlgebraError> matrix_row_space(const Matrix& m, ExprPool& pool);
// The pivot columns of the input itself (not the reduced ones), each
// rows×1.
Result<std::vector<Matrix>, LinearAlgebraError> matrix_column_space(const Matrix& m, ExprPool& pool);

}  // namespace veltrane
