#pragma once
// The Weierstrass substitution t = tan(x/2) for integrands that divide by a
// sum holding sin, cos or tan of the variable:
//
//   sin x = 2t/(1+t²),  cos x = (1−t²)/(1+t²),  tan x = 2t/(1−t²),
//   dx = 2/(1+t²) dt
//
// The rational integrand in t is integrated through the driver with the
// rootsum policy at 2 (no sums over roots in t), and the antiderivative is
// taken back to x. Only sin, cos and tan of the variable itself are
// rewritten; any other occurrence of the variable refuses the substitution.

#include <optional>

#include "base/result.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// sin, cos or tan of var itself, anywhere inside e.
bool contains_trig_of_var(ExprId e, ExprId var, const ExprPool& pool);
// A negative Integer power of a sum that contains sin, cos or tan of var.
bool has_reciprocal_trig_sum(ExprId e, ExprId var, const ExprPool& pool);
// e with sin, cos and tan of var replaced by their expressions in t; none
// when var occurs otherwise (or in an exponent).
std::optional<ExprId> weierstrass_rewrite(ExprId e, ExprId var, ExprId t, ExprPool& pool);

// The rule: an antiderivative in x (simplified, not yet checked against
// expr), none when the substitution does not apply or the integral in t
// fails, or the budget text of a stop inside that integral.
Result<std::optional<ExprId>, IntegrateError> weierstrass_integrate(ExprId expr, ExprId var, ExprPool& pool);

}  // namespace veltrane
