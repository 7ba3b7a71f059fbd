#pragma once
// A residue criterion for f = Σ aᵢyⁱ in F(y), yⁿ = r, over a tower level
// F = ℚ(x)(t): with f = N/L (L the common t-denominator of the aᵢ), the
// residues of f dx at the zeros of L are the roots of
//   R(z) = Res_t(Res_y(N − z·D(L), yⁿ − r), L) ∈ ℚ(x)[z],
// and an elementary antiderivative needs them constant, that is R | κ(R):
// every Wronskian cᵢ′c_j − cᵢc_j′ of R's coefficients must vanish.
//
// residue_criterion_fails answers true only when some Wronskian evaluates,
// as a ball at 128 bits at one of the points 0.37, 0.91, 1.73, 2.59, 3.42,
// to a ball that excludes 0. Every obstacle (a failed derivative or
// resultant, L constant or not squarefree, t | L on an exponential level, a
// ball that cannot be formed or holds 0) answers false.
//
// The criterion assumes yⁿ − r irreducible over F; the route asks
// radical_residue_precondition first: num(r)·den(r)ⁿ⁻¹ squarefree in t and
// of positive degree.
#include <cstdint>
#include <utility>
#include <vector>

#include "integrate/risch/tower.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

bool radical_residue_precondition(const TExpr& r, std::uint64_t n);
bool residue_criterion_fails(const std::vector<TExpr>& a, const TExpr& r, ExprId t, std::uint64_t n, ExprId x,
                             ExprPool& pool);
// The coefficients of z⁰ … zᵐ of e (fewer when a derivative fails).
std::vector<ExprId> z_taylor_coefficients(ExprId e, ExprId z, std::uint64_t m, ExprPool& pool);
// e as numerator and denominator, without cancellation.
std::pair<ExprId, ExprId> split_numer_denom(ExprId e, ExprPool& pool);
// The certificate of one Wronskian: a 128-bit ball excluding 0 at one of
// the sample points.
bool wronskian_certified_nonzero(ExprId w, ExprId x, const ExprPool& pool);

}  // namespace veltrane
