#pragma once
// The residue divisor of (A + B·y)·dx on y² = P(x), P squarefree: the
// residues at the rational places and over ∞, and grouped by irreducible
// factor those over irrational poles. It is returned only when the residue
// theorem certifies that no place was missed: the exact sum of all residues
// found (the places, plus twice the trace of the rational part of every
// group) is zero. Nothing is rounded.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/residues.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// The residues at the places over the roots z of one irreducible factor of
// the denominator: at (z, ±√P(z)) they are rational_part(z) ±
// radical_part(z)·√P(z). The parts are elements of ℚ[z]/(factor).
struct AlgebraicResidue {
  QPoly factor;  // monic, irreducible over ℚ, coprime to P
  QPoly rational_part;
  QPoly radical_part;
  std::uint64_t degree = 0;

  bool operator==(const AlgebraicResidue&) const = default;
};

struct ResidueDivisor {
  std::vector<ResiduePlace> places;  // finite places by x, then those at infinity
  std::vector<AlgebraicResidue> algebraic;
};

// At an unramified place over ∞ the residue of A·dx is r1 and that of
// B·y·dx is ±√lc·r2; for odd degree the single place is ramified and r1 is
// the residue of A·dx there (r2 = 0).
struct InfinityResidueData {
  BigRat r1;
  BigRat r2;
  BigRat lc;
  bool odd_degree = false;
};

// Nothing when n ≠ 2, P is constant or not squarefree, f has a nonzero
// coefficient beyond y¹, A has a pole at a root of P, a pole at a
// non-rational place comes with a non-squarefree denominator, a nonzero r2
// meets an lc that is no rational square, or the residues do not sum to 0.
std::optional<ResidueDivisor> residue_divisor(std::uint32_t n, const QPoly& p, const std::vector<RatFn>& f);
std::optional<InfinityResidueData> infinity_residue_data(const QPoly& p, const std::vector<RatFn>& f);
// Empty unless n = 2 and the common denominator of A and B is squarefree
// and not constant; factors sharing a root with P, rational places and
// factors where the derivative of the denominator has no inverse are left
// out.
std::vector<AlgebraicResidue> algebraic_residues(std::uint32_t n, const QPoly& p, const std::vector<RatFn>& f);
// The monic irreducible factors of d without multiplicities, each with its
// degree, x (when d(0) = 0) last.
std::vector<std::pair<QPoly, std::uint64_t>> qpoly_factors_with_degrees(const QPoly& d);

}  // namespace veltrane
