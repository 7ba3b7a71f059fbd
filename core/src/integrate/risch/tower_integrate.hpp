#pragma once
// The Risch routes for an integrand with one radical y = A^(1/n) over a
// transcendental tower level F = ℚ(x)(t), t = exp(Q) or log(Q), Q ∈ ℚ[x].
//
// risch_radical_over_transcendental: f = Σ aᵢyⁱ in F(y). A residue
// criterion may prove f non-elementary (radical_residue_criterion.hpp);
// otherwise a₀ is integrated by the driver and every aᵢyⁱ, i ≥ 1, by a Risch
// equation D(bᵢ) + (i/n)(A′/A)·bᵢ = aᵢ over F (the bounded ansatz,
// tower_rde.hpp), so ∫f = ∫a₀ + Σ bᵢ·A^(i/n).
//
// exp_times_radical_route: f = exp(e)·g with e ∈ ℚ[x] and g ∈ F(θ),
// θ = A^(1/n): y ∈ F(θ) with y′ + e′·y = g, solved per θ-coordinate, gives
// ∫f = exp(e)·y.
//
// Both accept a candidate only after a numeric derivative check at 0.55,
// 1.3 and 2.1 (a NaN is no mismatch) and decline on every unsupported shape
// or unsolved equation; a budget or cancellation stop inside an ansatz is
// returned as the budget failure. Radicals of degree above
// kTowerRadicalMaxDegree decline.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/risch/radical_coords.hpp"
#include "integrate/risch/risch_route.hpp"

namespace veltrane {

inline constexpr std::uint64_t kTowerRadicalMaxDegree = 64;

// A polynomial in t with RatFn coefficients, and a tower element, as
// expressions in x and the node t.
ExprId tower_poly_to_expr(const FieldPoly<RatFnField>& c, ExprId x, ExprId t, ExprPool& pool);
ExprId texpr_to_expr(const TExpr& u, ExprId x, ExprId t, ExprPool& pool);
// Q′/Q; nothing for Q = 0.
std::optional<RatFn> poly_log_derivative(const QPoly& q);
// dF/dx against f at x = 0.55, 1.3, 2.1 (relative tolerance 1e-6); an
// evaluation that fails answers false, a NaN on either side is no mismatch.
bool tower_derivative_check(ExprId F, ExprId f, ExprId x, ExprPool& pool);
// Every term of the list multiplied by factor and simplified.
std::vector<ExprId> scale_terms_by_factor(const std::vector<ExprId>& terms, ExprId factor, ExprPool& pool);

}  // namespace veltrane
