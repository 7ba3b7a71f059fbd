#pragma once
// The places of the radical curve yⁿ = P(x) at which a differential h·dx,
// h = Σ hⱼ(x)·yʲ, has a nonzero residue: over the rational x-values that
// are roots of P or of a denominator of h, and over x = ∞. Residues come
// from Puiseux expansions of y at each point; of every run of e conjugate
// branches of ramification e one branch stands for the place. At the
// totally ramified places, over a simple root of P (for h with at most n
// coefficients) and over ∞ on y² = P of odd degree, only h₀ has a residue,
// which is read from h₀'s own series: those places need no branch of y,
// whose coefficients are irrational in general. Also the
// exact helpers those enumerations use: the rational roots of a polynomial
// and the expansions of polynomials and rational functions at infinity.
//
// Places that cannot be reached (over irrational x-values, or without a
// branch from the Puiseux routine) are simply absent: callers that need the
// whole divisor certify it by the residue theorem.
#include <cstdint>
#include <vector>

#include "integrate/algebraic/local_series.hpp"
#include "poly/puiseux.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// One place with the residue there. A place is identified by (kind, x,
// branch); y and residue are data.
struct ResiduePlace {
  BigRat y;        // finite: the constant term of the branch of y (0 when it vanishes); 0 over ∞
  BigRat x;        // finite: the x-coordinate; 0 over ∞
  BigRat residue;  // never zero
  // The position of the branch in the Puiseux routine's list for this
  // x-value (over ∞ on y² = P of even degree: 0 for the sign +, 1 for −).
  std::uint64_t branch = 0;
  std::uint64_t ramification = 1;
  std::uint8_t kind = 0;  // 0 finite, 1 at infinity

  bool at_infinity() const { return kind == 1; }
  bool operator==(const ResiduePlace&) const = default;
};

// The places over rational roots of P and of the denominators of h, by
// increasing x, then branch order. Empty when n ≤ 1.
std::vector<ResiduePlace> finite_residue_places(std::uint32_t n, const QPoly& p, const std::vector<RatFn>& h);
// The places over x = ∞.
std::vector<ResiduePlace> infinite_residue_places(std::uint32_t n, const QPoly& p, const std::vector<RatFn>& h);
// The branches at x = ∞ in u = 1/x, v = 1/y: v as a series in u. Empty for
// P = 0.
std::vector<CurveBranch> puiseux_at_infinity(std::uint32_t n, const QPoly& p, std::uint32_t precision);
// The distinct rational roots, in the order of rational_roots_of_coeffs
// (poly/puiseux), which this is: 0 first when it is one, then by the
// candidate order of the rational-root theorem; from the linear factors of
// the integer factorisation, never from trial division.
std::vector<BigRat> qpoly_rational_roots(const QPoly& p);
// p(x) with x = s^(−e): the coefficient of xʲ at the exponent −e·j, kept
// below precision.
LocalSeries poly_series_at_infinity(const QPoly& p, std::uint64_t e, std::int64_t precision);
// N/D with x = s^(−e), below precision; empty when D has no reciprocal.
LocalSeries series_at_infinity(const RatFn& r, std::uint64_t e, std::int64_t precision);

}  // namespace veltrane
