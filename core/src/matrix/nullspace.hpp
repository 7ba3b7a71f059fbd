#pragma once
// The right nullspace {x : M·x = 0} of a matrix of expressions.
//
// A 2×2 matrix first tries a closed form from its simplified determinant.
// Otherwise the entries as stored are read exactly: all rational gives
// Gauss–Jordan elimination over ℚ, all rational or Gaussian (re + im·√−1
// with the pool's sqrt(−1) node) over ℚ(i); anything else is eliminated over
// expressions, every entry simplified and every pivot candidate decided by
// the zero test. A pivot column whose candidates are all undecided (none
// proven non-zero) ends the elimination with the first undecided one.
//
// Basis vectors are cols×1 matrices, one per free column in increasing
// order, with 1 in their own free column and 0 in the other free ones.
// Exact results are Rational nodes (also 0/1 and 1/1).

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "matrix/matrix.hpp"
#include "matrix/row_reduction.hpp"

namespace veltrane {

// The basis, or the undecided entry (as simplified during the pivot scan),
// or the budget stop of the elimination.
using NullspaceFailure = EliminationFailure;
// check_singular false: the caller knows the matrix is singular (M − λI for
// an eigenvalue λ); only the 2×2 closed form reads the flag.
Result<std::vector<Matrix>, NullspaceFailure> eigen_nullspace_core(const Matrix& m, ExprPool& pool,
                                                                   bool check_singular);
// eigen_nullspace_core with check_singular; an undecided entry is
// UnsupportedField carrying the entry's zero-test report (E-LINALG-010).
Result<std::vector<Matrix>, LinearAlgebraError> matrix_nullspace(const Matrix& m, ExprPool& pool);

// The exact value of e over ℚ without simplification: Integer, Rational,
// sums and products of such values, and Pow with an Integer exponent in
// 0 ... 2^31 − 1; none for everything else.
std::optional<BigRat> eigen_expr_to_rational(const ExprPool& pool, ExprId e);
// (re, im) of e over ℚ(i) with i the node sqrt_minus_one, tried after
// eigen_expr_to_rational failed: i itself, sums of terms that are rational,
// i, or products with an i factor; none otherwise.
std::optional<std::pair<BigRat, BigRat>> eigen_expr_to_gaussian(ExprPool& pool, ExprId e, ExprId sqrt_minus_one);

}  // namespace veltrane
