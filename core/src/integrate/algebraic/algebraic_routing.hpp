#pragma once
// The algebraic route of the integration driver. integrate_algebraic runs
// its strategies in one fixed order and returns the first answer that
// settles the question:
//
//   1 rational parametrisation of a genus-zero curve
//   2 the simple-radical Risch route, its answer kept only when its
//     derivative checks out (a non-elementarity finding there is reported
//     as a decline: no logarithmic-part analysis backs it)
//   3 the arcsine substitution for quadratics
//   4 the single-square-root route, giving S
//   5 when S is NotImplemented: the Euler substitution, the general Euler
//     substitution, the Euler substitution through a conic point, the
//     substitution entry (the rationalizing substitution u^m = g, then the
//     generator substitution; the first that applies decides)
//   6 the power pullback; when it declines too, S
//
// The driver reads a success as its answer, a budget-marked NotImplemented
// as a budget stop, any other NotImplemented as a decline of the whole
// route and NonElementary as a proof.

#include <variant>
#include <vector>

#include "integrate/integrate_driver.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The answer of one algebraic route: found, an error, or declined (the
// next route runs).
struct RouteDeclined {};
using RouteResult = std::variant<DerivationLog, IntegrateError, RouteDeclined>;

IntegrateResult integrate_algebraic(ExprId expr, ExprId var, ExprPool& pool);

// Step 2's reading of the simple-radical route's answer: a NonElementary
// reason becomes the NotImplemented "simple-radical route: <reason> —
// reported without a logarithmic-part analysis, so it is a decline, not a
// proof of non-elementarity"; everything else is kept.
RouteResult simple_radical_as_decline(RouteResult r);

// Every radical occurrence in walk order (duplicates as often as they
// occur): a one-argument "sqrt" or a Pow with a Rational exponent node,
// not descended into; Add and Mul arguments, other Func arguments and
// other Pow bases are searched.
void collect_radicals(ExprId expr, const ExprPool& pool, std::vector<ExprId>& out);

}  // namespace veltrane
