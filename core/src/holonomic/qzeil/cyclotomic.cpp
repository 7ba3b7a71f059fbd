// Φ_d from FLINT's cyclotomic polynomial routine. FLINT answers the
// constant 1 for order 0, so order 0 is mapped to 1 (Φ₁ = q − 1) before the
// call.
#include "holonomic/qzeil/cyclotomic.hpp"

#include <flint/fmpz_poly.h>

#include <utility>

#include "flint/flint.hpp"

namespace veltrane::qzeil {

RatUniPoly cyclotomic_polynomial(std::uint32_t d) {
  const std::uint32_t order = d == 0 ? 1 : d;
  FlintPoly p;
  ::fmpz_poly_cyclotomic(p.get(), order);
  RatUniPoly out;
  const std::int64_t len = p.length();
  out.coeffs.resize(static_cast<std::size_t>(len));
  for (std::int64_t i = 0; i < len; ++i) {
    const fmpz* c = p.get()->coeffs + i;
    BigRat& slot = out.coeffs[static_cast<std::size_t>(i)];
    if (fmpz_is_zero(c)) continue;
    if (COEFF_IS_MPZ(*c)) {
      fmpz_get_mpz(slot.get_num_mpz_t(), c);
    } else {
      slot = static_cast<long>(*c);
    }
  }
  return out;
}

}  // namespace veltrane::qzeil
