#pragma once
// The Fourier transform in the unitary, ordinary-frequency convention,
// F{f}(ξ) = ∫ f(x)·e^{−2πixξ} dx, and its inverse F⁻¹{g}(x) = F{g}(−x), by a
// fixed table of pairs (constants, Gaussians, two-sided and one-sided
// exponentials, the Lorentzian, shifted Dirac impulses, modulations) and
// linearity. π is the pool's Symbol "pi" of domain Positive.
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "transform/transform_error.hpp"

namespace veltrane {

// F{f} in xi. Empties this thread's side-condition list first and, on
// success, stores the conditions the call assumed.
Result<ExprId, TransformError> fourier_transform(ExprId f, ExprId x, ExprId xi, ExprPool& pool);

// F⁻¹{g} in x: the forward transform in xi with result variable x, then
// x ↦ −x. Its failures carry the forward transform's texts.
Result<ExprId, TransformError> inverse_fourier_transform(ExprId g, ExprId xi, ExprId x, ExprPool& pool);

}  // namespace veltrane
