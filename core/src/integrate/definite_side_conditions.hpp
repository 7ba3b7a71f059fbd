#pragma once
// Whether an antiderivative holds across the interval of a definite
// integral. A route whose answer holds on part of the line only states the
// part as side conditions of its steps (an elliptic amplitude real beyond
// the largest root of its radicand: x − 1 > 0); F(b) − F(a) is the integral
// only when each of them holds at every point strictly between the bounds.
//
//   condition_fails_between   the first condition "e > 0" of the log whose
//                             e depends on the variable alone (π allowed)
//                             and is not positive somewhere in (a, b): a
//                             polynomial e by its exact real roots (one
//                             strictly inside fails; a root at a bound, to
//                             rounding, does not) and its sign inside,
//                             any other e by its values at 257 points
//                             inside and its limits toward the bounds
//                             (values at a and b within rounding of 0
//                             pass). A point where e has no finite value
//                             fails. Conditions with parameters, ≠ 0 and
//                             domain conditions are not checked here.
//   side_condition_refusal    the refusal text for such a condition
//                             between the bounds lo and hi (min and max of
//                             their admissible values, ±∞ allowed), or
//                             nothing. With a bound that has no admissible
//                             value (a parameter) any such condition
//                             refuses: whether it holds depends on the
//                             bound, and a condition on the variable of
//                             integration says nothing about the result.

#include <optional>
#include <string>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

std::optional<SideCondition> condition_fails_between(const DerivationLog& log, ExprId var, double a, double b,
                                                     ExprPool& pool);

std::optional<std::string> side_condition_refusal(const DerivationLog& log, ExprId var, ExprId lo, ExprId hi,
                                                  ExprPool& pool);

}  // namespace veltrane
