#pragma once
// The prime factorisation of an integer, every prime proved.
//
// FLINT's fmpz_factor and fmpz_factor_smooth cannot serve as they are: both
// run unstoppable searches, the quadratic sieve behind them writes its
// relations to a file named siqs.dat in the process's current directory
// (two calls at once share it and crash, and an unwritable directory crashes
// the one), and fmpz_factor_smooth calls some composite cofactors prime.
// This driver takes FLINT's pieces one by one instead: trial division,
// Pollard–Brent, ECM curve by curve, and the quadratic sieve in a thread of
// its own whose current directory is a private temporary directory. A
// factor is returned only once fmpz_is_prime has proved it; a composite
// that no search splits is refused, never returned as a prime.

#include <flint/fmpz_factor.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {

// Composite factors of at most this many bits go to the quadratic sieve
// (which splits them in seconds and cannot be stopped once it runs); larger
// ones get ECM only.
inline constexpr std::uint64_t kSieveBits = 192;

// Owns one FLINT factor list (fmpz_factor_init ... fmpz_factor_clear).
class FmpzFactorList {
 public:
  FmpzFactorList() { fmpz_factor_init(f_); }
  ~FmpzFactorList() { fmpz_factor_clear(f_); }
  FmpzFactorList(const FmpzFactorList&) = delete;
  FmpzFactorList& operator=(const FmpzFactorList&) = delete;
  fmpz_factor_struct* get() { return f_; }

 private:
  fmpz_factor_t f_;
};

// (prime, exponent) in increasing primes.
using PrimePowers = std::vector<std::pair<BigInt, std::uint64_t>>;

struct FactorRefusal {
  enum class Kind : std::uint8_t {
    Unsplit,   // a composite factor of `bits` bits that no search split
    Unproved,  // a probable prime of `bits` bits whose primality proof failed
    Stopped,   // the stop (or the process-wide cancellation) asked for it
  };
  Kind kind = Kind::Unsplit;
  std::uint64_t bits = 0;
};

// The factorisation of |n| (empty for |n| ≤ 1). `stop` is asked, with the
// cancellation flag, before each search step (each ECM curve among them);
// the quadratic sieve, once started, runs to its end.
Result<PrimePowers, FactorRefusal> factor_integer(const BigInt& n, const std::function<bool()>& stop = {});

}  // namespace veltrane
