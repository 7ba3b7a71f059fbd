#pragma once
// A quadratic extension L = K(η), η² = α, of a number field K = ℚ(θ) =
// ℚ[θ]/(m) rewritten as a simple extension ℚ(γ): the minimal polynomial of
// a primitive element γ = c·θ + η (c = 0, 1, …, 8, the first whose powers
// 1, γ, …, γ^(2d−1) are linearly independent over ℚ), and θ and η as
// polynomials in γ. Everything is exact over ℚ and pure.
//
//   solve_square_system  the unique x with Σ xᵢ·columnᵢ = rhs, or nothing
//                        for dependent columns (the reduced echelon form
//                        of the augmented matrix, through FLINT)
//
// Elements a + b·η are TowerElement {A = a, B = b} and their coordinates in
// the basis 1, θ, …, θ^(d−1), η, θη, …, θ^(d−1)η come from
// tower_dense_coordinates (algebraic/curve_list_helpers); reductions modulo
// m use qpoly_rem (poly/partial_fractions). Nothing here
// checks that m is irreducible or that α is no square: a reducible algebra
// of dimension 2d may still give a (then reducible) minimal polynomial,
// which the callers' own checks reject.
#include <cstddef>
#include <optional>
#include <vector>

#include "poly/qpoly.hpp"

namespace veltrane {

struct TowerPrimitive {
  QPoly minimal;  // monic, degree 2d
  QPoly theta;    // θ = theta(γ), degree below 2d
  QPoly eta;      // η = eta(γ), degree below 2d
  bool operator==(const TowerPrimitive&) const = default;
};

// Nothing when m is zero or of degree below 2, when no candidate c in
// 0 … 8 generates, or when θ or η is not a combination of the powers of γ.
std::optional<TowerPrimitive> alg_tower(const QPoly& m, const QPoly& alpha);
// columns: n vectors of n rationals. Nothing for dependent columns and for
// shapes other than n × n with a right-hand side of n entries.
std::optional<std::vector<BigRat>> solve_square_system(const std::vector<std::vector<BigRat>>& columns,
                                                       const std::vector<BigRat>& rhs, std::size_t n);

}  // namespace veltrane
