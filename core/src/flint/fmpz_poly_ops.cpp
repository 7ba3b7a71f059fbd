// Gcd, exact quotient and factor list of FLINT integer polynomials, with the
// argument checks FLINT itself does not make (it aborts on a zero divisor).
#include <flint/fmpz_poly_factor.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>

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

namespace {

std::uint64_t nonzero_coefficients(const FlintPoly& p) {
  std::uint64_t n = 0;
  for (slong i = 0; i < p.length(); ++i) n += fmpz_is_zero(p.get()->coeffs + i) ? 0 : 1;
  return n;
}

}  // namespace

bool fmpz_poly_gcd_is_constant_modular(const FlintPoly& a, const FlintPoly& b) {
  if (a.length() < 2 || b.length() < 2) return a.length() > 0 && b.length() > 0;
  // The modular gcd is one FLINT call that no poll reaches, and its cost
  // depends on how far the remainders stay long: some 0.1 s for
  // x^(10^6) − 3x + 1 and its derivative, but seconds for a sparse product of
  // degree 2·10^6 (the lifting polynomial of two such inputs). Past this
  // length the test is left to the exact gcd, whose cost is charged first.
  constexpr slong kModularTestMaxLength = slong{1} << 17;
  if (a.length() > kModularTestMaxLength || b.length() > kModularTestMaxLength) return false;
  const mp_limb_t prime = n_nextprime(UWORD(1) << 62, 1);
  if (fmpz_fdiv_ui(fmpz_poly_lead(a.get()), prime) == 0 || fmpz_fdiv_ui(fmpz_poly_lead(b.get()), prime) == 0) {
    return false;
  }
  nmod_poly_t am;
  nmod_poly_t bm;
  nmod_poly_t g;
  nmod_poly_init(am, prime);
  nmod_poly_init(bm, prime);
  nmod_poly_init(g, prime);
  fmpz_poly_get_nmod_poly(am, a.get());
  fmpz_poly_get_nmod_poly(bm, b.get());
  nmod_poly_gcd(g, am, bm);
  const bool constant = nmod_poly_degree(g) < 1;
  nmod_poly_clear(g);
  nmod_poly_clear(bm);
  nmod_poly_clear(am);
  return constant;
}

Duration flint_gcd_duration(const FlintPoly& a, const FlintPoly& b) {
  // Some 150 ns per coefficient of the longer operand (a gcd or quotient of
  // x^(10^6) − 3x + 1 and its derivative), and for dense operands about
  // 5 ns·n^1.5·(1 + bits/8) besides (degree 3000 to 10^5, coefficients of
  // 2 to 64 bits): the modular gcd's primes and the packing grow with both.
  constexpr double kNsPerCoefficient = 150;
  constexpr double kDenseNs = 5;
  const double len = static_cast<double>(std::max(a.length(), b.length()));
  if (len < 2) return Duration{0};
  const slong bits_a = fmpz_poly_max_bits(a.get());
  const slong bits_b = fmpz_poly_max_bits(b.get());
  const double bits = static_cast<double>(std::max(bits_a < 0 ? -bits_a : bits_a, bits_b < 0 ? -bits_b : bits_b));
  const double density = static_cast<double>(std::max(nonzero_coefficients(a), nonzero_coefficients(b))) / len;
  const double ns =
      kNsPerCoefficient * len * (1 + bits / 64) + kDenseNs * density * len * std::sqrt(len) * (1 + bits / 8);
  return Duration(static_cast<std::int64_t>(std::min(ns, 1e18)));
}

std::optional<BudgetExceeded> charge_flint_gcd(const FlintPoly& a, const FlintPoly& b) {
  return check_unpolled_step(flint_gcd_duration(a, b));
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
