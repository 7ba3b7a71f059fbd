#pragma once
// Definite sums Σ_{k=lo}^{hi} F(k), by three routes tried in order, each
// recorded as the one derivation step of its tag; every route reads the
// bounds by their simplified values (−1·3 is the integer −3):
//   "basel_zeta_even"            hi = ∞: the even zeta values (zeta_sums.hpp)
//   "gosper_definite_telescope"  G(hi+1) − G(lo) with the antidifference G of
//                                sum_indefinite, after a search for the
//                                terms of F that are undefined (a division
//                                by zero, a gamma factor at a pole) among
//                                the terms summed: those of an integer range
//                                (for hi < lo the terms hi+1 … lo−1 of
//                                −Σ_{k=hi+1}^{lo−1}), those past the numeric
//                                bound when the other bound is symbolic, and
//                                those that symbolic bounds can hold for some
//                                values (found exactly for bounds affine in
//                                one symbol); at a numeric bound where G as
//                                written is undefined, G is taken from the
//                                nearest point inside the range where it is
//                                not, plus or minus the terms in between;
//                                with bounds affine in a symbol n, each
//                                integer n0 where the closed form divides
//                                by zero but the sum has a value is
//                                excluded by the side condition n − n0 ≠ 0
//   "geometric_symbolic_ratio"   C·r^k with a symbolic ratio r: the finite
//                                geometric sum, under the side condition
//                                r − 1 ≠ 0; a ratio that is 1 (x/x, x^0)
//                                sums equal terms, with no condition
// Improper sums other than the even zeta values are refused, never
// approximated, before anything is substituted: as not Gosper-summable, or,
// when the summand's finite sums have a closed form, with a BoundSubstitution
// saying that the infinite range is the reason.

#include "base/result.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "sum/sum_errors.hpp"

namespace veltrane {

Result<DerivationLog, SumError> sum_definite(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool);

}  // namespace veltrane
