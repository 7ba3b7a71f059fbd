#pragma once
// The single-square-root route: an integrand rational in x and in one
// square root g = sqrt(P) is split as A(x) + B(x)·g; the genus-one answers
// are tried first, then A goes to the rule engine and B·g to the
// radicand-degree dispatch, and the two antiderivatives are added. The
// route never declines: when it cannot help it answers NotImplemented.

#include "integrate/integrate_driver.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

IntegrateResult integrate_sqrt_generator(ExprId expr, ExprId var, ExprPool& pool);

}  // namespace veltrane
