#pragma once
// The Risch differential equation D(v) + f·v = g for v in ℚ(x)(α), an
// AlgField with defining polynomial q of degree n.
//
// A quick search tries the exact ansatz over the denominators 1, L, L², L³
// (L the lcm of the denominators of D(αⁱ), f and g) and degrees 0 … B; a
// candidate it finds is checked, so it is sound over any q. The solutions of
// degree N are among those of degree N + 1, so after the first degrees one
// trial at B tells whether the others of that denominator can succeed. When it finds
// nothing, the complete method writes the equation as v′ + M·v = G over
// ℚ(x), bounds the denominator (poles of G, and the simple poles of M at
// which a positive integer is an eigenvalue of the residue matrix) and the
// degree at infinity (shearing, or the weighted bound of a pure radical),
// and runs one ansatz: an inconsistent system proves that no v exists. It
// runs only when the caller has proved q irreducible and n ≤ 8.
//
// Result: a checked v, nothing (the proof), or an AlgRdeError (a cap, no
// complete bound, an unproved q, a failed check, a budget stop).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "integrate/risch/alg_field.hpp"
#include "integrate/risch/rde_error.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

using AlgRdeResult = Result<std::optional<AlgElem>, AlgRdeError>;
using RatFnMatrix = std::vector<std::vector<RatFn>>;  // M[j][i]
using QPolyMatrix = std::vector<std::vector<QPoly>>;

AlgRdeResult solve_alg_rde(const AlgField& field, const AlgElem& f, const AlgElem& g, bool irreducibility_unproved);
AlgRdeResult solve_alg_rde_reduced(const AlgField& field, const RatFn& f, const AlgElem& g,
                                   bool irreducibility_unproved);
AlgRdeResult solve_alg_rde_complete(const AlgField& field, const AlgElem& f, const AlgElem& g, std::size_t n,
                                    bool irreducibility_unproved);

// e + 2, e the largest numerator or denominator degree among the
// coefficients of f, g and D(α⁰) … D(αⁿ⁻¹).
std::uint64_t alg_rde_height(const AlgField& field, const AlgElem& f, const AlgElem& g, std::size_t n);
// The monic denominator bound of every solution of v′ + M·v = G.
Result<QPoly, AlgRdeError> alg_rde_denominator_bound(const RatFnMatrix& m, const std::vector<RatFn>& g, std::size_t n);
// A bound b on deg num − deg den of every component of every solution.
Result<std::int64_t, AlgRdeError> alg_rde_degree_bound(const AlgField& field, const AlgElem& f, const AlgElem& g,
                                                       const RatFnMatrix& m, const std::vector<RatFn>& gv,
                                                       std::size_t n);

BigRat rational_det(const std::vector<std::vector<BigRat>>& a, std::size_t n);
QPoly det_by_interpolation(const QPolyMatrix& a, std::size_t n);
BigRat qpoly_eval(const QPoly& p, const BigRat& t);
std::vector<std::vector<BigRat>> poly_matrix_eval(const QPolyMatrix& a, const BigRat& t);
// max over j in [lo, hi] (j below c's length, cⱼ ≠ 0) of r·δ(cⱼ) + j·s.
std::optional<std::int64_t> weighted_degree_at_infinity(const std::vector<RatFn>& c, std::size_t lo, std::size_t hi,
                                                        std::int64_t r, std::int64_t s);

}  // namespace veltrane
