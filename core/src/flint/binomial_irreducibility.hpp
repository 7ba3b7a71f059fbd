#pragma once
// Irreducibility of binomials a·xⁿ + b over ℤ by Capelli's theorem.
#include <optional>

#include "flint/flint.hpp"

namespace veltrane {

// p = content·(a·xⁿ + c) for a binomial p of degree n ≥ 1 with a non-zero
// constant: the content with the sign of p's leading coefficient, so that
// a > 0 and gcd(a, c) = 1. Nothing for any other p.
struct PrimitiveBinomial {
  Fmpz content;
  Fmpz a;
  Fmpz c;
  slong n = 0;
};
std::optional<PrimitiveBinomial> primitive_binomial(const FlintPoly& p);

// For p = a·xⁿ + b with n ≥ 1 and a, b ≠ 0 that Capelli's theorem shows
// irreducible: the content and the one factor fmpz_poly_factor gives for it
// (the content carries the sign of a, the factor p / content is primitive
// with a positive leading coefficient). Nothing for any other p, and for a
// binomial that is reducible (then FLINT, or the cyclotomic split, factors
// it).
std::optional<FlintFactorList> irreducible_binomial_factor_list(const FlintPoly& p);

}  // namespace veltrane
