#pragma once
// Integer number theory on decimal text: primality, factorisation, Euler's
// totient, the Jacobi symbol, modular roots and discrete logarithms, and the
// quadratic Dirichlet character. Arguments of any size arrive as decimal
// text, are parsed and checked here and handed to FLINT; large results come
// back as decimal text. Every failure is a NumberTheoryError; the checks run
// in a fixed order, so with several faulty arguments the first check decides.
//
// Negative residues, bases and radicands are reduced to 0 … m − 1 before the
// computation (a truncating remainder would keep them negative and out of
// reach of the search).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "flint/integer_factor.hpp"
#include "kernel/numbers.hpp"
#include "ntheory/number_theory_error.hpp"

namespace veltrane {

// Surrounding Unicode white space trimmed; an optional sign (white space may
// stand around it); decimal digits, among which ASCII white space and "_"
// are ignored once the first digit has been read.
Result<BigInt, NumberTheoryError> parse_decimal_integer(std::string_view text);

// The prime factorisation of |n| ≠ 0 as (prime, exponent) in increasing
// primes, every prime proved (flint/integer_factor.hpp), or CannotFactor for
// a composite part that no search split or a prime whose proof failed. A
// search stopped by cancellation or the interrupt answers NoSolution with the
// message "interrupted" (the caller that asked for the stop reports it).
Result<PrimePowers, NumberTheoryError> bounded_prime_powers(const BigInt& n,
                                                            const std::function<bool()>& interrupted = {});

struct Factorization {
  std::int32_t sign = 1;
  std::vector<std::pair<std::string, std::uint64_t>> factors;  // (prime, exponent), increasing primes
};

Result<std::string, NumberTheoryError> nt_nthroot_mod(std::string_view a, std::uint64_t k, std::string_view p);
// A search stopped by cancellation or the interrupt answers NoSolution with
// the message "interrupted" (the caller that asked for the stop reports it).
Result<std::string, NumberTheoryError> nt_discrete_log(std::string_view residue, std::string_view base,
                                                       std::string_view modulus,
                                                       const std::function<bool()>& interrupted = {});
Result<std::int32_t, NumberTheoryError> nt_jacobi(std::string_view a, std::string_view n);
Result<bool, NumberTheoryError> nt_isprime(std::string_view n);
// Both factor n as bounded_prime_powers does, with its refusals.
Result<std::string, NumberTheoryError> nt_totient(std::string_view n, const std::function<bool()>& interrupted = {});
Result<Factorization, NumberTheoryError> nt_factorint(std::string_view n,
                                                      const std::function<bool()>& interrupted = {});
// The least prime above n (2 for n < 2); a probable prime when `proved` is
// false. Stopped by cancellation or the interrupt, polled before each
// candidate, it answers NoSolution with the message "interrupted" (the
// caller that asked for the stop reports it).
Result<std::string, NumberTheoryError> nt_nextprime(std::string_view n, bool proved,
                                                    const std::function<bool()>& interrupted = {});

// χ(n) = (n | q) for an odd square-free conductor q ≥ 3.
// The conductor is factored to test that it is square-free, a search that
// `interrupted` stops as nt_factorint's does.
class DirichletChi {
 public:
  static Result<DirichletChi, NumberTheoryError> make(std::string_view conductor,
                                                      const std::function<bool()>& interrupted = {});
  Result<std::int32_t, NumberTheoryError> eval(std::string_view n) const;
  std::string conductor() const { return q_.get_str(10); }

 private:
  explicit DirichletChi(BigInt q) : q_(std::move(q)) {}
  BigInt q_;
};

// Polled during long searches; a true answer stops them.
using NtInterrupt = std::function<bool()>;

// The least e ≥ 0 with base^e ≡ residue (mod p), p prime, base and residue
// reduced to 0 … p − 1 and base non-zero (Pohlig–Hellman with baby-step
// giant-step; exhaustive for small p). Stopped when cancellation or the
// interrupt asked for it.
struct DiscreteLogOutcome {
  enum class Kind : std::uint8_t { Found, None, Stopped };
  Kind kind;
  BigInt exponent;
};
DiscreteLogOutcome discrete_log_prime(const BigInt& residue, const BigInt& base, const BigInt& p,
                                      const NtInterrupt& interrupted = {});

}  // namespace veltrane
