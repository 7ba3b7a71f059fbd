#pragma once
// Factorisation of a univariate integer polynomial modulo a word prime
// (FLINT's nmod_poly factoriser).
#include <cstdint>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "poly/poly_errors.hpp"

namespace veltrane {

// The monic irreducible factors modulo `modulus`, each as its residues from
// x^0 up to its degree (the last is 1) with its multiplicity, in the
// library's order. The leading coefficient of the input is not kept.
// The expected duration of FLINT's factorisation of a polynomial of the
// given degree modulo p at a fast machine's rate: some 5 ns·d²·log₂ p.
Duration nmod_factor_duration(std::uint64_t degree, std::uint64_t p);

struct UniPolyFactorModP {
  std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>> factors;
  std::uint64_t modulus = 0;
};

// coeffs[i] is the coefficient of x^i (trailing zeros allowed). Refused:
// p < 2 (ModulusTooSmall), a composite p (ModulusNotPrime: the library
// answers wrongly or ends the process for one), and a polynomial that
// vanishes modulo p (ZeroPolynomial); and a factorisation whose predicted
// duration (nmod_factor_duration) the budget cannot hold, or past
// kLongestUnpolledStep without a wall-clock limit (Budget): the library call
// hears neither the budget nor Ctrl-C once it runs.
Result<UniPolyFactorModP, FactorError> factor_univariate_mod_p(const std::vector<std::int64_t>& coeffs,
                                                               std::uint64_t p);

}  // namespace veltrane
