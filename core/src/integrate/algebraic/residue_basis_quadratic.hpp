#pragma once
// Trager's criterion for a residue divisor with one residue component over
// an irreducible quadratic m = a·x² + b·x + c = a·((x − s)² − D). Its four
// places lie over x₀ = s + θ and x̄₀ = s − θ, θ = √D, at y = ±η and ±η̄
// with η² = α = P(x₀) and η̄² = ᾱ = P(x̄₀); their residues lie in
// ℚ(θ, η, η̄). When ℚ(θ, η) already holds η̄ (it is then Galois of degree 4)
// the field is written ℚ(γ) by alg_tower and the places are the images of
// γ under its four automorphisms; otherwise the Galois closure
// ℚ(θ, η, √N), N = αᾱ, of degree 8 is built by a second tower, with
// η̄ = √N/η. The power basis of γ is the ℚ-basis handed to trager_log.
//
//   quadratic_sqrt  (x, y) with (x + y·√d)² = a + b·√d, x and y rational
//   poly_eval_mod   f(z) modulo M by Horner's rule, reduced at every step
//
// Every other shape of the divisor and every failed construction answers
// Undecided, and so does a tower that is no field (its minimal polynomial
// reducible, as when P(x₀) is a square in ℚ(x₀)). Pure; nothing here
// raises.
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/residue_divisor.hpp"
#include "integrate/algebraic/trager_log.hpp"

namespace veltrane {

std::optional<std::pair<BigRat, BigRat>> quadratic_sqrt(const BigRat& a, const BigRat& b, const BigRat& d);
QPoly poly_eval_mod(const QPoly& f, const QPoly& z, const QPoly& m);
// The basis and the places' coordinates (dim 4 or 8); nothing where the
// verdict is Undecided before any torsion search.
std::optional<ResidueBasis> quadratic_residue_basis(const QPoly& p, const std::vector<ResiduePlace>& places,
                                                    const std::vector<AlgebraicResidue>& components);
TorsionVerdict residue_basis_quadratic(const QPoly& p, const std::vector<ResiduePlace>& places,
                                       const std::vector<AlgebraicResidue>& components);

}  // namespace veltrane
