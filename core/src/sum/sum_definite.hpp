#pragma once
// Definite sums Σ_{k=lo}^{hi} F(k), by three routes tried in order, each
// recorded as the one derivation step of its tag:
//   "basel_zeta_even"            hi = ∞: the even zeta values (zeta_sums.hpp)
//   "gosper_definite_telescope"  G(hi+1) − G(lo) with the antidifference G of
//                                sum_indefinite, after a search for the
//                                terms of F that are undefined (a division
//                                by zero, a gamma factor at a pole) inside
//                                an integer range, or past the numeric
//                                bound when the other bound is symbolic; at
//                                a numeric bound where G as written is
//                                undefined, G is taken from the nearest
//                                point inside the range where it is not,
//                                plus or minus the terms in between
//   "geometric_symbolic_ratio"   C·r^k with a symbolic ratio r: the finite
//                                geometric sum, under the side condition r − 1 ≠ 0
// Improper sums other than the even zeta values are refused, never
// approximated: a bound containing ∞ other than hi = ∞ itself is
// NotGosperSummable before anything is substituted.

#include "base/result.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "sum/sum_errors.hpp"

namespace veltrane {

Result<DerivationLog, SumError> sum_definite(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool);

}  // namespace veltrane
