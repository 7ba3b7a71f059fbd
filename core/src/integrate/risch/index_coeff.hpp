#pragma once
// Coefficients of a formal derivative: given y₁ … yₘ (a polynomial without
// its constant term), the vector whose entry j is (start + j + 1)·y_(j+1).
// With start 0 this is the derivative of y, untrimmed.
#include <cstddef>
#include <span>
#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

std::vector<BigRat> collect_index_times_coeff(std::span<const BigRat> tail, std::size_t start = 0);

}  // namespace veltrane
