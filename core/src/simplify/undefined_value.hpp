#pragma once
// Whether an expression holds a value that is not a number: ∞, 0⁻¹, NaN, or
// a function at a constant argument where it has a pole. The integration
// driver refuses such integrands, and the simplifier's cancelling rules
// (x − x = 0, 0·x = 0, x·x⁻¹ = 1, x⁰ = 1) decline for such an x, since
// log 0 − log 0 has no value and is not 0.

#include "kernel/pool.hpp"

namespace veltrane {

// ∞ occurs, or a power of the Integer 0 to a negative Integer, searched
// through sums, products, powers, function arguments, Piecewise conditions
// and values, and a RootSum's polynomial and body.
bool contains_infinity_or_zero_division(ExprId expr, ExprPool& pool);
// An undefined value anywhere in expr: what contains_infinity_or_zero_division
// finds, a Float that is NaN or infinite, zero to any negative numeric
// power, or a negative numeric power of a constant (no symbol but π) that
// the zero test does not show non-zero (a hidden 0⁻¹ such as
// (√2 − 2^(1/2))⁻¹), or a function at such a constant where it has a pole:
// log, Ei, Ci, Chi at 0, li at 1, tan and sec where cos is 0 (tan(π/2)),
// cot and csc where sin is 0, atanh and acoth at ±1, zeta at 1, gamma and
// digamma at an Integer that is not positive. Searched through the same
// nodes. The zero tests run only for constant arguments and bases.
bool holds_undefined_value(ExprId expr, ExprPool& pool);
// Only the functions at their poles that holds_undefined_value finds: what
// the simplifier's cancelling rules decline for. Their handling of ∞, NaN
// and zero to a negative power is their own and stays as it is (a product
// with a factor 0⁻¹ is not folded, 0·exp(−0⁻¹) is).
bool holds_function_pole(ExprId expr, ExprPool& pool);

}  // namespace veltrane
