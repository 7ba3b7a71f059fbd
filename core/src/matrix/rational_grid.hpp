#pragma once
// Exact rational data of matrices: reading entries as rationals, the exact
// determinant and inverse of a rational grid, and the conversions of exact
// results back into entries.
//
// Exact results of linear algebra are interned as Rational nodes holding the
// canonical fraction, also when the denominator is 1 (3/1 prints as 3 but is
// not the Integer node 3); only the determinant, whose symbolic path ends in
// a simplification, gives Integer nodes for integral values.

#include <optional>
#include <vector>

#include "flint/flint.hpp"
#include "flint/rational_matrix.hpp"
#include "kernel/pool.hpp"
#include "matrix/matrix.hpp"

namespace veltrane {

// Rows of exact rationals, one row per matrix row.
using RationalGrid = std::vector<std::vector<BigRat>>;

// The exact value of e without simplification: Integer n is n/1, a Rational
// its value, Add the sum (0 for no argument), Mul the product (1 for no
// argument); with_powers also reads Pow with an Integer exponent in
// 0 ... 2^31 − 1. Every other kind (Float, Symbol, ...) and anything built
// on one gives none.
std::optional<BigRat> expr_rational_value(const ExprPool& pool, ExprId e, bool with_powers = false);
// expr_rational_value of every entry, row by row; none at the first entry
// without a value. 0 rows give the empty grid, n×0 gives n empty rows.
std::optional<RationalGrid> rational_grid(const Matrix& m, const ExprPool& pool);

// The values of rational_grid, read straight into FLINT's rational matrix
// (an Integer or Rational entry without a BigRat in between); none where
// rational_grid gives none.
std::optional<FlintRationalMatrix> flint_rational_matrix_of(const Matrix& m, const ExprPool& pool);
// The matrix of Rational nodes of the entries of r, row by row (as
// rational_grid_matrix interns them).
Matrix matrix_of_flint_rational(const FlintRationalMatrix& r, ExprPool& pool);

// The determinant of a square grid (1 for 0×0).
BigRat rational_grid_det(const RationalGrid& g);
// The inverse of a square grid; none when it is singular.
std::optional<RationalGrid> rational_grid_inverse(const RationalGrid& g);
// The fraction-free (Bareiss) determinant of a square grid: the reference
// the FLINT path is checked against.
BigRat rational_grid_det_bareiss(RationalGrid g);

// The Rational node of q (canonicalised first), also for denominator 1.
ExprId exact_rational_entry(ExprPool& pool, BigRat q);
// The Rational node of every value, keeping the shape. The values are
// canonical, as every result of BigRat arithmetic and of FLINT is (debug
// builds check the form when they intern it).
std::vector<std::vector<ExprId>> rational_rows_to_exprs(const RationalGrid& rows, ExprPool& pool);
// The matrix of a grid of canonical values (panics "rational grid" should
// the rows be ragged).
Matrix rational_grid_matrix(const RationalGrid& rows, ExprPool& pool);
// One single-entry row per value: the rows of a column vector.
std::vector<std::vector<ExprId>> rational_column_rows(const std::vector<BigRat>& v, ExprPool& pool);
// One row per pair (a, b) standing for a + b·s: the Rational node of a when
// b = 0, otherwise the simplified a + (the simplified b·s).
std::vector<std::vector<ExprId>> surd_column_rows(const std::vector<std::pair<BigRat, BigRat>>& pairs, ExprId s,
                                                  ExprPool& pool);
// The expression of an integer polynomial in x: terms c/1 (degree 0), the
// simplified c·x and c·x^i in increasing degree, their simplified sum;
// Integer 0 for the zero polynomial.
ExprId unipoly_to_expr(const FlintPoly& p, ExprId x, ExprPool& pool);

}  // namespace veltrane
