#pragma once
// The order of the class of a residue divisor D = Σ residueᵢ·(placeᵢ) in the
// Jacobian of yⁿ = P(x), for places with rational coordinates and residues.
// Genus zero needs nothing; genus one (y² = P, deg P = 3 or 4) is decided
// exactly by mapping the places to a Weierstrass curve, summing with the
// group law and trying the multiples 1 … 12; higher genus goes to the
// Jacobian torsion search. The order found is that of the primitive
// divisor (L/G)·D, L the common denominator of the residues and G the gcd
// of the scaled residues: callers rebuilding a function scale their own
// multiplicities.
//
//   radical_curve_genus  (n − 1)(d − 1) + 1 − gcd(n, d) halved, for P
//                        squarefree of degree d ≥ 1; none otherwise
//   small_rational_point a point (x, y > 0) of y² = P for a quartic P with
//                        x = p/q, q = 1 … 4, p = −8 … 8 in this order
//   scale_residues       L, the scaled residues and their gcd G
//   genus_one_model      the Weierstrass model the places are mapped to
//                        (none when the places cannot be mapped); its pool
//                        fields are left empty for the caller to set
//
// Every refusal is the verdict Undecided; nothing here raises.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/residues.hpp"
#include "integrate/algebraic/weierstrass_model.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// Torsion with its order (1 for a principal divisor), a proof of infinite
// order, or no decision.
struct TorsionVerdict {
  enum class Kind : std::uint8_t { Torsion = 0, NonTorsion = 1, Undecided = 2 };
  Kind kind = Kind::Undecided;
  std::uint64_t order = 0;  // Torsion only

  static TorsionVerdict torsion(std::uint64_t n) { return {Kind::Torsion, n}; }
  static TorsionVerdict non_torsion() { return {Kind::NonTorsion, 0}; }
  static TorsionVerdict undecided() { return {Kind::Undecided, 0}; }
  bool operator==(const TorsionVerdict&) const = default;
};

// The residues over their common denominator: L, the numerators aᵢ of
// residueᵢ·L in place order, and their gcd G (0 without places).
struct ScaledResidues {
  BigInt l;
  BigInt g;
  std::vector<BigInt> a;
};
ScaledResidues scale_residues(const std::vector<ResiduePlace>& places);

std::optional<std::uint64_t> radical_curve_genus(std::uint64_t n, const QPoly& p);
std::optional<std::pair<BigRat, BigRat>> small_rational_point(const QPoly& p);
std::optional<WeierstrassModel> genus_one_model(const QPoly& p, const std::vector<ResiduePlace>& places);
TorsionVerdict find_order(std::uint64_t n, const QPoly& p, const std::vector<ResiduePlace>& places);

}  // namespace veltrane
