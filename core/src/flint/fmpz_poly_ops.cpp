// Gcd, exact quotient and factor list of FLINT integer polynomials, with the
// argument checks FLINT itself does not make (it aborts on a zero divisor).
#include <flint/fmpz_poly_factor.h>

#include <algorithm>

#include "base/panic.hpp"
#include "flint/binomial_irreducibility.hpp"
#include "flint/cyclotomic_split.hpp"
#include "flint/flint.hpp"

namespace veltrane {

FlintPoly fmpz_poly_gcd_new(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly g;
  fmpz_poly_gcd(g.get(), a.get(), b.get());
  return g;
}

FlintPoly fmpz_poly_div_new(const FlintPoly& a, const FlintPoly& b) {
  if (b.length() == 0) panic("fmpz_poly_div_new: division by the zero polynomial");
  FlintPoly q;
  fmpz_poly_div(q.get(), a.get(), b.get());
  return q;
}

Duration flint_factor_duration(std::uint64_t degree) {
  constexpr double kFactorNsPerSquaredDegree = 50;
  const double d = static_cast<double>(degree);
  return Duration(static_cast<std::int64_t>(std::min(kFactorNsPerSquaredDegree * d * d, 1e18)));
}

std::optional<FlintFactorList> fmpz_poly_factor_list(const FlintPoly& p) {
  if (p.length() == 0) return std::nullopt;
  if (std::optional<FlintFactorList> whole = irreducible_binomial_factor_list(p)) return whole;
  if (std::optional<FlintFactorList> split = binomial_cyclotomic_factor_list(p)) return split;
  fmpz_poly_factor_t fac;
  fmpz_poly_factor_init(fac);
  fmpz_poly_factor(fac, p.get());
  FlintFactorList out;
  fmpz_poly_factor_get_fmpz(out.content.get(), fac);
  out.factors.reserve(static_cast<std::size_t>(fac->num));
  for (slong i = 0; i < fac->num; ++i) {
    FlintPoly f;
    fmpz_poly_factor_get_fmpz_poly(f.get(), fac, i);
    out.factors.emplace_back(std::move(f), static_cast<std::uint32_t>(fac->exp[i]));
  }
  fmpz_poly_factor_clear(fac);
  return out;
}

}  // namespace veltrane
