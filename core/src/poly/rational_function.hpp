#pragma once
// Quotients of two multivariate integer polynomials in a reduced normal
// form, made by rational_function_new: the denominator non-zero, the
// integer contents of the two parts coprime, no common factor of positive
// degree (whenever FLINT's multivariate gcd succeeds, otherwise as far as
// the univariate gcd in the first variable reaches), and the greatest term
// of the denominator positive.
#include <optional>
#include <string>

#include "base/result.hpp"
#include "poly/multipoly.hpp"

namespace veltrane {

struct RationalFunction {
  MultiPoly numer;
  MultiPoly denom;

  bool operator==(const RationalFunction&) const = default;

  // Both converted over vars (numerator first), then normalised.
  static Result<RationalFunction, ConversionError> from_symbolic(ExprId numer_expr, ExprId denom_expr,
                                                                 const std::vector<ExprId>& vars, const ExprPool& pool);

  // Operands consumed. Different variable lists panic in the MultiPoly
  // arithmetic; a product whose exponents pass 2^32 - 1 is ExponentTooLarge;
  // division by zero is ZeroDenominator.
  static Result<RationalFunction, ConversionError> add(RationalFunction a, RationalFunction b);
  static Result<RationalFunction, ConversionError> sub(RationalFunction a, RationalFunction b);
  static Result<RationalFunction, ConversionError> mul(RationalFunction a, RationalFunction b);
  static Result<RationalFunction, ConversionError> div(RationalFunction a, RationalFunction b);
  // Still in normal form, so not renormalised.
  RationalFunction neg() &&;

  // "<numerator>" when the denominator is 1, else "(<numerator>) / (<denominator>)",
  // generic names.
  void fmt(std::string& sink) const;
};

// The normal form of n/d; ZeroDenominator ("denominator is zero") for a
// zero d whatever n is.
Result<RationalFunction, ConversionError> rational_function_new(MultiPoly n, MultiPoly d);
// As RationalFunction::fmt with the pool's symbol names.
std::string rational_function_text(const RationalFunction& rf, const ExprPool& pool);

// The dense polynomial in the first variable; nothing when another variable
// occurs or the degree passes kUniPolyDegreeCeiling.
std::optional<FlintPoly> multipoly_to_fmpz_poly(const MultiPoly& p);
MultiPoly multipoly_from_fmpz_poly(const FlintPoly& f, std::vector<ExprId> vars);

}  // namespace veltrane
