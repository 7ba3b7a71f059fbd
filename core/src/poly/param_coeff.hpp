#pragma once
// Elements of ℚ(parameters): a numerator and a denominator, each an integer
// polynomial in the parameters.
//
// Every operation returns its result in one normal form: the denominator is
// non-zero and positive at its greatest term (the entry with the largest
// key, parameter 0 most significant), numerator and denominator share no
// factor but ±1, zero is 0/1. So zero, one and equal denominators are seen
// from the structure alone. When FLINT cannot compute a gcd or an exact
// division by it, the fraction stays uncancelled (still the right value).
// A result has the parameter count of its first operand.
#include <cstddef>
#include <optional>
#include <span>

#include "poly/param_int_poly.hpp"

namespace veltrane {

struct ParamCoeff {
  ParamIntPoly num;
  ParamIntPoly den;

  bool operator==(const ParamCoeff&) const = default;
  bool is_zero() const { return num.is_zero(); }
};

// q's numerator and denominator as constants (q is canonical).
ParamCoeff param_coeff_from_rational(const BigRat& q, std::size_t n);
ParamCoeff param_coeff_one(std::size_t n);
ParamCoeff param_coeff_zero(std::size_t n);
// p / 1.
ParamCoeff param_coeff_from_poly(ParamIntPoly p);
// Both negated when den is negative at its greatest term.
ParamCoeff param_coeff_normalise_sign(ParamIntPoly num, ParamIntPoly den);
// num / den brought to normal form; den is not zero.
ParamCoeff param_coeff_from_fraction(ParamIntPoly num, ParamIntPoly den);

// The cheap cases come first: a zero operand, both denominators 1, equal
// denominators; only then gcds.
ParamCoeff param_coeff_add(const ParamCoeff& a, const ParamCoeff& b);
// Cancels crosswise before multiplying.
ParamCoeff param_coeff_mul(const ParamCoeff& a, const ParamCoeff& b);
ParamCoeff param_coeff_neg(const ParamCoeff& c);
// Nothing for zero.
std::optional<ParamCoeff> param_coeff_inverse(const ParamCoeff& c);
// Nothing when b is zero.
std::optional<ParamCoeff> param_coeff_div(const ParamCoeff& a, const ParamCoeff& b);
bool param_coeff_is_one(const ParamCoeff& c);
// Nothing when the denominator vanishes at the point.
std::optional<BigRat> param_coeff_eval_at(const ParamCoeff& c, std::span<const BigRat> point);

}  // namespace veltrane
