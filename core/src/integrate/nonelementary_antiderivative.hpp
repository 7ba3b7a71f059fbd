#pragma once
// Antiderivatives in the special functions of the registry for integrands
// that have no elementary one: Si, Ci, Ei, Shi, Chi of a kernel over a
// linear form, li of a reciprocal logarithm, erf of a Gaussian and its even
// moments, the Fresnel integrals of sin(A·x²) and cos(A·x²), and dilog of
// log(x) over a linear form.
//
// The integrand is simplified and split into a constant coefficient and the
// factors that depend on the variable; eight shapes are tried in a fixed
// order, and the first candidate the verification accepts is the answer.
// Constants are exact (powers of π and rationals) whenever the coefficients
// are rational; only irrational numeric coefficients give Float constants.
// Nothing here reports an error: a shape that does not fit, a candidate
// that does not verify, a set cancellation flag or a spent budget is a
// decline.

#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/antiderivative_check.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The longest chain of integrations by parts a reduction unrolls (the power
// of the denominator, or of x before a Gaussian); a larger one declines.
inline constexpr std::uint32_t kSpecialReductionMaxSteps = 64;

struct SpecialFunctionAnswer {
  ExprId value;
  VerificationStatus status;  // Exact or Numeric
  // A slope or coefficient the answer divides by that is not a number: the
  // answer holds only where it is non-zero (for Ei(a·x) with a = 0 the
  // integrand is 1/x).
  std::vector<SideCondition> side_conditions;
};

std::optional<SpecialFunctionAnswer> special_function_integral(ExprId f, ExprId x, ExprPool& pool);

// The answer as a log whose single step is "special_function_integral"
// (before the integrand, after the antiderivative, not simplified further),
// with the answer's side conditions.
std::optional<DerivationLog> special_function_route(ExprId f, ExprId x, ExprPool& pool);

}  // namespace veltrane
