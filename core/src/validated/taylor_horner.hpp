#pragma once
// Taylor models of polynomial sums by Horner's scheme.
//
// A sum whose every argument is a monomial in the box variables (a product
// of integers, rationals, box variables and their positive integer powers)
// is modelled one variable after another: the monomials grouped by the
// exponent of the first variable, highest first, each group's cofactor
// modelled the same way in the later variables, and
//   acc = (…(P_k·x + P_(k−1))·x + …)·x + P_0,
// every step a model product or sum. That takes far fewer ball products than
// multiplying out each monomial, and since every step is model arithmetic
// the result encloses the polynomial as the term-by-term walk does.

#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "validated/taylor_expr.hpp"
#include "validated/taylor_model.hpp"

namespace veltrane {

// The Horner model of the sum of args over ctx's box, or nothing when some
// argument is not a monomial in the box variables (or args is empty).
std::optional<TaylorModel> taylor_polynomial_model(const TaylorContext& ctx, const std::vector<ExprId>& args);

}  // namespace veltrane
