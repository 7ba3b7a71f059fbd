#pragma once
// ∫ B(x)·sqrt(P(x)) dx for an integer quadratic P = a·x² + b·x + c, a ≠ 0:
// B constant, B linear with integer coefficients, B = Pⁿ and B = C·Pⁿ with
// n ∈ {−1, 0, 1}, all from two base integrals
//
//   J₀ = ∫ dx/sqrt(P) = sqrt(a)⁻¹·log(2·sqrt(a)·sqrt(P) + 2·a·x + b)
//   ∫ sqrt(P) dx      = (2ax + b)·sqrt(P)/(4a) + (4ac − b²)/(8a)·J₀
//
// No sign test is made: for a < 0 the same formulas hold with sqrt of a
// negative number (a logarithm of a complex argument). Answers are pool
// expressions, left for the caller to simplify.

#include <cstdint>

#include "integrate/algebraic/radicand_dispatch.hpp"

namespace veltrane {

AlgebraicResult integrate_sqrt_quadratic(ExprId B, ExprId P, ExprId g, ExprId var, ExprPool& pool, DerivationLog& log);
// ∫ Pⁿ·sqrt(P) dx for n ∈ {−1, 0, 1} (tags "alg_j0_quad", "alg_sqrt_quad_base",
// "alg_p_3_2_quad", step before P); an error for any other n.
AlgebraicResult integrate_power_sqrt_quadratic(std::int64_t n, ExprId P, ExprId g, ExprId var, ExprId a, ExprId b,
                                               ExprId c, ExprPool& pool, DerivationLog& log);
ExprId integral_sqrt_quadratic(ExprId g, ExprId var, ExprId a, ExprId b, ExprId c, ExprPool& pool);
ExprId integral_inv_sqrt_quadratic(ExprId g, ExprId var, ExprId a, ExprId b, ExprPool& pool);

}  // namespace veltrane
