#pragma once
// The modular toolbox of the polynomial layer: reduction of an integer
// MultiPoly modulo a word prime into MultiPolyFp, the Mignotte coefficient
// bound, the choice of lucky primes, rational reconstruction and the
// Chinese-remainder lifting of images back to an integer MultiPoly.
//
// Nothing here touches a pool, the budget or any global state; every
// operation is a pure function of its arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "poly/multipoly.hpp"
#include "poly/poly_errors.hpp"
#include "poly/word_arith.hpp"

namespace veltrane {

using FpTerms = std::map<ExpVec, std::uint64_t>;

// A sparse polynomial over the field with `modulus` elements. Coefficients
// lie in 1 .. p-1 (zero is never stored); keys are kept exactly as the
// producer built them: reduction copies the trimmed keys of a MultiPoly,
// other producers may store one exponent per variable. Keys differing only
// by trailing zeros are different keys.
struct MultiPolyFp {
  std::vector<ExprId> vars;
  std::uint64_t modulus = 0;
  FpTerms terms;

  bool operator==(const MultiPolyFp&) const = default;
  bool is_zero() const { return terms.empty(); }
  // The largest sum of the exponents of a term; 0 for zero.
  std::uint64_t total_degree() const;
  // "3 + 1*x0 + 5*x0^2*x1 (mod 7)": ascending keys, every coefficient
  // written, variables by position; "0 (mod 7)" for zero.
  void fmt(std::string& sink) const;
};

// One image for the lifting: a polynomial and the prime it was taken
// modulo, which must be the polynomial's own modulus.
using ModularImage = std::pair<MultiPolyFp, std::uint64_t>;

// InvalidModulus for a p that is not prime. A polynomial all of whose
// coefficients vanish modulo p gives the zero MultiPolyFp.
Result<MultiPolyFp, ModularError> modular_reduce(const MultiPoly& poly, std::uint64_t p);

// 2^d · Σ|c| with d the total degree; 1 for the zero polynomial.
BigInt modular_mignotte_bound(const MultiPoly& poly);

// The least prime i in 2 .. kLuckyPrimeLimit that is not in `used` and,
// for a non-zero `avoid`, does not divide it; NoLuckyPrime when none
// remains.
inline constexpr std::uint64_t kLuckyPrimeLimit = 1'000'000;
Result<std::uint64_t, ModularError> select_lucky_prime(const BigInt& avoid, const std::vector<std::uint64_t>& used);

// Wang's rational reconstruction: (a, b) with a ≡ n·b (mod m), b ≥ 1 prime
// to m and |a|, b ≤ ⌊√⌊m/2⌋⌋; nothing when m ≤ 1 or no such fraction turns
// up. No coprimality test of a and b is made.
// With a poll, the Euclidean walk stops once it reports a stop (nothing is
// returned; the poll keeps the stop).
std::optional<std::pair<BigInt, BigInt>> modular_rational_reconstruction(const BigInt& n, const BigInt& m,
                                                                         NodePoll* poll = nullptr);

// The integer polynomial whose coefficients are congruent to every image's
// (symmetric representatives modulo the product of the primes), over the
// first image's variables. NoImages for an empty list, IncompatibleImages
// when the variable lists differ, InvalidModulus naming the first prime that
// is not prime or repeats an earlier one, and IncompatibleImages again when
// an image's modulus is not the prime given with it. With a poll, the lift
// stops once it reports a stop (the poll keeps it; the polynomial returned
// then means nothing).
Result<MultiPoly, ModularError> modular_lift_crt(const std::vector<ModularImage>& images, NodePoll* poll = nullptr);

}  // namespace veltrane
