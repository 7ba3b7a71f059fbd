#pragma once
// Integration by parts of c(x)·g(x)^k, g an inverse trigonometric or
// hyperbolic function of the variable itself, k ≤ 12:
//
//   ∫ c·gᵏ = C·gᵏ − k ∫ C·g'·gᵏ⁻¹,   C = ∫ c
//
// unrolled down to k = 0. The coefficient integrals go through the driver
// (integrate), and while an attempt runs the calling thread does not start
// a second one: an inverse trigonometric function that a coefficient
// integral meets is left to the other routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kernel/pool.hpp"

namespace veltrane {

inline constexpr std::int64_t kInverseTrigMaxPower = 12;

// (name, k) for g(var) or g(var)^k, k ≥ 1 an Integer, g an inverse
// trigonometric or hyperbolic name; the argument must be var itself.
std::optional<std::pair<std::string, std::int64_t>> inverse_trig_power(ExprId e, ExprId var, const ExprPool& pool);

// d/dvar of name(var), for the six inverse names; none for another name.
std::optional<ExprId> inverse_trig_derivative(std::string_view name, ExprId var, ExprPool& pool);

// Sums term by term, every other expression through the driver; any
// failure (a budget stop too) gives none.
std::optional<ExprId> integrate_termwise(ExprId e, ExprId var, ExprPool& pool);

// ∫ c·name(var)^k by parts, unchecked; none when a coefficient integral
// fails.
std::optional<ExprId> ibp_inverse_trig(ExprId c, std::string_view name, std::int64_t k, ExprId var, ExprPool& pool);

// The rule: expr = c·g(var)^k with c free of inverse trigonometric
// functions, k ≤ 12, no attempt running on this thread. The antiderivative
// (unchecked) or none.
std::optional<ExprId> rule_inverse_trig_ibp(ExprId expr, ExprId var, ExprPool& pool);

// The number of attempts running on the calling thread (0 or 1).
unsigned inverse_trig_ibp_depth();

}  // namespace veltrane
