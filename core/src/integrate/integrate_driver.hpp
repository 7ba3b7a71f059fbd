#pragma once
// integrate(expr, var): the indefinite-integration engine. It refuses an
// integrand whose opaque nodes (Piecewise, BigO, RootSum, predicates,
// quantifiers) hold the variable, checks the budget, then tries its routes
// in a fixed order and returns the first antiderivative, simplified, with
// its derivation log. When every route declines, the first informative
// not-implemented message is returned.
//
// The exact (Risch and radical) routes are not available yet: a radical
// integrand records the algebraic route's decline and goes on to the rules.

#include "base/result.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using IntegrateResult = Result<DerivationLog, IntegrateError>;

IntegrateResult integrate(ExprId expr, ExprId var, ExprPool& pool);

}  // namespace veltrane
