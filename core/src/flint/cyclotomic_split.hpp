#pragma once
// The factorisation over ℤ of a binomial a·xⁿ ± b whose coefficients, once
// the content is taken out, are n-th powers, by its cyclotomic factors.
#include <optional>

#include "flint/flint.hpp"

namespace veltrane {

// The content and factors fmpz_poly_factor gives for p, in its order, or
// nothing when p is not such a binomial of degree 4 or more (then FLINT
// factors it). The one place the order can differ from FLINT's: where FLINT
// would reduce a lattice (more than 8 modular factors, some cyclotomic
// factor reducible modulo its prime), factors of equal degree come by their
// order m, lowest first.
std::optional<FlintFactorList> binomial_cyclotomic_factor_list(const FlintPoly& p);

}  // namespace veltrane
