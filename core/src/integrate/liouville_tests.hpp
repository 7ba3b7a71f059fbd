#pragma once
// The two structural findings by which the integration driver reports that
// an integrand has no elementary antiderivative (Liouville's theorem):
//
//   li_not_elementary        log(a·x + b)^(-n), n ≥ 1: the logarithmic
//                            integral li
//   liouville_product_test   one exp/sin/cos/sinh/cosh of a linear argument
//                            over a polynomial (Ei, Si, Ci, Shi, Chi), or the
//                            reciprocal logarithm over a polynomial that is
//                            not a constant multiple of its argument
//
// Both are asked of the simplified integrand. A finding is made only when it
// is proven: every slope must be a non-zero number or of a sign the
// assumptions fix, and every polynomial denominator must have a degree of at
// least 1 that does not depend on a parameter. Anything less is no finding,
// and the driver goes on with its later routes.

#include <optional>
#include <string>
#include <utility>

#include "kernel/pool.hpp"

namespace veltrane {

// The slope of a linear argument is proven non-zero: its simplified form is
// a non-zero number, or the assumptions give it a strict sign.
bool slope_proven_nonzero(ExprId slope, ExprPool& pool);

// The message "1/{L} is the logarithmic integral li, which is not elementary
// (Liouville's theorem)" and the logarithm's argument, for e = Pow(L, n) with
// n a negative 64-bit Integer and L = log(a) with a linear in var.
std::optional<std::pair<std::string, ExprId>> li_not_elementary(ExprId e, ExprId var, ExprPool& pool);

// The finding of the product test on a Mul (none for any other node).
std::optional<std::string> liouville_product_test(ExprId e, ExprId var, ExprPool& pool);

}  // namespace veltrane
