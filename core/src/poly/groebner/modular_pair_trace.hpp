#pragma once
// A rehearsal of the parametric pair loop over a prime field. The
// parameters are fixed at a point modulo a 61-bit prime and the loop takes
// the same pairs in the same order as the exact run over ℚ(parameters):
// the pair machinery reads only leading monomials and total degrees, and
// at a point off the degeneracy locus these are the generic ones. The
// rehearsal tells which pairs reduce to zero, so that the exact run can
// leave them out. It is a prediction, not a proof: the exact run compares
// every remainder it does compute with the rehearsal and verifies its
// final basis, and runs in full when anything disagrees.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/param_gbpoly.hpp"

namespace veltrane {

// One pair the rehearsal took: whether its remainder is zero and, when it
// is not, the remainder's leading monomial and total degree.
struct PairTraceStep {
  std::size_t i = 0;
  std::size_t j = 0;
  bool zero = true;
  ExpVector lm;
  std::uint32_t degree = 0;
};

// The pairs in the order the loop takes them, starting from the monic
// non-zero inputs. Nothing when a coefficient has a pole at the point, when
// a leading monomial or degree of an input changes there, or when the
// budget's poll asks to stop.
std::optional<std::vector<PairTraceStep>> modular_pair_trace(std::span<const ParametricGbPoly> monic,
                                                             MonomialOrder order);

}  // namespace veltrane
