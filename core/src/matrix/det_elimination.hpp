#pragma once
// The determinants of matrices of order 5 and more with symbolic entries,
// without the cofactor expansion, whose n! terms make 8×8 matrices slow and
// 12×12 ones unaffordable.
//
//   det_by_polynomial_elimination  entries that are polynomials or rational
//                                  functions over ℚ in their symbols: the
//                                  rows are cleared of their denominators and
//                                  the determinant taken, in one symbol, from
//                                  FLINT's integer determinants at enough
//                                  points, and otherwise in FLINT's
//                                  multivariate integer polynomials, by
//                                  fraction-free (Bareiss) elimination, or,
//                                  for a matrix of order 12 or less whose
//                                  entries are mostly non-constant, by
//                                  expansion with every minor of the leading
//                                  rows computed once (n·2^(n−1) products of
//                                  a minor by an entry: elimination would
//                                  multiply minors with each other); the
//                                  answer is the expanded polynomial, or the
//                                  cancelled fraction numerator ·
//                                  denominator^−1
//   det_by_expression_elimination  any other entries: the same elimination
//                                  over simplified expressions, each pivot a
//                                  provably non-zero entry (the zero test of
//                                  row reduction); a column that holds only
//                                  entries the zero test cannot decide is
//                                  expanded by cofactors instead
//
// Both poll the budget and the cancellation flag before every entry they
// write and stop with the BudgetExceeded in the MatrixError.

#include <optional>
#include <vector>

#include "flint/flint.hpp"
#include "flint/flint_mpoly.hpp"
#include "matrix/matrix.hpp"

namespace veltrane {

// Nothing when some entry is not a rational function over ℚ in commutative
// symbols (a function, a Float, a power with a non-integer exponent, ...).
std::optional<Result<ExprId, MatrixError>> det_by_polynomial_elimination(const Matrix& m, ExprPool& pool);

// For a square m; `stats` counts the simplifier calls and exact minors of
// the cofactor fallback.
Result<ExprId, MatrixError> det_by_expression_elimination(const Matrix& m, ExprPool& pool, DetStats& stats);

// Cofactor expansion of a square m (n ≥ 1) along its first row, each minor
// by matrix_det_counted, the sum simplified. `skip_zeros` leaves out the
// Integer 0 entries of the row (the expansion of the small cases keeps them,
// as their fixed forms need).
Result<ExprId, MatrixError> det_by_cofactors(const Matrix& m, ExprPool& pool, DetStats& stats, bool skip_zeros);
// det M from the working rows of an elimination over expressions stopped at
// column k with last pivot `pivot` (see det_trailing_block.cpp).
Result<ExprId, MatrixError> det_from_trailing_block(const std::vector<std::vector<ExprId>>& rows, std::size_t k,
                                                    ExprId pivot, ExprPool& pool, DetStats& stats);
// An exact quotient or difference of minors of expressions, cancelled over
// its generators when it converts, then simplified.
ExprId det_minor_value(ExprId e, ExprPool& pool, DetStats& stats);

// --- the polynomial determinants (det_polynomial.cpp and the files named
// after the two algorithms) ---------------------------------------------------

// FLINT's products cannot be interrupted, so each large one is weighed
// before it runs: its possible size (the smaller of the term-pair count and
// the exponent box of the two operands) is charged to the live-byte limit
// and refused past a fixed ceiling of 1 GiB, and with a wall-clock budget
// its expected time, at the measured rate of the earlier large products, is
// compared with the time left.
class DetProductGuard {
 public:
  explicit DetProductGuard(const FlintMPolyCtx& ctx);
  // a·b into out, or the budget's refusal before any work.
  std::optional<BudgetExceeded> mul(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b);

 private:
  std::vector<slong> degs_a_;
  std::vector<slong> degs_b_;
  std::optional<BudgetDeadline> deadline_;
  double ns_per_pair_ = 0.25;  // until a product is measured: a fast machine's rate
};

// The integer polynomial rows of m over the symbols gens, with the
// denominators cleared, and the product of the row multipliers; nothing
// when an entry does not convert (det_cleared_rows.cpp). The rows of a
// matrix in one symbol can also be had as univariate polynomials: the same
// entries and multipliers, in FLINT's dense polynomials.
template <class Poly>
struct ClearedRowsOf {
  std::vector<Poly> a;  // row-major
  Poly scale;           // Π L_i
};
using ClearedRows = ClearedRowsOf<FlintMPoly>;
std::optional<Result<ClearedRows, BudgetExceeded>> cleared_rows(const Matrix& m, const std::vector<ExprId>& gens,
                                                                const FlintMPolyCtx& ctx, const ExprPool& pool);
std::optional<Result<ClearedRowsOf<FlintPoly>, BudgetExceeded>> cleared_rows_in_one_symbol(
    const Matrix& m, const std::vector<ExprId>& gens, const ExprPool& pool);

// det of the n×n matrix a (row-major, all in ctx) by fraction-free
// elimination; a is consumed.
Result<FlintMPoly, BudgetExceeded> det_poly_bareiss(std::vector<FlintMPoly> a, std::size_t n, const FlintMPolyCtx& ctx);
// The same determinant by expansion along the rows with every minor of the
// leading rows formed once; n ≤ 20.
Result<FlintMPoly, BudgetExceeded> det_poly_minor_expansion(const std::vector<FlintMPoly>& a, std::size_t n,
                                                            const FlintMPolyCtx& ctx);
// det of the n×n matrix a of univariate integer polynomials (row-major):
// the integer determinants at deg + 1 small integer points, deg the smaller
// of the sums of the rows' and of the columns' largest degrees, interpolated
// (det_one_symbol.cpp). The budget is polled before every point.
Result<FlintPoly, BudgetExceeded> det_poly_one_symbol(const std::vector<FlintPoly>& a, std::size_t n);

}  // namespace veltrane
