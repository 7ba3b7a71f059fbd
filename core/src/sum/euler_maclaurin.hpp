#pragma once
// The asymptotic expansion of the partial sum Σ_{k=a}^{n} f(k) as n → ∞ by the
// Euler–Maclaurin formula: the antiderivative at n, the boundary term f(n)/2,
// `corrections` Bernoulli terms B_{2j}/(2j)!·f^{(2j−1)}(n), and an additive
// constant the formula cannot give from the n side, fitted numerically from
// the sums at n = 1024 and kept only when the sums less the other terms at
// n = 256 and 512 agree with it to 1 %. Sums and terms are taken in ball
// arithmetic (64 bits past the span from the largest sum to the smallest
// term, 128 to 1024 bits) where the summand has ball values, so the fit and
// the gate's residuals are not the rounding noise of nearly equal doubles. A
// fitted constant is given exactly when it matches a rational or a
// known constant (γ as −ψ(1), log √(2π), π²/6, π⁴/90, each plus a small
// rational) to the fit's accuracy, and as a Float otherwise. The terms, most
// significant at n = 512 first, pass the numeric o()-gate against the
// directly summed values at n = 64, 128, 256, 512, every one of them (a term
// the gate does not confirm is not dropped: the call refuses), and the kept
// sum must be within 1 % of the sums at each point (GateRejected otherwise);
// the report's rigor is "numerically consistent".

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "calculus/asymptotic_common.hpp"
#include "calculus/calculus_errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The most Bernoulli corrections one call computes.
inline constexpr std::uint64_t kEulerMaclaurinMaxCorrections = 8;

Result<AsymptoticReport, AsymptoticError> euler_maclaurin(ExprId summand, ExprId k, std::int64_t a, ExprId n,
                                                          std::uint64_t corrections, ExprPool& pool);

// Σ_{k=a}^{N} f(k) in f64, added from k = a upwards, for each point N (a
// double truncated to an integer; 0 when a > N); none when a value or a sum
// is not finite. The budget is polled every 4096 evaluations; a stop gives
// none.
std::optional<std::vector<double>> partial_sums_at(ExprId summand, ExprId k, std::int64_t a,
                                                   const std::vector<double>& points, const ExprPool& pool);

// reference[j] minus the sum of row[j] over all rows.
double residual_at(const std::vector<double>& reference, const std::vector<std::vector<double>>& rows, std::size_t j);

}  // namespace veltrane
