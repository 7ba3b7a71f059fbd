// Word-size modular arithmetic. The Miller–Rabin bases are the known
// deterministic sets: {2, 3, 5, 7} has its first strong pseudoprime at
// 3,215,031,751, and the primes up to 37 have none below 2^64.
#include "poly/word_arith.hpp"

#include <array>

#include "base/panic.hpp"

namespace veltrane {
namespace {

// GCC's 128-bit integers (not ISO C++, hence __extension__).
__extension__ typedef unsigned __int128 WordU128;
__extension__ typedef __int128 WordI128;

// n passes the strong-probable-prime test to base a (n odd, n > a,
// n - 1 = d·2^s with d odd).
bool word_strong_probable_prime(std::uint64_t n, std::uint64_t a, std::uint64_t d, unsigned s) {
  std::uint64_t x = word_powmod(a, d, n);
  if (x == 1 || x == n - 1) return true;
  for (unsigned r = 1; r < s; ++r) {
    x = word_mulmod(x, x, n);
    if (x == n - 1) return true;
  }
  return false;
}

template <std::size_t N>
bool word_miller_rabin(std::uint64_t n, const std::array<std::uint64_t, N>& bases) {
  if (n == 2 || n == 3 || n == 5 || n == 7) return true;
  if (n < 2 || n % 2 == 0 || n % 3 == 0 || n % 5 == 0) return false;
  std::uint64_t d = n - 1;
  unsigned s = 0;
  while (d % 2 == 0) {
    d /= 2;
    ++s;
  }
  for (std::uint64_t a : bases) {
    if (a >= n) continue;
    if (!word_strong_probable_prime(n, a, d, s)) return false;
  }
  return true;
}

constexpr std::array<std::uint64_t, 4> kWordSmallBases{2, 3, 5, 7};
constexpr std::array<std::uint64_t, 12> kWordAllBases{2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
constexpr std::uint64_t kWordSmallBasesLimit = 3'215'031'751ULL;

}  // namespace

bool word_is_prime(std::uint64_t n) {
  if (n < kWordSmallBasesLimit) return word_miller_rabin(n, kWordSmallBases);
  return word_miller_rabin(n, kWordAllBases);
}

bool word_is_prime_small_bases(std::uint64_t n) { return word_miller_rabin(n, kWordSmallBases); }

std::uint64_t word_addmod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>((static_cast<WordU128>(a % p) + (b % p)) % p);
}

std::uint64_t word_submod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>((static_cast<WordU128>(a % p) + p - (b % p)) % p);
}

std::uint64_t word_powmod(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
  std::uint64_t result = 1 % p;
  std::uint64_t base = a % p;
  while (e != 0) {
    if ((e & 1) != 0) result = word_mulmod(result, base, p);
    base = word_mulmod(base, base, p);
    e >>= 1;
  }
  return result;
}

std::uint64_t word_inverse(std::uint64_t a, std::uint64_t q) {
  if (q <= 1) return 0;
  WordI128 r0 = q;
  WordI128 r1 = a % q;
  WordI128 s0 = 0;
  WordI128 s1 = 1;
  if (r1 == 0) return 0;
  while (r1 != 0) {
    const WordI128 quot = r0 / r1;
    const WordI128 r2 = r0 - quot * r1;
    r0 = r1;
    r1 = r2;
    const WordI128 s2 = s0 - quot * s1;
    s0 = s1;
    s1 = s2;
  }
  const WordI128 m = static_cast<WordI128>(q);
  return static_cast<std::uint64_t>(((s0 % m) + m) % m);
}

std::uint64_t integer_mod_word(const BigInt& x, std::uint64_t p) {
  if (p == 0) panic("integer_mod_word: modulus 0");
  // Floor division by a positive divisor leaves the least non-negative
  // residue; unsigned long holds every 64-bit modulus on this platform.
  static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
  return static_cast<std::uint64_t>(mpz_fdiv_ui(x.get_mpz_t(), static_cast<unsigned long>(p)));
}

std::uint64_t i64_mod_word(std::int64_t x, std::uint64_t p) {
  if (p == 0) panic("i64_mod_word: modulus 0");
  const WordI128 m = static_cast<WordI128>(p);
  return static_cast<std::uint64_t>(((static_cast<WordI128>(x) % m) + m) % m);
}

}  // namespace veltrane
