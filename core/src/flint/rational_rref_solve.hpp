#pragma once
// The solution of a rational linear system A·x = b that exact Gauss–Jordan
// elimination with pivots taken in column order and free unknowns set to 0
// returns (the last column of the reduced row echelon form of [A | b]),
// computed modulo a prime and by p-adic lifting instead of by elimination
// over ℚ, and certified exactly:
//
//   1. every row is cleared of its denominators (the solutions and the pivot
//      columns do not change);
//   2. the reduced echelon form of [A | b] modulo a 26-bit prime gives the
//      pivot columns P, and the echelon form of A[:, P]ᵀ a set I of rows
//      with A[I, P] invertible modulo p, hence over ℚ;
//   3. A[I, P]·Y = [A | b][I, K] is solved exactly for the non-pivot
//      columns K by Dixon's p-adic lifting;
//   4. the answer stands only when Y has the echelon shape (a non-pivot
//      column depends on earlier pivot columns alone) and A[:, P]·Y equals
//      [A | b][:, K] on every row. Then P is the pivot set over ℚ, and the
//      solution is Y's row for b (or b is a pivot column, and the system is
//      inconsistent).
//
// A prime that divides a minor the elimination over ℚ needs fails step 4;
// the next prime is tried, and after three such primes the answer is
// Undecided (the caller eliminates over ℚ). The budget is polled between the
// steps and while the integer matrix is formed and checked.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {

struct RrefSolveOutcome {
  enum class Kind : unsigned char { Solved, Inconsistent, Undecided, Stopped };
  Kind kind = Kind::Undecided;
  std::vector<BigRat> solution;        // n entries when Solved
  std::optional<BudgetExceeded> stop;  // when Stopped
};

// rows: m rows of at least n entries (entries past n are ignored); rhs: m
// entries. Panics when the counts disagree.
RrefSolveOutcome rational_rref_solve(const std::vector<std::vector<BigRat>>& rows, const std::vector<BigRat>& rhs,
                                     std::size_t n);
// The same for rows given by their non-zero entries: (column, value) pairs,
// each column below n and at most once per row (panics on a column ≥ n).
// Rows of one unknown are first solved and substituted over ℚ, in a
// cascade; what remains goes through the steps above.
using SparseRationalRow = std::vector<std::pair<std::size_t, BigRat>>;
RrefSolveOutcome rational_rref_solve_sparse(const std::vector<SparseRationalRow>& rows, const std::vector<BigRat>& rhs,
                                            std::size_t n);

}  // namespace veltrane
