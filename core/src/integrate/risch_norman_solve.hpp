#pragma once
// The exact sparse linear solve of the Risch–Norman ansatz: one equation
// per monomial of the cleared ansatz, Σ cⱼ·u_{kⱼ} = r over ℚ.
//
// Gaussian elimination column by column (0, 1, ..., n - 1, no column
// pivoting), the pivot of a column being the shortest row led by it, so
// fill-in stays low; back substitution with the free unknowns set to 0; and
// a final check of the values against an untouched copy of the equations.
// The number of stored coefficients (cells) is capped, before the work and
// after every row update, so fill-in counts.
//
// The solve polls the cancellation flag and the budget's time and step
// limits once per pivot column; a stop gives up (the caller's next budget
// check reports why).

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

inline constexpr std::uint64_t kMaxAnsatzSystemCells = 50000;

// One equation: entries in strictly increasing column order, none zero;
// the first is the row's leading column.
struct AnsatzRow {
  std::vector<std::pair<std::uint64_t, BigRat>> entries;
  BigRat rhs;
};

struct AnsatzSystem {
  std::vector<AnsatzRow> rows;  // in the order pushed
  std::uint64_t unknowns = 0;   // column indices are below this
};

struct AnsatzSolved {
  std::vector<BigRat> values;  // one per unknown, by column
};
struct AnsatzNoSolution {};
// Over the cell ceiling, stopped by the budget or cancellation, or a
// solution that failed the final check.
struct AnsatzGaveUp {};
using AnsatzSolution = std::variant<AnsatzSolved, AnsatzNoSolution, AnsatzGaveUp>;

// Appends Σ entries = rhs with integer coefficients, order preserved. The
// builder supplies increasing, distinct columns and non-zero coefficients.
void push_ansatz_row(AnsatzSystem& system, const std::vector<std::pair<std::uint64_t, BigInt>>& entries,
                     const BigInt& rhs);

// The system is read only. A column index at or past `unknowns` panics.
AnsatzSolution solve_ansatz_system(const AnsatzSystem& system);

}  // namespace veltrane
