// Reduction of an integer MultiPoly modulo a word prime: each coefficient
// to its least non-negative residue, vanishing ones dropped, keys copied
// unchanged.
#include "poly/modular.hpp"

namespace veltrane {

Result<MultiPolyFp, ModularError> modular_reduce(const MultiPoly& poly, std::uint64_t p) {
  if (!word_is_prime(p)) return err(ModularError{ModularError::Kind::InvalidModulus, p});
  MultiPolyFp out;
  out.vars = poly.vars;
  out.modulus = p;
  for (const auto& [key, c] : poly.terms) {
    const std::uint64_t r = integer_mod_word(c, p);
    if (r != 0) out.terms.emplace_hint(out.terms.end(), key, r);
  }
  return out;
}

}  // namespace veltrane
