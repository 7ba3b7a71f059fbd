#pragma once
// The Routh–Hurwitz stability condition of a characteristic polynomial in
// one analysis variable whose coefficients may hold free parameters: the
// Routh array, its first column and the condition that every entry of the
// first column is positive (the polynomial has all its roots in the open
// left half-plane exactly when that holds).
#include <cstddef>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "logic/formula.hpp"
#include "real/real_errors.hpp"

namespace veltrane {

struct RouthResult {
  // One entry per row of the array down to the first zero pivot: the
  // numerator of the entry, or numerator·denominator when the denominator is
  // not a product of earlier entries; each other than the integer 1 is
  // required to be positive by the condition.
  std::vector<ExprId> first_column;
  // The array: n + 1 rows of ⌊n/2⌋ + 1 entries, rows below a zero pivot
  // left out.
  std::vector<std::vector<ExprId>> rows;
  Formula condition = Formula::true_();
  std::size_t degree = 0;
};

// The largest degree analysed.
inline constexpr std::size_t kRouthMaxDegree = 24;

Result<RouthResult, CadError> routh_hurwitz(ExprId poly, ExprId var, ExprPool& pool);
// The condition as a predicate expression.
ExprId routh_condition_expr(const RouthResult& r, ExprPool& pool);

}  // namespace veltrane
