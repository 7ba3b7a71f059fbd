#pragma once
// The general Euler substitution: √(a·x² + b·x + c) with a > 0 not a
// rational square. A symbol σ ("$euler_sqrt_a$") stands for √a; with
// u = x + m, m = b/(2a), ℓ = c/a − b²/(4a²), √P = σ·√(u² + ℓ) and
// √(u² + ℓ) = t − u makes the integrand rational in t with coefficients
// that may hold σ. Those are pulled out of each term, the driver integrates
// the rest, σ becomes √a after t has been written back, and the answer must
// pass the genus-zero acceptance check ("algebraic_genus0_euler_general").
//
//   algebraic_genus0_euler_general  found (one step) or declined
//   integrate_termwise              Σ (constant factors)·∫ (the rest) dt,
//                                   the rest a rational function of t;
//                                   none when a term's rest is not rational
//                                   in t or its integration fails
//   split_constant_factors          (factors free of t, the others), each
//                                   in input order

#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/algebraic_routing.hpp"

namespace veltrane {

RouteResult algebraic_genus0_euler_general(ExprId expr, ExprId x, ExprPool& pool);

// In their own namespace: the integration driver's helpers have an
// integrate_termwise of their own.
namespace euler_general {
std::optional<ExprId> integrate_termwise(ExprId e, ExprId t, ExprPool& pool);
std::pair<std::vector<ExprId>, std::vector<ExprId>> split_constant_factors(const std::vector<ExprId>& factors, ExprId t,
                                                                           const ExprPool& pool);
}  // namespace euler_general

}  // namespace veltrane
