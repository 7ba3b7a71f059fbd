#pragma once
// Trager's ℚ-basis criterion for the logarithmic part of ∫ B·√P dx on
// y² = P(x). The residues of the places of the residue divisor are given
// as coordinate vectors in one ℚ-basis of a number field holding them all
// (basis element 0 is 1). An elementary logarithmic part exists only if,
// for every coordinate, the divisor carrying that coordinate of each
// residue as the multiplicity of its place is torsion in the Jacobian.
// Only a maximal independent set of coordinates (the pivot columns of the
// coordinate matrix) needs asking: the other divisors are ℚ-combinations.
//
// Each pivot column's divisor is scaled to integral multiplicities by the
// common denominator of that column and handed to the Jacobian torsion
// search; the first answer other than Torsion is returned at once. The
// Torsion order is the lcm of the orders found (0 when it passes 64 bits;
// no caller reads it). Lists of unequal length or no place at all answer
// Undecided. Pure; nothing here raises.
#include <cstdint>
#include <functional>
#include <vector>

#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/primitive_divisor.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// The places of a residue divisor written in one ℚ-basis, as the residue
// bases build them for trager_log: a vector for every rational place (its
// residue, then zeros), the conjugate point families with theirs, and the
// number of basis elements.
struct ResidueBasis {
  std::vector<std::vector<BigRat>> entry_coordinates;
  std::vector<ConjugatePoints> points;
  std::vector<std::vector<BigRat>> point_coordinates;
  std::uint64_t dim = 0;
};

// The torsion question for one divisor: (P, places with integral residues,
// families with their multiplicities).
using TorsionSearch =
    std::function<TorsionVerdict(const QPoly&, const std::vector<ResiduePlace>&, const std::vector<ConjugatePoints>&)>;

TorsionVerdict trager_log(const QPoly& p, const std::vector<ResiduePlace>& entries,
                          const std::vector<std::vector<BigRat>>& entry_coordinates,
                          const std::vector<ConjugatePoints>& components,
                          const std::vector<std::vector<BigRat>>& component_coordinates, std::uint64_t dim);
// The same for the places and coordinates of a residue basis.
TorsionVerdict trager_log(const QPoly& p, const std::vector<ResiduePlace>& entries, const ResidueBasis& basis);
// The same with the torsion search given; trager_log asks
// jacobian_torsion_order with exponent 2.
TorsionVerdict trager_log_with(const QPoly& p, const std::vector<ResiduePlace>& entries,
                               const std::vector<std::vector<BigRat>>& entry_coordinates,
                               const std::vector<ConjugatePoints>& components,
                               const std::vector<std::vector<BigRat>>& component_coordinates, std::uint64_t dim,
                               const TorsionSearch& search);

}  // namespace veltrane
