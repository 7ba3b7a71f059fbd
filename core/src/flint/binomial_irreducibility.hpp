#pragma once
// Irreducibility of binomials a·xⁿ + b over ℤ by Capelli's theorem.
#include <optional>

#include "flint/flint.hpp"

namespace veltrane {

// For p = a·xⁿ + b with n ≥ 1 and a, b ≠ 0 that Capelli's theorem shows
// irreducible: the content and the one factor fmpz_poly_factor gives for it
// (the content carries the sign of a, the factor p / content is primitive
// with a positive leading coefficient). Nothing for any other p, and for a
// binomial that is reducible (then FLINT, or the cyclotomic split, factors
// it).
std::optional<FlintFactorList> irreducible_binomial_factor_list(const FlintPoly& p);

}  // namespace veltrane
