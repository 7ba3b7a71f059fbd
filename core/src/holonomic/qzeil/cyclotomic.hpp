#pragma once
// Cyclotomic polynomials over ℚ, the moduli of root-of-unity
// specialisation.

#include <cstdint>

#include "matrix/rat_uni_poly.hpp"

namespace veltrane::qzeil {

// The largest order the Python surface and the specialisation accept.
inline constexpr std::uint32_t kMaxCyclotomicOrder = 512;

// Φ_d, monic of degree φ(d) with integer coefficients; d = 0 is read as
// d = 1. Its size grows with φ(d): callers bound d (the Python surface and
// the specialisation at kMaxCyclotomicOrder).
RatUniPoly cyclotomic_polynomial(std::uint32_t d);

}  // namespace veltrane::qzeil
