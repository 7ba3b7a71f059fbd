#pragma once
// The last check of a definite integral: the value found symbolically is
// compared with a numeric integral of the integrand, and a value that the
// numeric integral contradicts is refused. An antiderivative that holds on
// part of the line only (an elliptic amplitude valid for x > 1 applied on
// (−1, 0)) gives a finite, real, wrong F(b) − F(a) that no probe of the
// integrand or of F sees; the numeric integral does.
//
//   gauss_kronrod_integral  adaptive 7–15-point Gauss–Kronrod quadrature in
//                           doubles over [a, b], ±∞ allowed (the infinite
//                           ends mapped onto a finite interval); the value
//                           and the summed error estimate, or none when a
//                           node has no finite value or the estimate does
//                           not come within reach (a divergent or highly
//                           oscillatory integral gives no verdict)
//   definite_value_contradicted
//                           the refusal text when the value and the numeric
//                           integral differ by more than 1000 times the
//                           error estimate and 10⁻⁶ of their size; nothing
//                           when they agree or when no numeric integral can
//                           be had (free parameters, no convergence), or
//                           when the integral taken again, split at the
//                           peaks and dips of the integrand (a narrow peak
//                           far out falls between the nodes of the mapped
//                           range) and graded towards them and the bounds,
//                           agrees. Where
//                           the integrand is complex (√ of a negative
//                           radicand) its principal values
//                           (principal_value.hpp) are integrated and
//                           compared with the value's principal value; a
//                           value without one is refused there
//
// The quadrature never decides a value on its own: it only refuses one that
// it contradicts. Its cost is a few hundred evaluations of the integrand's
// compiled tape for a smooth integrand, at most kGkMaxIntervals cells.

#include <functional>
#include <optional>
#include <string>

#include "kernel/pool.hpp"

namespace veltrane {

struct NumericIntegral {
  double value = 0.0;
  double error = 0.0;
};

std::optional<NumericIntegral> gauss_kronrod_integral(const std::function<std::optional<double>(double)>& f, double a,
                                                      double b);

std::optional<std::string> definite_value_contradicted(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprId value,
                                                       ExprPool& pool);

}  // namespace veltrane
