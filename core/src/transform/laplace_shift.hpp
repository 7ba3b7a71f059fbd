#pragma once
// The unilateral shift test shared by the forward and inverse Laplace
// transforms (laplace.cpp).
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "transform/side_conditions.hpp"
#include "transform/transform_error.hpp"

namespace veltrane {

// A Heaviside or Dirac shift (or a delay) σ must be ≥ 0: a negative number
// or a provably negative σ is refused (LaplaceNoRule), anything else not
// proven is recorded as σ ∈ NonNegative.
Status<TransformError> check_unilateral_shift(ExprId sigma, SideConditionRecorder& rec, ExprPool& pool);

}  // namespace veltrane
