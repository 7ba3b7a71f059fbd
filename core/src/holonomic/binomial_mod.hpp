// Binomial coefficients modulo prime powers in word arithmetic.
//
// C(a, b) = p^h · (a!)_p / ((b!)_p ((a-b)!)_p) mod p^k, with h the number of
// carries when b and a - b are added in base p and (n!)_p the product of
// the p-free parts of 1 ... n. The p-free factorials are assembled from
// products of the units of blocks of length p, composed level by level, so
// the cost grows with a only through its number of base-p digits. A work
// estimate refuses the largest calls before they start; the loops over the
// p units of a block also poll the budget and the cancellation flag, since
// calls within the estimate still take minutes for p near 10⁹.

#pragma once

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "holonomic/holonomic_errors.hpp"

namespace veltrane {

// q(t) = prod_{i=1}^{p-1} (p t + i) mod p^k as k coefficients, lowest first
// (the coefficient of t^j carries p^j), with the product of the units of one
// full period of p^k.
struct UnitBlockTable {
  std::vector<std::uint64_t> block;
  std::uint64_t prime = 0;
  std::uint64_t modulus = 0;
  std::uint64_t sign = 0;
  std::uint32_t precision = 0;
};

// The lower index: any signed 128-bit value (out of [0, a] gives 0).
__extension__ typedef __int128 BinomialLower;

Result<std::uint64_t, HolonomicModularError> binomial_mod(std::uint64_t a, BinomialLower b, std::uint64_t p,
                                                          std::uint32_t k);

// With a poll, each of these stops early once it reports a stop (the poll
// keeps it; the value returned then means nothing).
UnitBlockTable unit_block_table(std::uint64_t p, std::uint32_t k, std::uint64_t m, NodePoll* poll = nullptr);
// The product of the integers in [1, n] prime to p, modulo p^k.
std::uint64_t unit_factorial_mod(const UnitBlockTable& table, std::uint64_t n, NodePoll* poll = nullptr);
// prod_{t=0}^{e-1} q(t) mod m.
std::uint64_t unit_block_product(const std::vector<std::uint64_t>& q, std::uint64_t e, std::uint64_t p, std::uint64_t m,
                                 std::uint32_t k, NodePoll* poll = nullptr);

}  // namespace veltrane
