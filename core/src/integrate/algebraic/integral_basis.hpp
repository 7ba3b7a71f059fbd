#pragma once
// An integral basis of the radical curve yⁿ = P(x) over ℚ[x]: the elements
// wᵢ = yⁱ/dᵢ with dᵢ = ∏ Fₘ^⌊i·m/n⌋ over the factors Fₘ of P of
// multiplicity m. Each element is certified integral (the elementary
// symmetric functions of its conjugates are polynomials) before it is
// returned; a failure returns nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/risch/alg_field.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// Coefficients of y⁰ … yⁱ, the last 1/dᵢ, the others zero.
using CurveElement = std::vector<RatFn>;

// w₀ … wₙ₋₁, or nothing for n ≤ 1 or an element that fails the test.
std::optional<std::vector<CurveElement>> integral_basis(std::uint32_t n, const QPoly& p);
// Whether w (coefficients in y) is integral over ℚ[x] in ℚ(x)[y]/(q), q
// given by its coefficients in y.
bool is_integral_element(const std::vector<QPoly>& q, const CurveElement& w);
// The trace of multiplication by v on 1, α, …, α^(b−1).
RatFn alg_field_trace(const AlgField& field, const AlgElem& v);
// Entry k is the product of the factors of P of multiplicity k + 1 (the
// first carries lc(P), later ones are monic, missing multiplicities are 1);
// empty for zero and constants.
std::vector<QPoly> qpoly_squarefree_by_multiplicity(const QPoly& p);

}  // namespace veltrane
