#pragma once
// The logarithmic part of ∫ B·y dx on y² = P, P of odd degree, when the
// residue divisor lies on rational places and is torsion of order k: the
// finite residues are scaled to the primitive divisor Σ aᵢ/g·(Pᵢ − ∞)
// (L their common denominator, aᵢ = L·residueᵢ, g = gcd aᵢ), Coates'
// construction gives h with div h = k·Σ aᵢ/g·(Pᵢ − ∞), and the candidate is
// (g/(L·k))·log(h). It is accepted only when its derivative matches B·√P at
// the numeric check points, that is when the logarithm alone integrates the
// differential (an integral that also needs an algebraic part is not found
// here).
//
// Not finding an answer is no error: even degree, no finite place, all
// residues zero, no divisor entry, no function from Coates' construction or
// a failed check each give nothing and leave the steps untouched.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/algebraic/residues.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// integrand is [0, B] for B·y; order is the torsion order found for the
// primitive divisor (at least 1). On success the step
// "genus2_coates_torsion_log" (from sqrt(P) to the antiderivative) is
// appended to steps.
std::optional<ExprId> genus2_coates_torsion_log(const QPoly& p, const std::vector<ResiduePlace>& places,
                                                std::uint64_t order, const std::vector<RatFn>& integrand, ExprId var,
                                                ExprPool& pool, DerivationLog& steps);

}  // namespace veltrane
