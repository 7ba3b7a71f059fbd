#pragma once
// Two value-preserving rewrites the root-sum expansion applies (each
// followed by the simplifier) to its explicit terms:
//
//   rewrite_sqrt_powers  sqrt(u)^n, |n| ≥ 2, becomes u^⌊n/2⌋, times sqrt(u)
//                        when n is odd (the floor also for negative n)
//   gather_like_terms    in every sum, the rational coefficients of equal
//                        non-numeric parts (a product's factors compared in
//                        id order) are added up, in order of first appearance
//
// Both rebuild sums and products through the pool's constructors and
// simplify nothing. They are not the by-parts rewrites of the same
// flavour (those divide exponents by truncation and distribute products).

#include "kernel/pool.hpp"

namespace veltrane {

ExprId rewrite_sqrt_powers(ExprId e, ExprPool& pool);
ExprId gather_like_terms(ExprId e, ExprPool& pool);

}  // namespace veltrane
