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

// A limit of an integral known to lie in [lo, hi]; lo = hi for a limit
// known exactly.
struct IntegralLimit {
  BigRat lo;
  BigRat hi;
};
// The same over limits given as rationals. The panels run between ends the
// working precision holds: a limit that is a dyadic rational of at most
// kIntegralMaxLimitBits significant bits raises that precision to hold it,
// any other is rounded inwards, and the slice between it and the inward end
// (at most the rounding's width, or the limit's own interval) is enclosed
// by the hull of 0 and width × range there, so that the enclosure holds for
// the limits asked. Limits whose order is not certain are refused as a > b.
inline constexpr std::uint32_t kIntegralMaxLimitBits = 1u << 16;
Result<Enclosure, ValidatedError> verified_integral(ExprId expr, ExprPool& pool, ExprId var, const BoundOptions& opts,
                                                    const IntegralLimit& a, const IntegralLimit& b);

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
