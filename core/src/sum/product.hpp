#pragma once
// Definite and indefinite products of a rational function q(k) whose
// numerator and denominator split into linear factors over ℤ, assembled
// from powers and gamma functions. Each result has one derivation step,
// before the term as passed in, after the value, and the side conditions
// named below (none in most results):
//   "product_definite_empty"  an empty integer range: 1
//   "product_definite_zero"   a zero term, or a numerator root inside an
//                             integer range: 0
//   "product_definite"        every other definite product
//   "product_indefinite"      every indefinite product
// With integer bounds (hi ≥ lo) a denominator root inside the range is a
// BoundSubstitution: that factor of the product is undefined. Such a range
// of at most 4096 factors is multiplied out exactly, factor by factor with
// the budget polled, while the product stays small (2^26 bits, the smaller
// of its numerator and denominator 2^20 bits for the final gcd); any other
// range gets the closed form, whose gammas sit at no pole where the
// product is finite. With a symbolic bound, a denominator root that the
// range holds for some value of the bounds is a BoundSubstitution naming
// them (as for sums), and each factor with an integer root takes the gamma
// form that holds for every range that is not reversed (0 where the range
// holds a numerator root); where neither form does, a pole is refused and
// a zero ρ states the condition hi + 1 − ρ > 0. FLINT's factorisation, which cannot be interrupted,
// is not started on a polynomial whose squarefree part has degree past
// 1024 (UnsupportedShape). Bounds containing ∞ are refused: only finite
// products have these closed forms.

#include "base/result.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "sum/sum_errors.hpp"

namespace veltrane {

Result<DerivationLog, ProductError> product_definite(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool);
Result<DerivationLog, ProductError> product_indefinite(ExprId term, ExprId k, ExprPool& pool);
// Pow(1, e) becomes 1; a Mul loses its factors equal to 1 (tidied
// recursively, rebuilt unsimplified); everything else is kept.
ExprId product_drop_unit_factors(ExprId e, ExprPool& pool);

}  // namespace veltrane
