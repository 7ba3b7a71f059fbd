#pragma once
// Integer polynomials in the parameters of a parametric Gröbner system: the
// numerators and denominators of their ℚ(parameters) coefficients.
//
// Unlike MultiPoly, every exponent vector has exactly n entries (no
// trimming; the constant term is the all-zero vector), and there is no
// variable list: positions are the parameters 0 .. n - 1.
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "poly/multipoly.hpp"

namespace veltrane {

struct ParamIntPoly {
  std::map<ExpVec, BigInt> terms;  // non-zero coefficients, vectors of n entries
  std::size_t n = 0;

  bool operator==(const ParamIntPoly&) const = default;
  bool is_zero() const { return terms.empty(); }
};

// The non-negative gcd of the coefficients (0 for zero).
BigInt int_poly_content(const ParamIntPoly& p);
// Divided by the content and made positive at the greatest vector; zero
// stays zero.
ParamIntPoly int_poly_primitive_part(const ParamIntPoly& p);
// c at the all-zero vector of length n (no term for 0).
ParamIntPoly int_poly_constant(const BigInt& c, std::size_t n);

// The FLINT polynomial of p in ctx (ctx has p.n variables).
FlintMPoly int_poly_to_flint(const ParamIntPoly& p, const FlintMPolyCtx& ctx);

// The normalised gcd of a and b (content 1 unless constant, greatest term
// positive); the constant 1 when FLINT fails.
ParamIntPoly param_coeff_cancel(const ParamIntPoly& a, const ParamIntPoly& b);
// a / b when b divides a exactly; nothing otherwise and for a zero b.
std::optional<ParamIntPoly> param_coeff_exact_div(const ParamIntPoly& a, const ParamIntPoly& b);
// The distinct non-constant irreducible factors of p, each primitive with a
// positive greatest term, in FLINT's order; empty for zero and constants.
std::vector<ParamIntPoly> param_poly_factor_split(const ParamIntPoly& p);

}  // namespace veltrane
