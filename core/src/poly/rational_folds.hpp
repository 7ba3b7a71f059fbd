#pragma once
// Element-wise operations on lists of exact rationals, shared by the
// polynomial code of the integrators and of summation.

#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

// Each entry times the integer k, in lowest terms, in order.
std::vector<BigRat> scale_rationals_by_integer_fold(const std::vector<BigRat>& values, const BigInt& k);
// Each entry divided by the nonzero rational d, in lowest terms, in order;
// a zero d panics "divide_rationals_fold: zero divisor".
std::vector<BigRat> divide_rationals_fold(const std::vector<BigRat>& values, const BigRat& d);

}  // namespace veltrane
