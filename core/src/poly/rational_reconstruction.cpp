// Rational reconstruction (Wang): the extended Euclidean algorithm on
// (m, n mod m) stopped at the first remainder at most N = ⌊√⌊m/2⌋⌋ gives
// r ≡ t·n (mod m); the pair is accepted when the cofactor t is non-zero,
// also bounded by N and prime to m, which makes it the unique such fraction.
// A cofactor sharing a factor with m gives no fraction congruent to n: r/t
// only satisfies r ≡ t·n, and its reduced form r′/t′ is another residue
// (n = 43 modulo 255 ends at 3/6, and 1/2 is 128 there).
#include "poly/modular.hpp"

namespace veltrane {

std::optional<std::pair<BigInt, BigInt>> modular_rational_reconstruction(const BigInt& n, const BigInt& m,
                                                                         NodePoll* poll) {
  if (m <= 1) return std::nullopt;
  BigInt r = 0;
  mpz_fdiv_r(r.get_mpz_t(), n.get_mpz_t(), m.get_mpz_t());
  if (sgn(r) == 0) return std::pair<BigInt, BigInt>{BigInt(0), BigInt(1)};
  BigInt half = m / 2;
  BigInt bound = 0;
  mpz_sqrt(bound.get_mpz_t(), half.get_mpz_t());
  BigInt r0 = m;
  BigInt r1 = r;
  BigInt t0 = 0;
  BigInt t1 = 1;
  while (r1 > bound) {
    if (poll != nullptr && (*poll)()) return std::nullopt;
    const BigInt q = r0 / r1;
    BigInt r2 = r0 - q * r1;
    r0 = std::move(r1);
    r1 = std::move(r2);
    BigInt t2 = t0 - q * t1;
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  if (sgn(r1) == 0 || sgn(t1) == 0 || abs(t1) > bound) return std::nullopt;
  if (gcd(t1, m) != 1) return std::nullopt;
  if (sgn(t1) < 0) return std::pair<BigInt, BigInt>{-r1, -t1};
  return std::pair<BigInt, BigInt>{r1, t1};
}

}  // namespace veltrane
