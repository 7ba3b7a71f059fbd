#pragma once
// Factorisation of univariate integer polynomials over ℤ (FLINT).
#include <cstdint>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "poly/poly_errors.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

// FLINT's factorisation over ℤ: primitive irreducible factors with positive
// leading coefficients, in FLINT's order, and the content (with the sign of
// the leading coefficient) as the unit.
struct UniPolyFactorization {
  std::vector<std::pair<UniPoly, std::uint32_t>> factors;
  BigInt unit;

  // unit · ∏ factor^multiplicity.
  FlintPoly product() const;
  // True when the factors multiply back to p.
  bool verification(const UniPoly& p) const;
};

Result<UniPolyFactorization, FactorError> fmpz_poly_factor_z(const UniPoly& p);

}  // namespace veltrane
