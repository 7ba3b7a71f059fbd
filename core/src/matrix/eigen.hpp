#pragma once
// Spectra and canonical forms of square matrices of expressions.
//
//   characteristic polynomial  det(λI − M) in a fresh symbol λ
//   spectrum / eigenvals       the eigenvalues in radicals with their
//                              algebraic multiplicities, display-ordered;
//                              eigenvals also checks them numerically
//   eigenvects / diagonalize   nullspaces of M − λI, and (P, D) with M·P = P·D
//   jordan_form / matrix_exp   (P, J) with M·P = P·J, and exp(M)
//   minimal_polynomial         the least annihilating product of the
//                              characteristic polynomial's factors
//   rational_canonical_form    (P, F) with F the Frobenius form
//
// A matrix of exact rational entries takes its characteristic polynomial
// from FLINT (exact, no cofactor expansion); any other goes by the
// determinant of λI − M. Eigenvalues are closed forms: the roots of linear,
// quadratic and cubic factors over ℤ, or the 2×2 and 3×3 formulas when the
// characteristic polynomial has symbolic coefficients. Every transform
// returned is checked: P of full rank, and M·P = P·J (or P·D, P·F).
//
// The refusals carry their explanation: a failed numeric check its spectrum
// report (E-EIGEN-008), an undecided zero test its report. Long loops poll
// the budget and the cancellation flag.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "flint/flint.hpp"
#include "matrix/matrix.hpp"

namespace veltrane {

// (eigenvalue, algebraic multiplicity), display-ordered.
using Spectrum = std::vector<std::pair<ExprId, std::size_t>>;

struct CharPoly {
  ExprId poly;    // det(λI − M), simplified
  ExprId lambda;  // the fresh symbol "__eigen_lambda_<N>"
  // For a matrix of rational constants: the exact polynomial times the
  // least common denominator of its coefficients (same roots).
  std::optional<FlintPoly> exact;
};

// The next characteristic symbol: "__eigen_lambda_<N>" (commutative,
// domain Complex), N from a process-wide counter that every call advances.
ExprId eigen_fresh_lambda(ExprPool& pool);

// NotSquare for a non-square matrix (before any symbol is made).
Result<CharPoly, EigenError> characteristic_polynomial(const Matrix& m, ExprPool& pool);
// (det(λI − M), λ).
Result<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial_lambda_minus_m(const Matrix& m, ExprPool& pool);

// The closed-form spectrum, not checked numerically. NoClosedForm for an
// irreducible factor of degree ≥ 4, for a symbolic matrix of order other
// than 2 and 3, and for a symbolic spectrum whose roots cannot be told
// apart (the undecided quantity in the error's zero_test).
Result<Spectrum, EigenError> spectrum(const Matrix& m, ExprPool& pool);
// spectrum, then the numeric check: a mismatch is NoClosedForm {n} carrying
// the report.
Result<Spectrum, EigenError> eigenvals(const Matrix& m, ExprPool& pool);

// Display order: the plain texts compared byte by byte, a proper prefix
// first; equal texts keep their order.
bool eigen_display_less(const ExprPool& pool, ExprId a, ExprId b);
void eigen_sort_display(const ExprPool& pool, Spectrum& s);

// The three roots of an irreducible integer cubic (c3 ≠ 0, coefficients
// lowest degree first): the trigonometric form for three real roots,
// Cardano's with real cube roots otherwise.
std::vector<ExprId> cubic_roots_over_q(const FlintPoly& f, ExprPool& pool);
// The real cube root of x + √Δ (plus) or x − √Δ (minus), Δ ≥ 0, written
// without a principal cube root of a negative number; when Δ is a rational
// square, the cube root of the rational x ± √Δ (0 for a zero radicand).
ExprId real_cube_root_expr(const BigRat& x, const BigRat& delta, bool plus, ExprPool& pool);
// Cardano's formula on the characteristic polynomial of a symbolic 3×3
// matrix, coinciding roots merged.
Result<Spectrum, EigenError> symbolic_cubic_spectrum(const Matrix& m, ExprPool& pool);
// Cardano's formula on c0 + c1·λ + c2·λ² + c3·λ³ (simplified coefficients,
// c3 ≠ 0). `distinct`: the roots are known to be pairwise distinct (an
// irreducible cubic), so no zero test separates them; otherwise roots that
// may coincide are refused (RootsNotSeparated).
Result<Spectrum, EigenError> symbolic_cubic_roots(const std::vector<ExprId>& slots, bool distinct, ExprPool& pool);

// The λ-structure of an expanded polynomial: free of λ, its degree, one
// term split into (degree, coefficient), and all terms collected into slots.
bool is_free_of_lambda(const ExprPool& pool, ExprId e, ExprId lambda);
std::optional<std::uint64_t> degree_in_lambda(const ExprPool& pool, ExprId e, ExprId lambda);
std::optional<std::pair<std::uint64_t, ExprId>> split_lambda_term(ExprPool& pool, ExprId t, ExprId lambda);
bool collect_lambda_coefficients(ExprPool& pool, ExprId e, ExprId lambda, std::vector<ExprId>& slots);

// M − λI: diagonal entries Add(mᵢᵢ, Mul(−1, λ)), nothing simplified.
Matrix minus_lambda_identity(const Matrix& m, ExprId lambda, ExprPool& pool);

struct EigenGroup {
  ExprId eigenvalue;
  std::size_t multiplicity;
  std::vector<Matrix> vectors;  // a basis of ker(M − λI), n×1 each
};
Result<std::vector<EigenGroup>, EigenError> eigenvects(const Matrix& m, ExprPool& pool);

struct Similarity {
  Matrix p;     // the transform
  Matrix form;  // D, J or F
};
// (P, D) with D diagonal; NotDiagonalizable for a defective matrix or a
// failed check of M·P = P·D.
Result<Similarity, EigenError> diagonalize(const Matrix& m, ExprPool& pool);

// The form two sides of an identity are compared in: every sqrt(a)^(2k)
// replaced by a^k, then simplified and expanded (the replacement repeated)
// until it settles, at most 12 rounds.
ExprId eigen_compare_form(ExprId e, ExprPool& pool);
ExprId matrix_pow_expand(ExprId e, ExprPool& pool);

// An EigenError as the linear-algebra operations report it.
LinearAlgebraError eigen_to_linear_algebra_error(EigenError e);

// (P, J): one Jordan block per chain, P the chains as columns.
Result<Similarity, LinearAlgebraError> jordan_form(const Matrix& m, ExprPool& pool);
// exp(M): of the diagonal directly, P·exp(D)·P⁻¹ when diagonalisable,
// through the Jordan form otherwise.
Result<Matrix, LinearAlgebraError> matrix_exp(const Matrix& m, ExprPool& pool);

// (q(λ), λ) for the primitive integer polynomial q of least degree with
// q(M) = 0 among the products of the characteristic polynomial's factors.
Result<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m, ExprPool& pool);
// (P, F) for a matrix of rational constants: F block diagonal with the
// companion blocks of the invariant factors, P their Krylov chains.
Result<Similarity, LinearAlgebraError> rational_canonical_form(const Matrix& m, ExprPool& pool);

}  // namespace veltrane
