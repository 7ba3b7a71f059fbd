#pragma once
// Small expression builders shared by registered special functions: the
// derivatives of the exponential-integral family, the inner derivatives of
// the Fresnel integrals and of the dilogarithm, and the reading of a
// positive integer argument. Everything is built in the caller's pool with
// the node constructors and is not simplified.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"
#include "primitive/registry.hpp"

namespace veltrane {

// 2/√π rounded to double: the factor of the erf derivative, a 53-bit Float
// (erfc's carries its negation). Not the exact 2·pi^(−1/2): the f64 and ball
// evaluators bind no symbol pi. The series engine, whose coefficients are
// exact, puts the exact constant back in its place.
inline constexpr double kErfDerivativeFactor = 1.1283791670955126;
// π/2 rounded to double: the factor inside the Fresnel derivatives.
inline constexpr double kFresnelDerivativeFactor = 1.5707963267948966;

// Mul[g(u), Pow(u, −1), u′] for the first argument u, with g the companion
// function ("exp" for Ei, "sin" for Si, "cos" for Ci, "sinh" for Shi, "cosh"
// for Chi) and u′ = darg(u); none without an argument or without u′.
std::optional<ExprId> expint_derivative_forward(std::span<const ExprId> args, ArgumentDerivative darg, ExprPool& pool,
                                                std::string_view companion);
// [Mul[s, g(u), Pow(u, −1)]]; none without an argument.
std::optional<std::vector<ExprId>> expint_derivative_reverse(std::span<const ExprId> args, ExprId seed, ExprPool& pool,
                                                             std::string_view companion);
// name(Mul[c, Pow(u, 2)]) with c the 53-bit Float nearest π/2; name is
// "sin" (fresnels) or "cos" (fresnelc).
ExprId fresnel_derivative_core(std::string_view name, ExprId u, ExprPool& pool);
// Mul[−1, log(Add[1, Mul[−1, u]]), Pow(u, −1)], that is −log(1 − u)/u.
ExprId dilog_derivative_core(ExprId u, ExprPool& pool);
// The value of an Integer node that fits in 64 bits and is positive.
std::optional<std::int64_t> integer_node_to_i64(ExprId id, const ExprPool& pool);

}  // namespace veltrane
