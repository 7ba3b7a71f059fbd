#pragma once
// The Smith normal form over ℚ[x]: S = U·A·V with U and V invertible over
// ℚ[x] (their determinants non-zero rationals) and S diagonal, its non-zero
// diagonal entries monic, each dividing the next, zeros last. The invariant
// factors of λI − M are the diagonal of its Smith form.
//
// A recursion on the leading row and column: row and column operations from
// division with remainder and the extended gcd clear both, the pivot is made
// monic, the rest is reduced recursively, and one pass over neighbouring
// diagonal entries restores divisibility by replacing a pair with its gcd
// and lcm. Everything is exact; the only stop is the budget's (or the
// cancellation's), polled at every elimination step.

#include <cstddef>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "matrix/rat_uni_poly.hpp"

namespace veltrane {

using PolyRows = std::vector<std::vector<RatUniPoly>>;

struct PolyShapeError {
  std::size_t row;       // the first row whose length differs from the first row's
  std::size_t expected;  // the first row's length
  std::size_t actual;
  bool operator==(const PolyShapeError&) const = default;
};

struct PolyMatrix {
  std::vector<RatUniPoly> entries;  // row-major: entry (i, j) at i · cols + j
  std::size_t rows = 0;
  std::size_t cols = 0;

  bool operator==(const PolyMatrix&) const = default;
  const RatUniPoly& at(std::size_t i, std::size_t j) const { return entries.at(i * cols + j); }
  // No rows give 0×0.
  static Result<PolyMatrix, PolyShapeError> from_rows(PolyRows rows);
};

struct SmithForm {
  PolyMatrix s;  // n×m, the diagonal at (k, k)
  PolyMatrix u;  // n×n
  PolyMatrix v;  // m×m
};
Result<SmithForm, BudgetExceeded> smith_invariant_factors(const PolyMatrix& a);

// The recursive core on an n×m matrix in row form (n, m ≥ 1): the diagonal
// (min(n, m) entries), U and V in row form.
struct SmithRows {
  std::vector<RatUniPoly> diagonal;
  PolyRows u;
  PolyRows v;
};
Result<SmithRows, BudgetExceeded> smith_normal_form_poly(PolyRows a, std::size_t n, std::size_t m);

PolyRows poly_rows_identity(std::size_t n);
// The product of two k×k matrices in row form.
PolyRows poly_rows_mul(const PolyRows& a, const PolyRows& b);
// Rows i and k become (a·rowᵢ + b·rowₖ, c·rowᵢ + d·rowₖ).
void poly_rows_combine_rows(PolyRows& rows, std::size_t i, std::size_t k, const RatUniPoly& a, const RatUniPoly& b,
                            const RatUniPoly& c, const RatUniPoly& d);
// In every row, entries i and k become (a·eᵢ + b·eₖ, c·eᵢ + d·eₖ).
void poly_rows_combine_cols(PolyRows& rows, std::size_t i, std::size_t k, const RatUniPoly& a, const RatUniPoly& b,
                            const RatUniPoly& c, const RatUniPoly& d);

}  // namespace veltrane
