#pragma once
// Exact powers and products of the term parsers under one size ceiling.
//
// A power of a polynomial, a power of a rational constant or the product of
// the linear factors of a gamma quotient can be asked for with exponents up
// to 2^31 and slopes up to 2^63, far past anything worth computing. Each is
// first bounded by a saturating estimate of its degree and of the bits of
// all its coefficients; past degree 65,536 or 2^26 bits in total (the
// simplifier's exact-power bound) the caller refuses at once. Below it the
// work is binary powering and a product tree over FLINT integer
// polynomials, with the budget polled between products, so a large but
// admissible power still stops on Ctrl-C or a wall-clock limit.

#include <cstdint>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "kernel/numbers.hpp"
#include "matrix/rat_uni_poly.hpp"

namespace veltrane {

inline constexpr std::uint64_t kExactPowerDegreeCeiling = 65536;
inline constexpr std::uint64_t kExactPowerBitsCeiling = std::uint64_t{1} << 26;

// p = P/den with P the integer polynomial returned and den the lcm of the
// coefficient denominators (1 for zero).
FlintPoly ratunipoly_to_integer_form(const RatUniPoly& p, BigInt& den);
// P/den, canonical and trimmed.
RatUniPoly ratunipoly_from_integer_form(const FlintPoly& poly, const BigInt& den);

// Whether p^n stays within the ceiling (degree and total coefficient bits).
bool ratunipoly_power_fits(const RatUniPoly& p, std::uint64_t n);
// Whether v^n stays within the bits ceiling; always true for v = 0 or ±1.
bool rational_power_fits(const BigRat& v, std::uint64_t n);
// Whether ∏_{i=0}^{a-1} (a·k + b + i) stays within the ceiling (a ≥ 0).
bool linear_factor_product_fits(std::uint64_t a, const BigRat& b);

// p^n (p^0 = 1) by binary powering; the budget's stop when it refuses.
Result<RatUniPoly, BudgetExceeded> ratunipoly_pow(const RatUniPoly& p, std::uint64_t n);
// v^n for n ≥ 0 (v^0 = 1, also for v = 0).
BigRat rational_pow(const BigRat& v, std::uint64_t n);
// ∏_{i=0}^{a-1} (a·k + b + i) by a product tree; [1] for a = 0.
Result<RatUniPoly, BudgetExceeded> linear_factor_product(std::uint64_t a, const BigRat& b);

}  // namespace veltrane
