// P-recursive sequences evaluated modulo prime powers in machine words.
//
// A recurrence sum_{i=0}^{J} a_i(n) S(n+i) = b(n) with integer polynomial
// coefficients and J exact rational initial values is run forwards modulo
// p^K, where K exceeds the asked precision k by the p-adic precision the
// singular steps (p | a_J(n)) will cost; a scan of the leading coefficient
// counts that cost before the pass, so every residue returned is exact
// modulo p^k. The record holds no prime: one record serves many primes.
// All moduli stay at or below 2^62; the running time is linear in the
// largest index asked for, and the scan and the pass check the budget once
// per 1024 steps, so a budget, a cancellation or Ctrl-C stops them
// (WorkLimit carrying the stop).
//
// The word arithmetic (128-bit products, the deterministic primality test,
// inverses) is shared with binomial_mod.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "holonomic/holonomic_errors.hpp"
#include "kernel/numbers.hpp"
#include "poly/word_arith.hpp"

namespace veltrane {

// The largest modulus the word backend accepts.
inline constexpr std::uint64_t kWordModulusCeiling = std::uint64_t{1} << 62;

// The word arithmetic of the modular algorithms (poly/word_arith.hpp) under
// the names this module's callers use.
inline bool is_prime_u64(std::uint64_t n) { return word_is_prime(n); }
// x mod m in [0, m), for any sign of x; m > 0.
inline std::uint64_t residue_mod_word(const BigInt& x, std::uint64_t m) { return integer_mod_word(x, m); }
inline std::uint64_t word_pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m) { return word_powmod(a, e, m); }
inline std::uint64_t word_mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) { return word_mulmod(a, b, m); }
inline std::uint64_t word_add_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return word_add_reduced(a, b, m);
}
inline std::uint64_t word_sub_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return word_sub_reduced(a, b, m);
}
// The inverse of a mod m, absent when gcd(a, m) != 1.
std::optional<std::uint64_t> word_inverse_mod(std::uint64_t a, std::uint64_t m);
// p^e when every partial power stays at or below 2^62, absent otherwise.
std::optional<std::uint64_t> word_prime_power(std::uint64_t p, std::uint64_t e);
// The error of an evaluation that the budget or the cancellation stopped:
// WorkLimit "the evaluation was stopped before it finished: …" carrying the
// stop, which the caller reports instead.
HolonomicModularError modular_budget_error(const BudgetExceeded& stop);

// The outcome of one evaluation, with its p-adic precision accounting.
struct ModularEvaluation {
  std::vector<std::uint64_t> residues;         // one per target, in [0, p^k)
  std::vector<std::int64_t> singular_indices;  // the first 64 singular steps
  std::uint64_t prime = 0;
  std::uint64_t modulus = 0;            // p^k
  std::uint64_t n_singular = 0;         // every singular step
  std::uint64_t steps = 0;              // forward steps run
  std::uint32_t precision = 0;          // k
  std::uint32_t working_precision = 0;  // K >= k
};

class ModularRecurrence {
 public:
  using Poly = std::vector<BigInt>;                // lowest degree first, untrimmed
  using InitialValue = std::pair<BigInt, BigInt>;  // (numerator, positive denominator)

  static Result<ModularRecurrence, HolonomicModularError> make(std::vector<Poly> coeffs, Poly rhs,
                                                               std::vector<InitialValue> initial, std::int64_t start);

  std::size_t order() const { return coeffs_.size() - 1; }
  std::size_t degree() const;
  bool is_homogeneous() const;
  std::int64_t start() const { return start_; }
  const std::vector<Poly>& coeffs() const { return coeffs_; }
  const Poly& rhs() const { return rhs_; }
  const std::vector<InitialValue>& initial() const { return initial_; }

  // S(n) mod p^k at each target (strictly increasing, none below start).
  Result<ModularEvaluation, HolonomicModularError> values_mod(std::span<const std::int64_t> targets, std::uint64_t p,
                                                              std::uint32_t k) const;
  Result<std::uint64_t, HolonomicModularError> value_mod(std::int64_t n, std::uint64_t p, std::uint32_t k) const;

 private:
  ModularRecurrence() = default;
  std::vector<Poly> coeffs_;
  Poly rhs_;
  std::vector<InitialValue> initial_;
  std::int64_t start_ = 0;
};

// The forward pass at working modulus M = p^K, answering modulo m = p^k.
Result<std::vector<std::uint64_t>, HolonomicModularError> modular_forward_pass(const ModularRecurrence& rec,
                                                                               std::span<const std::int64_t> targets,
                                                                               std::uint64_t p, std::uint32_t k,
                                                                               std::uint32_t K, std::uint64_t M,
                                                                               std::uint64_t m);

}  // namespace veltrane
