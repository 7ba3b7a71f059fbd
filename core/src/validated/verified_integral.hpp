#pragma once
// Verified definite integrals of one-variable expressions.
//
// verified_integral returns an Enclosure guaranteed to contain ∫ₐᵇ f(x) dx.
// [a, b] is cut into panels by adaptive bisection (left to right, depth
// first); each panel's integral is enclosed by integrating a Taylor model of
// f exactly (its polynomial part over the exact preimage of the panel in the
// model's normalised coordinate, plus its remainder). Where no Taylor model
// exists, a quotient N/D with a common zero of N and D on the panel is
// enclosed by Cauchy's mean value theorem, and a bounded integrand at the end
// of its domain by width × range from interval arithmetic; when neither
// works the call is refused with a report of where and why.

#include <cstdint>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "validated/range_enclosure.hpp"
#include "validated/taylor_model.hpp"
#include "validated/validated_error.hpp"

namespace veltrane {

Result<Enclosure, ValidatedError> verified_integral(ExprId expr, ExprPool& pool, ExprId var, const BoundOptions& opts,
                                                    double a, double b);

// ∫ over t ∈ [−1, 1] of a one-variable model.
Result<ArbBall, ValidatedError> integrate_normalized_1d(const TaylorModel& model);
// ∫ over t ∈ [t_lo, t_hi] ⊆ [−1, 1] of a one-variable model.
Result<ArbBall, ValidatedError> integrate_model_between(const TaylorModel& model, const ArbBall& t_lo,
                                                        const ArbBall& t_hi);

// The refusal of a panel [lo, hi] of [a_start, b_end] that nothing encloses:
// errors other than DomainViolation pass unchanged.
ValidatedError enclosure_failure_report(const ValidatedError& error, const BigFloat& lo, const BigFloat& hi,
                                        const BigFloat& a_start, const BigFloat& b_end);

}  // namespace veltrane
