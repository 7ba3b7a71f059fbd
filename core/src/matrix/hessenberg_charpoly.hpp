#pragma once
// The characteristic polynomial of a small integer matrix modulo one
// word-size prime.
//
// The coefficient of x^(n−k) in det(xI − A) is ± the sum of the k×k
// principal minors, each at most the product of its rows' Euclidean norms
// (Hadamard), so its size is at most e_k(‖a₁‖, …, ‖aₙ‖). When every such
// bound is below a quarter of the prime, the polynomial modulo the prime,
// read with symmetric residues, is the polynomial over ℤ: one Hessenberg
// reduction and its recurrence, O(n³) word operations and no allocation per
// entry. Anything larger is left to the multimodular charpoly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"

namespace veltrane {

// det(xI − A) of the n×n matrix `a` (row-major), its n + 1 coefficients
// lowest degree first; none when the coefficient bound does not fit the
// prime. Polls the budget once per column of the reduction. Panics when the
// entry count is not n².
Result<std::optional<std::vector<std::int64_t>>, BudgetExceeded> hessenberg_charpoly_small(
    std::span<const std::int64_t> a, std::size_t n);

}  // namespace veltrane
