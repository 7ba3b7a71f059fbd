#pragma once
// The inverse and the LU, QR and Cholesky factorisations of a matrix of
// expressions.
//
// The inverse, LU and Cholesky take the exact path when every entry reads as
// a rational (rational_grid): exact arithmetic, results of Rational nodes.
// Otherwise they, and QR always, work over expressions: intermediate values
// simplified, vanishing decided by the zero test, and an undecided question
// that the result would depend on refused with the zero-test report of the
// expression (E-MAT-004 for the inverse's determinant, E-LINALG-010 for an
// entry) instead of an assumed answer. Every loop polls the budget and the
// cancellation flag.
//
// Pivots: exact LU takes the entry of greatest absolute value in the column
// (the first of equals); symbolic LU the first provably non-zero one.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "kernel/numbers.hpp"
#include "matrix/matrix.hpp"

namespace veltrane {

// The inverse. NotSquare; SingularMatrix for a singular matrix (no report)
// and for a determinant whose vanishing is undecided (with the
// determinant's report); the determinant's own errors unchanged. Symbolic
// matrices go by the adjugate: cofactor determinants expanded and
// simplified, over the simplified, expanded determinant.
Result<Matrix, MatrixError> matrix_inverse(const Matrix& m, ExprPool& pool);

// P·A = L·U with P the permutation that has a 1 at (i, perm[i]): row i of
// L·U is row perm[i] of A. L is rows×rows unit lower triangular, U rows×cols.
// A column without a pivot leaves its row of U as it stands; singular
// matrices are not refused.
struct LuResult {
  Matrix l;
  Matrix u;
  std::vector<std::size_t> perm;
};
Result<LuResult, LinearAlgebraError> matrix_lu(const Matrix& m, ExprPool& pool);

// A = Q·R by modified Gram–Schmidt over expressions: Q rows×cols, R
// cols×cols upper triangular with R(l, l) the simplified norm of column l
// after projection, so QᵀQ = I. A projection proven zero (a dependent
// column, or a zero column) is DependentColumn naming it; a norm proven zero
// whose projection is not (a complex isotropic column such as (1, i)) is
// refused with that entry's report.
struct QrResult {
  Matrix q;
  Matrix r;
};
Result<QrResult, LinearAlgebraError> matrix_qr(const Matrix& m, ExprPool& pool);

// A = L·Lᵀ with L lower triangular. SquareRequired; NotPositiveDefinite for
// a matrix that is not symmetric (exact equality on the exact path, a zero
// test of aᵢⱼ − aⱼᵢ otherwise) and for a pivot proven ≤ 0. On the exact path
// positivity is decided in ℚ, and a pivot that is not the square of a
// rational gives entries with its square root. On the symbolic path a pivot
// of undecided sign is taken as it is (the simplified square root), and
// every L(j, j) is zero-tested before it divides: undecided is
// UnsupportedField with its report.
Result<Matrix, LinearAlgebraError> matrix_cholesky(const Matrix& m, ExprPool& pool);

// The square root of n when n ≥ 0 is a perfect square (0 for 0); none
// otherwise.
std::optional<BigInt> exact_isqrt(const BigInt& n);

}  // namespace veltrane
