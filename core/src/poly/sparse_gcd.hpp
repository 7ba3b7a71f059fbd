#pragma once
// The gcd of two multivariate integer polynomials by Zippel's modular
// method: modulo a sequence of word primes, the gcd's coefficients in the
// first variable are interpolated as sparse polynomials in the others from
// a black box of univariate gcds, and the images are joined by Chinese
// remaindering.
//
// The images are scaled so that their leading coefficient in x_1 is γ, the
// gcd of the inputs' leading coefficients (each a polynomial in x_2..x_n):
// the scaled gcd γ/lc(G)·G then has integer polynomial coefficients, so it
// lifts, and the gcd follows from it as its primitive part in x_1 times the
// gcd of the inputs' contents in x_1. Primes at which a leading coefficient
// vanishes (or at whose anchor it does) are skipped; when the degree in x_1
// of an image differs from the others', the images of the larger degree are
// dropped. The result is checked by exact division of both inputs and
// recomputed with other seeds when the check fails; it is never a
// non-divisor.
//
// The primes start at 2^20 (and above 2T' + 2 and D' + 2 for the bounds T',
// D' of the scaled gcd), so that points at which the black box has no valid
// value stay rare.
//
// The result is the gcd with its integer content removed and the
// coefficient of its greatest term positive. A zero input gives the other
// input unchanged.

#include <cstdint>

#include "base/result.hpp"
#include "poly/fp_poly.hpp"
#include "poly/modular.hpp"
#include "poly/multipoly.hpp"
#include "poly/poly_errors.hpp"

namespace veltrane {

// The recomputations with seeds seed + 1, seed + 2, … after a failed check.
inline constexpr int kSparseGcdAttempts = 3;

// T bounds the number of terms of each coefficient (in x_2..x_n) of the gcd
// as a polynomial in x_1, D its degree in each of x_2..x_n. Interpolation
// failures after the last attempt are Interpolation (E-INTERP-011).
Result<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, std::uint64_t T, std::uint32_t D,
                                             std::uint64_t seed);

// f as a polynomial in x_1 with x_2, x_3, … set to values (reduced modulo
// f's modulus; positions past the list count as 0); at least one
// coefficient.
FpPoly eval_in_first_variable(const MultiPolyFp& f, const std::vector<std::uint64_t>& values);

}  // namespace veltrane
