#pragma once
// Hermite reduction on the radical curve yⁿ = P(x): for f ∈ ℚ(x)[y]/(yⁿ − P)
// (coefficients in y), g and h with f = D(g) + h and every y-coefficient of
// h with a squarefree denominator. The reduction runs per component of f in
// the integral basis yⁱ/dᵢ, on which D is diagonal:
// D(yⁱ/dᵢ) = eᵢ·yⁱ/dᵢ, eᵢ = (i/n)·P′/P − dᵢ′/dᵢ. Every result is checked by
// recomputing D(g) + h exactly; nothing is returned otherwise.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace veltrane {

// (g, h), n coefficients each; nothing for n < 2, no integral basis, a
// missing inverse, a remainder that is not squarefree, or a failed check
// (a nonzero coefficient of yⁿ or beyond in f fails it).
std::optional<std::pair<std::vector<RatFn>, std::vector<RatFn>>> hermite_curve(std::uint32_t n, const QPoly& p,
                                                                               const std::vector<RatFn>& f);

}  // namespace veltrane
