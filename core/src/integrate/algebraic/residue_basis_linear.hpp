#pragma once
// Trager's criterion for residue divisors whose irrational places all lie
// over rational x-values: every residue component has a linear polynomial
// x − x₀, its places are (x₀, ±√P(x₀)) and its residues lie in ℚ(√k), k
// the squarefree kernel of P(x₀). With the distinct kernels k₁, …, kₙ in
// order of first appearance, 1, √k₁, …, √kₙ is a ℚ-basis of the field of
// all residues; the places and their coordinates go to trager_log.
//
//   squarefree_kernel  the squarefree k with q = k·r², r rational, sign
//                      included; 0 for 0. Primes up to 2²⁰ by trial
//                      division; the cofactor must then be 1, a square or a
//                      probable prime, otherwise nothing
//
// Every obstacle answers Undecided: a component of another degree or shape,
// a place on a branch point (P(x₀) = 0), a P(x₀) that is a rational square
// (kernel 1 would repeat the basis element 1), a kernel left unresolved.
#include <optional>
#include <vector>

#include "integrate/algebraic/residue_divisor.hpp"
#include "integrate/algebraic/trager_log.hpp"

namespace veltrane {

std::optional<BigInt> squarefree_kernel(const BigRat& q);
// The basis and the places' coordinates; nothing where the verdict is
// Undecided before any torsion search.
std::optional<ResidueBasis> linear_residue_basis(const QPoly& p, const std::vector<ResiduePlace>& entries,
                                                 const std::vector<AlgebraicResidue>& components);
TorsionVerdict residue_basis_linear(const QPoly& p, const std::vector<ResiduePlace>& entries,
                                    const std::vector<AlgebraicResidue>& components);

}  // namespace veltrane
