#pragma once
// The unilateral Z transform Z{a}(z) = ∑_{n ≥ 0} a[n]·z^{−n} and its inverse
// for rational functions whose partial fractions fall in a small pole
// table. Forward: constants, n, n², bⁿ, sin(ωn), cos(ωn), linearity, the
// scaling theorem (bⁿ·g[n] ↦ G(z/b)) and the differentiation theorem
// (n^k·g[n] ↦ (−z·d/dz)^k G). Backward: the sine and cosine images are
// recognised whole, everything else goes through partial fractions of
// X(z)/z. Sequences that would need a discrete impulse δ[n] or a delay are
// refused with an explanation.
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "transform/transform_error.hpp"

namespace veltrane {

// Z{a} in z. Neither reads nor writes this thread's side-condition list.
Result<ExprId, TransformError> z_transform(ExprId a, ExprId n, ExprId z, ExprPool& pool);

// Z⁻¹{X} in n. Empties this thread's side-condition list first and, on
// success, stores the conditions the call assumed.
Result<ExprId, TransformError> inverse_z_transform(ExprId big_x, ExprId z, ExprId n, ExprPool& pool);

}  // namespace veltrane
