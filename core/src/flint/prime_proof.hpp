#pragma once
// The primality proof of a probable prime.
//
// FLINT's fmpz_is_prime proves a number prime by a Pocklington-type test
// when n - 1 or n + 1 has a large factored part, and otherwise by the APRCL
// Jacobi-sum test, after trial factoring n ± 1 far enough to know (some
// 10 % of its time at 300 digits, a third at 100 to 200). prove_prime keeps
// that road for small numbers, for numbers with n - 1 or n + 1 largely made
// of small primes and for perfect powers, and otherwise runs the Jacobi-sum
// test at once, its checks split among the fork-join pool's threads.

#include <flint/fmpz.h>

namespace veltrane {

// 1 when n > 1 is proved prime, 0 when it is composite: fmpz_is_prime's
// answer. Meant for probable primes (the parallel road's work is wasted on a
// composite, which then goes the sequential road). One call no poll
// reaches: callers weigh it first (primality_proof_duration).
int prove_prime(const fmpz* n);

}  // namespace veltrane
