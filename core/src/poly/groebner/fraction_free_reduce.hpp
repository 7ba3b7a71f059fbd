#pragma once
// Fraction-free reduction over ℚ(parameters): the working polynomial is a
// scalar of ℚ(parameters) times a polynomial with coefficients in
// ℤ[parameters], and every divisor is its monic polynomial written as
// G / L with G over ℤ[parameters] and L its leading coefficient. A reduction
// step multiplies integer polynomials only; the gcds of fraction arithmetic
// are taken once per step (lead against L) and when the content is moved
// into the scalar. The remainder is exactly the one of the fraction
// arithmetic, with the divisors tried in the same order, so the two ways
// record the same conditions and give the same basis.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "flint/flint_mpoly.hpp"
#include "poly/groebner/param_gbpoly.hpp"

namespace veltrane {

// A monic divisor over ℤ[parameters]: terms in descending monomial order,
// the first one the leading term (its coefficient is L).
struct FfDivisor {
  bool zero = true;
  std::vector<std::pair<ExpVector, FlintMPoly>> terms;
  std::uint32_t degree = 0;  // exponent sum of the leading monomial
};

// The divisor form of a monic polynomial; a zero form for zero. Nothing
// when a coefficient does not fit the integer form.
std::optional<FfDivisor> ff_divisor_of(const ParametricGbPoly& monic, MonomialOrder order);

// The remainder of p (or, with `spoly`, of the S-polynomial of divisors
// i and j) by divisors[slots[0]], divisors[slots[1]], ..., tried cyclically
// from the one that divided last. Nothing when an exponent or a
// coefficient leaves the integer form; the caller then reduces with
// fractions.
std::optional<Result<ParametricGbPoly, BudgetExceeded>> ff_reduce(const ParametricGbPoly& p,
                                                                  std::span<const FfDivisor> divisors,
                                                                  std::span<const std::size_t> slots,
                                                                  MonomialOrder order, bool poll);
std::optional<Result<ParametricGbPoly, BudgetExceeded>> ff_reduce_spoly(std::size_t i, std::size_t j,
                                                                        std::span<const FfDivisor> divisors,
                                                                        std::span<const std::size_t> slots,
                                                                        MonomialOrder order, std::size_t n_vars,
                                                                        std::size_t n_params, bool poll);

}  // namespace veltrane
