#pragma once
// The unilateral Laplace transform L{f}(s) = ∫₀^∞ f(t)·e^{−st} dt and its
// inverse, by a fixed table of rules: linearity, powers of t, exp, sin, cos,
// sinh, cosh, heaviside and diracdelta of affine arguments, and the
// frequency-shift, time-shift and tᵏ theorems forward; partial fractions and
// a table of linear and quadratic poles (with delays e^{−as}) backward.
// Nothing is integrated. Hypotheses on symbolic parameters are recorded as
// side conditions (side_conditions.hpp).
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "transform/transform_error.hpp"

namespace veltrane {

// L{f} in s. Equal variables are refused before this thread's side-condition
// list is touched; otherwise the list is emptied and, on success, holds the
// conditions the call assumed.
Result<ExprId, TransformError> laplace_transform(ExprId f, ExprId t, ExprId s, ExprPool& pool);

// L⁻¹{F} in t. Empties this thread's side-condition list first and, on
// success, stores the conditions the call assumed.
Result<ExprId, TransformError> inverse_laplace_transform(ExprId big_f, ExprId s, ExprId t, ExprPool& pool);

}  // namespace veltrane
