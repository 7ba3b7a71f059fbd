#pragma once
// Values of one-argument functions at exact points, for constant folding:
// sin, cos and tan at the rational multiples of π whose values are rational
// or square roots of rationals (the multiples of π/6 and π/4), and the
// elementary and special functions at the points where they are 0, 1 or −1.

#include <optional>
#include <string_view>

#include "kernel/pool.hpp"

namespace veltrane {

// The exact value of name(arg), or nothing when the point is not one of the
// table's (tan at an odd multiple of π/2, its pole, included). Values are
// rationals or c·sqrt(k) with a rational c and k = 2 or 3, built with the
// pool's constructors.
std::optional<ExprId> exact_function_value(std::string_view name, ExprId arg, ExprPool& pool);

// True when arg is an odd multiple of π/2 (as rational_multiple_of_pi reads
// it): a pole of tan, where exact_function_value declines.
bool is_pole_of_tan(ExprId arg, const ExprPool& pool);

// q when e is π times the rational q: the Symbol "pi" itself (q = 1) or a
// product of exactly two factors, an Integer or Rational and π.
std::optional<BigRat> rational_multiple_of_pi(ExprId e, const ExprPool& pool);

}  // namespace veltrane
