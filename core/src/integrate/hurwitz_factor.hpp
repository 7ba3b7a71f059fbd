#pragma once
// The general case of the residue route: ∫_ℝ E/D for an even denominator
// D(x) = P(x²) of degree 2m, m ≥ 3, positive on the real line, and an even
// numerator of degree at most 2m − 2.
//
// With s = −i·x, D(i·s) normalised to leading coefficient (−1)^m factors as
// H(s)·H(−s) where H, of degree m, has every root in the open left
// half-plane; H is assembled from the irreducible factors over ℚ, each
// classified by its Routh array. Then E(i·s)/D(i·s) = B(s)/H(s) + B(−s)/H(−s)
// with deg B < m is a square linear system over ℚ, and the integral is
// π · 2·b_{m−1}. An irreducible factor with roots in both half-planes would
// need an algebraic extension: the route declines.

#include <cstdint>
#include <vector>

#include "integrate/residue_route.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

ResidueValue residue_spectral(const QPoly& E, const QPoly& D, std::int64_t m, ExprId var, ExprPool& pool);

// 1 when every root of f lies in the open left half-plane, 0 when not, 2 when
// the Routh array meets a zero pivot (undecided). The zero polynomial is 2, a
// non-zero constant 1.
std::uint8_t hurwitz_class(const QPoly& f);
// p(i·s) for an even p: Σ (−1)^k c_{2k} s^{2k}; odd coefficients dropped.
QPoly rotate_poly(const QPoly& p);
// Row j of the partial-fraction system: the coefficient of s^{2j} in each
// column (0 beyond its length).
std::vector<BigRat> spectral_row(const std::vector<QPoly>& columns, std::int64_t j);

}  // namespace veltrane
