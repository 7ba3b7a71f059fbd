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
// factor is returned only once prove_prime has proved it; a composite
// that no search splits is refused, never returned as a prime.

#include <flint/fmpz_factor.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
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
    Budget,    // a sieve or a primality proof the budget refused ahead of time
  };
  Kind kind = Kind::Unsplit;
  std::uint64_t bits = 0;
  BudgetExceeded budget{};  // Budget
};

// The expected duration of the proof (prove_prime) of a probable prime of
// `bits` bits at a fast machine's rate: some 0.3 ns·bits³ (0.3 s at 300
// digits, where a loaded machine takes several seconds). Weighed against a
// wall-clock limit only: without one the proof runs as it always has.
Duration primality_proof_duration(std::uint64_t bits);

// The factorisation of |n| (empty for |n| ≤ 1). `stop` is asked, with the
// cancellation flag, before each search step (each ECM curve among them);
// the quadratic sieve and a primality proof, once started, run to their
// end, so under a wall-clock limit each is weighed first
// (check_expected_duration) and refused when it could not end in time.
Result<PrimePowers, FactorRefusal> factor_integer(const BigInt& n, const std::function<bool()>& stop = {});

}  // namespace veltrane
