#pragma once
// Univariate integer polynomials that remember their variable, and their
// conversions from and to expressions.
//
// The converters read an expression in one variable into a sparse map from
// exponents to non-zero coefficients (integer or rational) and explain every
// refusal with a ConversionError, the error shared by every
// expression-to-polynomial conversion of the engine.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "flint/flint.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct ConversionError {
  enum class Kind : std::uint8_t {
    UnexpectedSymbol = 0,       // name: the symbol's name
    NonIntegerCoefficient = 1,
    NegativeExponent = 2,
    ExponentTooLarge = 3,
    NonConstantExponent = 4,
    UnsupportedFunction = 5,    // name: the function's name, or the node kind's
    ZeroDenominator = 6,
  };
  static constexpr std::size_t kKinds = 7;
  Kind kind = Kind::UnexpectedSymbol;
  std::string name;

  static ConversionError unexpected_symbol(std::string n) { return {Kind::UnexpectedSymbol, std::move(n)}; }
  static ConversionError unsupported_function(std::string n) { return {Kind::UnsupportedFunction, std::move(n)}; }
  static ConversionError of(Kind k) { return {k, {}}; }

  bool operator==(const ConversionError&) const = default;

  std::string display() const;
  std::string_view code() const;  // "E-POLY-001" ... "E-POLY-007"
  std::optional<std::string_view> remediation() const;
};

// Ascending exponent order; zero coefficients are never stored.
using IntTermMap = std::map<std::uint32_t, BigInt>;
using RatTermMap = std::map<std::uint32_t, BigRat>;

Result<IntTermMap, ConversionError> expr_to_int_poly_terms(ExprId expr, ExprId var, const ExprPool& pool);
Result<RatTermMap, ConversionError> expr_to_rat_poly_terms(ExprId expr, ExprId var, const ExprPool& pool);
// Dense: a map with top exponent d gives d + 1 coefficients.
FlintPoly int_terms_to_fmpz_poly(const IntTermMap& terms);

struct UniPoly {
  FlintPoly poly;
  ExprId var;

  // The integer polynomial of expr in var. Reads nodes only.
  static Result<UniPoly, ConversionError> from_symbolic(ExprId expr, ExprId var, const ExprPool& pool);
};

// As UniPoly::from_symbolic, but rational coefficients are accepted and the
// result is the polynomial times the least common denominator L (content and
// sign are not normalised).
Result<UniPoly, ConversionError> int_poly_from_expr(ExprId expr, ExprId var, const ExprPool& pool);

// The expression of p in its own variable: one term per non-zero
// coefficient in ascending degree, Integer 0 for the zero polynomial.
ExprId int_poly_to_expr(const UniPoly& p, ExprPool& pool);

}  // namespace veltrane
