#pragma once
// Arithmetic modulo a word-size integer: the deterministic primality test
// and the residue operations the modular algorithms share. Every product of
// two residues is formed exactly in 128 bits and reduced once, so nothing
// here allocates or overflows.

#include <cstdint>

#include "kernel/numbers.hpp"

namespace veltrane {

// Deterministic Miller–Rabin for every 64-bit n: the bases 2, 3, 5, 7 below
// 3,215,031,751 and the twelve primes up to 37 from there on.
bool word_is_prime(std::uint64_t n);
// The same test with the bases 2, 3, 5, 7 only (deterministic below
// 3,215,031,751).
bool word_is_prime_small_bases(std::uint64_t n);

// a·b mod p, exactly; p > 0.
inline std::uint64_t word_mulmod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  __extension__ typedef unsigned __int128 U128;
  return static_cast<std::uint64_t>((static_cast<U128>(a) * b) % p);
}
// (a + b) mod p and (a − b) mod p for residues a, b < p: one conditional
// correction, no division.
inline std::uint64_t word_add_reduced(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  const std::uint64_t s = a + b;
  return (s < a || s >= p) ? s - p : s;
}
inline std::uint64_t word_sub_reduced(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return a >= b ? a - b : a + (p - b);
}
// (a + b) mod p and (a − b) mod p, for any a, b (reduced first); p > 0.
std::uint64_t word_addmod(std::uint64_t a, std::uint64_t b, std::uint64_t p);
std::uint64_t word_submod(std::uint64_t a, std::uint64_t b, std::uint64_t p);
// a^e mod p by square-and-multiply; e = 0 gives 1 mod p.
std::uint64_t word_powmod(std::uint64_t a, std::uint64_t e, std::uint64_t p);
// The inverse of a modulo q by the extended Euclidean algorithm in signed
// 128-bit arithmetic, normalised into 0 .. q-1. Gives 0 for q = 1 and for
// a ≡ 0; for a sharing a factor with q the result is not an inverse.
std::uint64_t word_inverse(std::uint64_t a, std::uint64_t q);

// The least non-negative residue of x modulo p (p > 0; p = 0 panics).
std::uint64_t integer_mod_word(const BigInt& x, std::uint64_t p);
// The same for a signed word, exactly for every p (also above 2^63).
std::uint64_t i64_mod_word(std::int64_t x, std::uint64_t p);

}  // namespace veltrane
