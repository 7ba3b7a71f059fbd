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
#include <span>
#include <utility>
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
// Parameter i (1 at position i of n); the constant 1 when i >= n.
ParamIntPoly monomial_var(std::size_t i, std::size_t n);
// One term, the all-zero vector: a non-zero constant.
bool int_poly_is_constant(const ParamIntPoly& p);
// Exactly the constant +1.
bool int_poly_is_one(const ParamIntPoly& p);
// Sum and product; the result has a's parameter count. A constant factor
// scales the other operand instead of running the double loop.
ParamIntPoly int_poly_add(const ParamIntPoly& a, const ParamIntPoly& b);
ParamIntPoly int_poly_neg(const ParamIntPoly& a);
ParamIntPoly int_poly_mul(const ParamIntPoly& a, const ParamIntPoly& b);
// The exact value at the point; parameters the point leaves out count as 0.
BigRat int_poly_eval(const ParamIntPoly& p, std::span<const BigRat> point);
// Terms in ascending key order, compared by vector and then coefficient;
// a proper prefix comes first, equal sequences by parameter count.
bool int_poly_term_less(const ParamIntPoly& a, const ParamIntPoly& b);

// The FLINT polynomial of p in ctx (ctx has p.n variables).
FlintMPoly int_poly_to_flint(const ParamIntPoly& p, const FlintMPolyCtx& ctx);
// The FLINT context of n parameters, one per count and thread.
FlintMPolyCtx param_flint_ctx(std::size_t n);
// f back as a polynomial in n parameters; nothing when an exponent passes
// 2^32 - 1.
std::optional<ParamIntPoly> int_poly_from_flint(const FlintMPoly& f, std::size_t n);

// The normalised gcd of a and b (content 1 unless constant, greatest term
// positive); the constant 1 when FLINT fails.
ParamIntPoly param_coeff_cancel(const ParamIntPoly& a, const ParamIntPoly& b);
// a / b when b divides a exactly; nothing otherwise and for a zero b.
std::optional<ParamIntPoly> param_coeff_exact_div(const ParamIntPoly& a, const ParamIntPoly& b);
// (x / g, y / g) for g the gcd of x and y; copies when g is 1, when either
// is the constant 1, or when a division fails.
std::pair<ParamIntPoly, ParamIntPoly> int_poly_cross_cancel(const ParamIntPoly& x, const ParamIntPoly& y);
// The distinct non-constant irreducible factors of p, each primitive with a
// positive greatest term, in FLINT's order; empty for zero and constants.
std::vector<ParamIntPoly> param_poly_factor_split(const ParamIntPoly& p);

}  // namespace veltrane
