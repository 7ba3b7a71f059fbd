#pragma once
// Where on the real line an answer of ∫ f dx on the curve y² = P holds.
//
// An elliptic answer is built for one interval of its Legendre reduction
// (x > 1 for ∫ dx/√(x³ − x)) and checked there; elsewhere its amplitude
// leaves the real range and the answer may be −F, F plus a multiple of
// another term, or sit on a branch cut whose side no convention fixes.
// Between two consecutive real roots of P and real poles of the integrand
// the integrand and every amplitude of the reduction keep their kind, so
// the answer holds on each such cell or not at all. The caller passes as P
// the radicand times the denominators of the integrand's parts.
//
//   answer_holds_at      the answer F has a principal value at t and at
//                        t ± h (principal_value.hpp: no function on a cut
//                        where conventions part), its derivative d agrees
//                        with f there as complex numbers, and so does the
//                        central difference of F (the branch that F's
//                        values follow along the line is d's)
//   holding_conditions   the cells between the real roots of P tested at
//                        seven points each (every point must hold, at
//                        least three must be comparable); no condition when
//                        every cell holds, else the region as side
//                        conditions: one run of cells (l, h) as x − l > 0
//                        and h − x > 0, several as one product of the
//                        boundary factors, positive on the region. A
//                        boundary is an exact real root of P: a rational,
//                        a quadratic surd or a root of a biquadratic
//                        factor, written as such. None when no cell holds
//                        or a boundary has no such form: the caller then
//                        declines the answer.

#include <optional>
#include <vector>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

enum class HoldsAt : unsigned char { Holds, Fails, NoIntegrand };

// d is the simplified derivative of F.
HoldsAt answer_holds_at(ExprId F, ExprId d, ExprId f, ExprId x, double t, const ExprPool& pool);

std::optional<std::vector<SideCondition>> holding_conditions(ExprId F, ExprId f, const QPoly& P, ExprId x,
                                                             ExprPool& pool);

}  // namespace veltrane
