#pragma once
// An exact test of F′ = f for a rational integrand whose candidate holds
// RootSums, whose coefficients (elements of a number field with thousands of
// digits) defeat the floating-point samples.
//
// F must be E + Σₖ RootSum(rₖ(t), t, t·log Gₖ(t, x)) with rₖ over ℚ and Gₖ a
// polynomial in x with coefficients in ℚ[t], and f and E′ rational functions
// of x over ℚ. With n/h = f − E′ in lowest terms (h monic), the RootSums'
// derivative Σ α·G′(α, x)/G(α, x) equals n/h when
//   - deg n < deg h and h is squarefree,
//   - Π rₖ is squarefree (all the α are distinct),
//   - each Gₖ is monic in x modulo rₖ and divides both h and n − t·h′ in
//     (ℚ[t]/(rₖ))[x],
//   - Σₖ deg rₖ · deg Gₖ = deg h:
// then the G(α, x) are pairwise coprime divisors of h whose product is h, and
// the residue of n/h at each root β of G(α, x) is n(β)/h′(β) = α. The
// divisions are exact polynomial arithmetic over ℚ[t]/(rₖ) (FLINT), so a
// true answer is a proof; false means only "not proved" (another shape, a
// failed condition, a budget stop or a cancellation).
#include <optional>

#include "kernel/pool.hpp"

namespace veltrane {

bool rootsum_derivative_equals(ExprId F, ExprId f, ExprId var, ExprPool& pool);

// When E′ is no rational function over ℚ as written (an arctangent over a
// square root): the simple-pole part of f after Hermite reduction, split by
// irreducible factor, gives n/h over the factors some log argument divides.
// With the RootSums' derivative proved equal to n/h as above, what is left
// is to check E against f − n/h, which holds no RootSum: the pair returned.
// None when the shape is not read or the proof fails.
struct RootSumSplitCheck {
  ExprId rest;       // E
  ExprId integrand;  // f − n/h in lowest terms
};
std::optional<RootSumSplitCheck> rootsum_split_check(ExprId F, ExprId f, ExprId var, ExprPool& pool);

}  // namespace veltrane
