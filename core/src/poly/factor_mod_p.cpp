// Factorisation modulo a word prime through FLINT's nmod_poly. FLINT's
// factoriser is defined for prime moduli only (modulo 4 or 6 it ends the
// process, modulo 9 or 15 it answers wrongly), so the modulus is tested
// first with the deterministic word primality test. The factorisation is
// one library call that no poll reaches, so it is weighed before it starts.
#include "poly/factor_mod_p.hpp"

#include <algorithm>
#include <bit>

#include "budget/budget.hpp"
#include "flint/flint_nmod.hpp"
#include "poly/word_arith.hpp"

namespace veltrane {

Duration nmod_factor_duration(std::uint64_t degree, std::uint64_t p) {
  // Measured 18–44 ns per d²·log₂ p (degree 250 to 2000, primes of 2 to 64
  // bits, dense random polynomials); a fast machine's rate is taken below it.
  constexpr double kNsPerSquaredDegreeBit = 5;
  const double d = static_cast<double>(degree);
  const double bits = static_cast<double>(std::bit_width(p));
  return Duration(static_cast<std::int64_t>(std::min(kNsPerSquaredDegreeBit * d * d * bits, 1e18)));
}

Result<UniPolyFactorModP, FactorError> factor_univariate_mod_p(const std::vector<std::int64_t>& coeffs,
                                                               std::uint64_t p) {
  if (p < 2) return err(FactorError{FactorError::Kind::ModulusTooSmall});
  if (!word_is_prime(p)) return err(FactorError{FactorError::Kind::ModulusNotPrime});
  FlintNmodPoly poly(p);
  // Highest index first, so the polynomial is sized once.
  for (std::size_t i = coeffs.size(); i-- > 0;) {
    const std::uint64_t r = i64_mod_word(coeffs[i], p);
    if (r != 0) nmod_poly_set_coeff_ui(poly.get(), static_cast<slong>(i), r);
  }
  if (nmod_poly_is_zero(poly.get())) return err(FactorError{FactorError::Kind::ZeroPolynomial});
  const auto degree = static_cast<std::uint64_t>(nmod_poly_degree(poly.get()));
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(nmod_factor_duration(degree, p))) {
    return err(FactorError{FactorError::Kind::Budget, *stop});
  }
  FlintNmodPolyFactor list;
  (void)nmod_poly_factor(list.get(), poly.get());
  UniPolyFactorModP out;
  out.modulus = p;
  out.factors.reserve(static_cast<std::size_t>(list.get()->num));
  for (slong i = 0; i < list.get()->num; ++i) {
    FlintNmodPoly f(p);
    nmod_poly_factor_get_poly(f.get(), list.get(), i);
    std::vector<std::uint64_t> residues;
    const slong deg = nmod_poly_degree(f.get());
    residues.reserve(static_cast<std::size_t>(deg + 1));
    for (slong k = 0; k <= deg; ++k) residues.push_back(nmod_poly_get_coeff_ui(f.get(), k));
    out.factors.emplace_back(std::move(residues), static_cast<std::uint64_t>(list.get()->exp[i]));
  }
  return out;
}

}  // namespace veltrane
