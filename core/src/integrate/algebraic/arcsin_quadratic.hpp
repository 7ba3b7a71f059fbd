#pragma once
// The arcsine route for square roots of quadratics with a < 0 and two real
// roots: polynomial · (√P)^(2j−1), j ≥ 0. With x = w + x₀ (x₀ the centre
// of the roots) √P = κ·s, κ = √(−a), s = √(A² − w²); the integrand times s
// reduces to a polynomial in w, integrated term by term through
// ∫ w^k/s dw (an arcsine and the reduction formula). No sub-integration and
// no change to the root-sum policy; the answer, written back in x, must
// pass the genus-zero acceptance check ("algebraic_arcsin_quadratic").
//
//   algebraic_arcsin_quadratic  found (one step) or declined
//   reduce_even_powers          s^(2m) → X^m; everything else rebuilt
//   coefficient_map             e as Σ c_k·w^k (c_k free of w); none when e
//                               is not a polynomial in w
//   coefficient_map_mul         the product of two maps (products and sums
//                               of two numbers are folded to the number)
//   integrate_poly_over_sqrt    ∫ Σ c_k·w^k / s dw

#include <cstdint>
#include <map>
#include <optional>

#include "integrate/algebraic/algebraic_routing.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {

// Degree → coefficient (free of w), standing for Σ coefficient·w^degree.
using CoefficientMap = std::map<std::uint64_t, ExprId>;

// The largest degree in w the route builds; a larger polynomial declines.
inline constexpr std::uint64_t kArcsinMaxDegree = 1024;

RouteResult algebraic_arcsin_quadratic(ExprId expr, ExprId x, ExprPool& pool);
ExprId reduce_even_powers(ExprId e, ExprId s, ExprId X, ExprPool& pool);
std::optional<CoefficientMap> coefficient_map(ExprId e, ExprId w, ExprPool& pool);
CoefficientMap coefficient_map_mul(const CoefficientMap& A, const CoefficientMap& B, ExprPool& pool);
ExprId integrate_poly_over_sqrt(const CoefficientMap& map, ExprId w, ExprId s, const BigRat& A2, ExprPool& pool);

}  // namespace veltrane
