#pragma once
// Sums to infinity with a known closed form: the even zeta values
// Σ_{k≥1} c·k^(−p) = c·ζ(p) for even p from 2 to 60, ζ(p) = c_p·π^p with
// c_p = (−1)^(p/2+1)·B_p·2^p / (2·p!) from the Bernoulli numbers.

#include <optional>

#include "kernel/pool.hpp"

namespace veltrane {

// The closed form (unsimplified: the coefficient times c_p times π^p), or
// none when lo is not 1, hi is not ∞ or the summand is not c·k^(−p) with p
// even and 2 ≤ p ≤ 60, as stored or after simplification (so that
// 1·(k^2)^(−1) is read as k^(−2)).
std::optional<ExprId> sum_special(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool);

}  // namespace veltrane
