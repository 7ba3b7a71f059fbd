// Prime choice for modular algorithms: the Mignotte bound on the
// coefficients of factors, and the least word prime that avoids a given
// divisor and the primes used already.
#include <algorithm>

#include "poly/modular.hpp"

namespace veltrane {

BigInt modular_mignotte_bound(const MultiPoly& poly) {
  if (poly.terms.empty()) return BigInt(1);
  BigInt sum = 0;
  for (const auto& [key, c] : poly.terms) sum += abs(c);
  BigInt bound = 0;
  mpz_mul_2exp(bound.get_mpz_t(), sum.get_mpz_t(), static_cast<mp_bitcnt_t>(poly.total_degree()));
  return bound;
}

Result<std::uint64_t, ModularError> select_lucky_prime(const BigInt& avoid, const std::vector<std::uint64_t>& used) {
  const bool check_divisor = sgn(avoid) != 0;
  std::vector<std::uint64_t> sorted_used = used;
  std::sort(sorted_used.begin(), sorted_used.end());
  for (std::uint64_t i = 2; i <= kLuckyPrimeLimit; ++i) {
    if (!word_is_prime_small_bases(i)) continue;
    if (std::binary_search(sorted_used.begin(), sorted_used.end(), i)) continue;
    if (check_divisor && integer_mod_word(avoid, i) == 0) continue;
    return i;
  }
  return err(ModularError{ModularError::Kind::NoLuckyPrime, 0});
}

}  // namespace veltrane
