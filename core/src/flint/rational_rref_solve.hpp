#pragma once
// The solution of a rational linear system A·x = b that exact Gauss–Jordan
// elimination with pivots taken in column order and free unknowns set to 0
// returns (the last column of the reduced row echelon form of [A | b]),
// computed modulo a prime and by p-adic lifting instead of by elimination
// over ℚ, and certified exactly:
//
//   1. every row is cleared of its denominators (the solutions and the pivot
//      columns do not change);
//   2. an echelon form of A modulo a 26-bit prime p, built row by row, gives
//      the pivot columns P, the rows I they came from (A[I, P] is
//      invertible modulo p, hence over ℚ) and possibly a row w that
//      reduces to 0 = β ≠ 0;
//   3. with such a row, y = e_w − Σ zᵢ·eᵢ (i ∈ I) for A[I, P]ᵀ·z = A[w, P]ᵀ,
//      solved exactly by Dixon's p-adic lifting, proves the system
//      inconsistent when yᵀ·A = 0 and yᵀ·b ≠ 0 hold exactly;
//   4. otherwise A[I, P]·Y = [A | b][I, K] is solved by lifting for the
//      non-pivot columns K (b the last), and the answer stands only when Y
//      has the echelon shape (a non-pivot column depends on earlier pivot
//      columns alone) and A[:, P]·Y equals [A | b][:, K] on every row. Then
//      P is the pivot set over ℚ and the solution is Y's column for b.
//
// A prime that divides a minor the elimination over ℚ needs fails step 3 or
// 4; the next prime is tried, and after three such primes the answer is
// Undecided (the caller eliminates over ℚ). The budget is polled per row of
// the echelon form and of the checks and per lifting step; FLINT's inverse
// of A[I, P] modulo p is the one step it cannot interrupt (the callers bound
// the number of unknowns).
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
// The cascade below runs first; what remains goes through the steps above.
using SparseRationalRow = std::vector<std::pair<std::size_t, BigRat>>;
RrefSolveOutcome rational_rref_solve_sparse(const std::vector<SparseRationalRow>& rows, const std::vector<BigRat>& rhs,
                                            std::size_t n);

// Rows of one unknown solved over ℚ and substituted into the others, in a
// cascade. Kind Solved: the unknowns fixed so far and the rest of the
// system over the other unknowns (left, increasing, re-indexed from 0;
// rows sorted by column, none empty with a zero right-hand side), whose
// Gauss–Jordan solution completes the whole system's. Inconsistent: a row
// became 0 = c ≠ 0. Stopped: the budget.
struct SingleRowCascade {
  RrefSolveOutcome::Kind kind = RrefSolveOutcome::Kind::Undecided;
  std::optional<BudgetExceeded> stop;
  std::vector<std::optional<BigRat>> fixed;  // n entries
  std::vector<std::size_t> left;
  std::vector<SparseRationalRow> rows;
  std::vector<BigRat> rhs;
};
SingleRowCascade single_row_cascade(const std::vector<SparseRationalRow>& rows, const std::vector<BigRat>& rhs,
                                    std::size_t n);
// The whole solution from the rest's (one value per entry of left).
std::vector<BigRat> single_row_cascade_solution(SingleRowCascade& c, std::vector<BigRat> rest);

}  // namespace veltrane
