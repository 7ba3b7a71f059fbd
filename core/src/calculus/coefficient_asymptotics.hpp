#pragma once
// The growth of the coefficients [z^n] f(z) of a rational generating function
// by singularity analysis of its dominant pole.

#include "base/result.hpp"
#include "calculus/asymptotic_common.hpp"
#include "calculus/calculus_errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The single term C·n^(m−1)·ρ^(−n) of the unique real pole ρ of smallest
// modulus and order m (1 ≤ m ≤ 8), C fitted from the exact series and the
// term checked against the exact coefficients a_24 … a_48.
Result<AsymptoticReport, AsymptoticError> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n, ExprPool& pool);

}  // namespace veltrane
