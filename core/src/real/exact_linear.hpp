#pragma once
// Exact linear algebra over ℚ for the PSD Gram search: the solution set of a
// linear system in parametric form (the affine family of Gram matrices that
// reproduce a target) and an LDLᵀ factorisation that decides positive
// semidefiniteness exactly (its terms are the weighted squares of a
// certificate).

#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

using RatVector = std::vector<BigRat>;
using RatMatrix = std::vector<RatVector>;

// The solutions of A·x = b: exactly particular + Σ tⱼ·basisⱼ over rational
// tⱼ, one basis vector per free unknown in increasing order of its index.
struct AffineSolution {
  RatVector particular;
  std::vector<RatVector> basis;
};

// Gauss–Jordan elimination to reduced row-echelon form: pivots are the first
// non-zero entry at or below the current row, column by column, so the free
// unknowns (and with them the family's directions) are fixed by the column
// order. Rows past the length of `rhs` (or right-hand sides past the rows)
// are dropped; with no rows the answer is (empty, empty). Nothing when the
// system is inconsistent. Every row must have the first row's length.
std::optional<AffineSolution> solve_affine_exact(const RatMatrix& rows, const RatVector& rhs);

// One term d·l·lᵀ of an LDLᵀ factorisation: d > 0, l is 1 at the term's
// pivot and 0 at every index pivoted before it.
struct LdlTerm {
  BigRat d;
  RatVector l;
};

// A = Σ dₖ·lₖ·lₖᵀ with every dₖ > 0 (as many terms as the rank), pivoting on
// the largest remaining diagonal entry (the first of equal ones); nothing
// when A is not positive semidefinite (a negative diagonal entry, or a zero
// remaining diagonal beside a non-zero entry). A must be n × n symmetric.
std::optional<std::vector<LdlTerm>> exact_ldl(const RatMatrix& a, std::size_t n);

// e_i of length n for each i in [begin, end).
std::vector<RatVector> unit_vectors(std::size_t n, std::size_t begin, std::size_t end);

}  // namespace veltrane
