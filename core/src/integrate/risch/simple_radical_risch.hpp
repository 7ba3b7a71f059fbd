#pragma once
// ∫ f for f = Σ cᵢαⁱ in ℚ(x)(α), αⁿ = a ∈ ℚ[x] of positive degree, n ≥ 3:
// c₀ by the rules, every cᵢαⁱ (i ≥ 1) by a rational solution of
// yᵢ′ + (i/n)(a′/a)·yᵢ = cᵢ, so ∫f = ∫c₀ + Σ yᵢαⁱ. A radicand with a repeated
// factor is first split as a = Bⁿ·C. A component without a rational solution
// is reported NonElementary: it rules out only an antiderivative of this
// form, and the algebraic dispatcher that calls the route reads it as a
// decline. Square roots (n = 2) decline.
#include <cstdint>

#include "integrate/risch/rde_error.hpp"
#include "integrate/risch/risch_route.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

RouteOutcome simple_radical_risch(ExprId f, ExprId x, ExprPool& pool);
RouteOutcome simple_radical_risch_general(ExprId f, std::uint64_t n, const QPoly& a, ExprId x, ExprPool& pool);
IntegrateError simple_radical_undecided_error(const AlgRdeError& reason, ExprId f, const ExprPool& pool);

}  // namespace veltrane
