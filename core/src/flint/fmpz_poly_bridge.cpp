// Construction, coefficient reads, copy, derivative and text of FLINT
// integer polynomials.
#include <flint/flint.h>

#include "flint/flint.hpp"
#include "flint/flint_text.hpp"

namespace veltrane {

void FlintPoly::fmt(std::string& sink) const {
  if (length() == 0) {
    sink += "0";
    return;
  }
  char* text = fmpz_poly_get_str_pretty(p_, "x");
  if (text == nullptr) {
    sink += "0";
    return;
  }
  if (flint_text::valid_utf8(text))
    sink += text;
  else
    sink += "<utf8-err>";
  flint_free(text);
}

FlintPoly fmpz_poly_from_i64s(std::span<const std::int64_t> coeffs) {
  FlintPoly p;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    fmpz_poly_set_coeff_si(p.get(), static_cast<slong>(i), static_cast<slong>(coeffs[i]));
  }
  return p;
}

FlintPoly fmpz_poly_from_fmpz_coeffs(std::span<const BigInt> coeffs) {
  FlintPoly p;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    Fmpz c = integer_to_fmpz(coeffs[i]);
    fmpz_poly_set_coeff_fmpz(p.get(), static_cast<slong>(i), c.get());
  }
  return p;
}

Fmpz fmpz_poly_coeff(const FlintPoly& p, std::int64_t i) {
  Fmpz c;
  if (i >= 0) fmpz_poly_get_coeff_fmpz(c.get(), p.get(), static_cast<slong>(i));
  return c;
}

std::vector<BigInt> fmpz_poly_coefficients(const FlintPoly& p, std::int64_t start, std::int64_t end) {
  std::vector<BigInt> out;
  if (end <= start) return out;
  out.reserve(static_cast<std::size_t>(end - start));
  for (std::int64_t i = start; i < end; ++i) out.push_back(fmpz_to_integer(fmpz_poly_coeff(p, i)));
  return out;
}

std::vector<BigInt> fmpz_poly_coeffs_to_vec(const FlintPoly& p) { return fmpz_poly_coefficients(p, 0, p.length()); }

FlintPoly fmpz_poly_clone(const FlintPoly& p) {
  FlintPoly out;
  fmpz_poly_set(out.get(), p.get());
  return out;
}

FlintPoly fmpz_poly_derivative(const FlintPoly& p) {
  // FLINT's own, in one pass over the coefficients: a polynomial of degree
  // 10^6 is differentiated in a few milliseconds.
  FlintPoly out;
  ::fmpz_poly_derivative(out.get(), p.get());
  return out;
}

}  // namespace veltrane
