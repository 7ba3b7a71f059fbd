#pragma once
// An exact test that an expression in one variable u is the zero function:
// e must be a rational function of u over ℚ or over the field K of its
// algebraic constants (one √n, √a with √b, or one n^(1/k), as the Risch
// cases classify them); e = 0 is proved when the numerator of e, built over
// K, is the zero polynomial. K is a field (its minimal polynomial is
// irreducible), so a nonzero numerator is a nonzero function.
//
// Sums are brought to a common denominator kept as a list of distinct monic
// factors with exponents, so that a denominator met in several terms (the
// same quadratic from a logarithm and an arctangent, say) enters once.
//
//   rational_function_vanishes  true only for a proof; false for a nonzero
//                               e and for anything it cannot read (another
//                               symbol, a function, a non-integer power, an
//                               exponent beyond 64 in magnitude)

#include "kernel/pool.hpp"

namespace veltrane {

bool rational_function_vanishes(ExprId e, ExprId u, ExprPool& pool);

}  // namespace veltrane
