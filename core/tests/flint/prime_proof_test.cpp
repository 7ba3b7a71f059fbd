/*
 * Compares prove_prime with FLINT's fmpz_is_prime on large primes and on composites of several
 * shapes. Each number is built with exact integer arithmetic and judged once by FLINT. It is then
 * judged again in arenas of 1, 3, 4 and 7 threads, so an answer that depends on how the work is
 * split shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fork_join.hpp"
#include "flint/flint.hpp"
#include "flint/prime_proof.hpp"

namespace veltrane {
namespace prime_proof_tests {

BigInt power(long b, unsigned long e) {
  BigInt r;
  mpz_ui_pow_ui(r.get_mpz_t(), static_cast<unsigned long>(b), e);
  return r;
}

BigInt next_prime(const BigInt& n) {
  const Fmpz f = integer_to_fmpz(n);
  Fmpz p;
  // The last argument 0 asks for no proof of primality; the table's expected answers are confirmed
  // by fmpz_is_prime later.
  fmpz_nextprime(p.get(), f.get(), 0);
  return fmpz_to_integer(p);
}

// prove_prime in an arena of `threads` threads: one thread takes the whole
// Jacobi-sum configuration, more split its checks into parts.
int proved_with(std::size_t threads, const BigInt& n) {
  ForkJoinArena arena(static_cast<int>(threads));
  const Fmpz f = integer_to_fmpz(n);
  // Starts at a value that matches neither expected answer, 0 or 1.
  int answer = -1;
  arena.execute([&] { answer = prove_prime(f.get()); });
  return answer;
}

TEST(ConcurrencyPrimeProof, AgreesWithFlintOnEveryRoad) {
  // The product minus 1 is 36t(36t² + 11t + 1), a multiple of 6t, 12t and 18t, which makes it a
  // Carmichael number.
  const BigInt t = power(10, 23) + 14796;  // 6t + 1, 12t + 1, 18t + 1 all prime
  const BigInt p40 = next_prime(power(10, 40) + 12345), q40 = next_prime(power(10, 41) + 999);
  struct Case {
    const char* what;
    BigInt n;
    int prime;  // fmpz_is_prime's answer
  };
  const std::vector<Case> cases = {
      {"prime of 80 digits", next_prime(power(10, 79)), 1},
      {"prime of 100 digits", next_prime(3 * power(10, 99)), 1},
      {"prime of 130 digits", next_prime(7 * power(10, 129)), 1},
      {"2^521 - 1 (n + 1 a power of two)", power(2, 521) - 1, 1},
      {"prime k·2^120 + 1", (power(10, 70) + 797) * power(2, 120) + 1, 1},
      {"Carmichael number of 72 digits", (6 * t + 1) * (12 * t + 1) * (18 * t + 1), 0},
      {"semiprime of 82 digits", p40 * q40, 0},
      {"prime square", q40 * q40, 0},
      {"prime cube", p40 * p40 * p40, 0},
      {"three primes", p40 * q40 * next_prime(power(10, 45)), 0},
  };
  for (const Case& c : cases) {
    const Fmpz f = integer_to_fmpz(c.n);
    const int want = fmpz_is_prime(f.get());
    EXPECT_EQ(want, c.prime) << c.what;
    for (std::size_t threads : {1, 3, 4, 7}) EXPECT_EQ(proved_with(threads, c.n), want) << c.what << ", " << threads;
  }
}

}  // namespace prime_proof_tests
}  // namespace veltrane
