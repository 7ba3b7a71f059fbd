#pragma once
// The antiderivative of a polynomial by expansion: a polynomial in the
// variable with rational coefficients is expanded into its terms c·x^k and
// integrated term by term, Σ c/(k+1)·x^(k+1). It is the driver's last route,
// for polynomials no structural route takes (a repeatedly squared sum has a
// degree past the ansatz's reach and powers of non-trivial bases that the
// rules do not expand). The expansion is measured on the integrand's DAG and
// charged to the budget before it is made.

#include <optional>

#include "base/result.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The antiderivative (no constant term), nothing when the integrand is not
// such a polynomial, or the budget's stop (as the integrators carry it).
Result<std::optional<ExprId>, IntegrateError> polynomial_antiderivative(ExprId expr, ExprId var, ExprPool& pool);

}  // namespace veltrane
