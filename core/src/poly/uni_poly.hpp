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
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct ConversionError {
  enum class Kind : std::uint8_t {
    UnexpectedSymbol = 0,  // name: the symbol's name
    NonIntegerCoefficient = 1,
    NegativeExponent = 2,
    ExponentTooLarge = 3,
    NonConstantExponent = 4,
    UnsupportedFunction = 5,  // name: the function's name, or the node kind's
    ZeroDenominator = 6,
    GcdTooLarge = 7,  // degree, bytes
    Infinity = 8,     // the expression holds the infinity symbol
  };
  static constexpr std::size_t kKinds = 9;
  Kind kind = Kind::UnexpectedSymbol;
  std::string name;
  // ExponentTooLarge refused because the budget or cancellation stopped the
  // work: that stop, for the caller to report.
  std::optional<BudgetExceeded> budget;
  // GcdTooLarge: the largest degree in one variable, and the estimated bytes.
  std::uint64_t degree = 0;
  std::uint64_t bytes = 0;

  static ConversionError unexpected_symbol(std::string n) { return {Kind::UnexpectedSymbol, std::move(n)}; }
  static ConversionError unsupported_function(std::string n) { return {Kind::UnsupportedFunction, std::move(n)}; }
  static ConversionError of(Kind k) { return {k, {}, std::nullopt}; }
  static ConversionError budget_stop(BudgetExceeded e) { return {Kind::ExponentTooLarge, {}, e}; }
  static ConversionError gcd_too_large(std::uint64_t degree, std::uint64_t bytes) {
    return {Kind::GcdTooLarge, {}, std::nullopt, degree, bytes};
  }

  bool operator==(const ConversionError&) const = default;

  std::string display() const;
  std::string_view code() const;  // "E-POLY-001" ... "E-POLY-007", "E-POLY-011"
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

  // The integer polynomial of expr in var. Reads nodes only. A polynomial
  // of degree above kUniPolyDegreeCeiling is refused (ExponentTooLarge)
  // before anything dense is built.
  static Result<UniPoly, ConversionError> from_symbolic(ExprId expr, ExprId var, const ExprPool& pool);

  // Arithmetic needs both operands in the same variable; a mismatch panics
  // "UniPoly arithmetic requires both operands to share the same variable".
  UniPoly add(const UniPoly& o) const;
  UniPoly sub(const UniPoly& o) const;
  UniPoly mul(const UniPoly& o) const;
  // a·b divided exactly by gcd(a, b), with the sign of the product; zero when
  // either operand is zero.
  UniPoly lcm(const UniPoly& o) const;
  // FLINT's gcd (non-negative leading coefficient), or nothing when the
  // variables differ.
  std::optional<UniPoly> gcd(const UniPoly& o) const;
  // p^n; p^0 = 1. A power of degree above kUniPolyDegreeCeiling, or whose
  // coefficients would pass 2^32 bits, panics (callers bound n first: see
  // uni_poly_pow_fits).
  UniPoly pow(std::uint32_t n) const;
  std::int64_t degree() const { return poly.degree(); }
  bool is_zero() const { return poly.length() == 0; }
  BigInt leading_coeff() const;  // 0 for the zero polynomial
  void fmt(std::string& sink) const { poly.fmt(sink); }
};

// The largest degree of a dense integer polynomial built by this module.
inline constexpr std::int64_t kUniPolyDegreeCeiling = std::int64_t{1} << 24;
// Whether p^n stays within the degree ceiling and 2^32 estimated coefficient
// bits.
bool uni_poly_pow_fits(const UniPoly& p, std::uint32_t n);
// The charge of p^n within those ceilings (charge_expansion of its dense
// bytes): a power each of whose coefficients fits can still hold more
// bytes than the machine has, (x + 1)^1000000 about 60 GB.
std::optional<BudgetExceeded> uni_poly_pow_charge(const UniPoly& p, std::uint32_t n);

// lc(b)^d·a = Q·b + R with deg R < deg b, Q and R in a's variable; nothing when
// the variables differ. A zero divisor panics (FLINT would end the process).
std::optional<std::pair<UniPoly, UniPoly>> fmpz_poly_pseudo_divrem_new(const UniPoly& a, const UniPoly& b);

// The terms of an integer polynomial with coefficients `coeffs` (lowest
// degree first) in var: one per non-zero coefficient c at index k, ascending:
// Integer c for k = 0; otherwise P = var (k = 1) or Pow(var, k), and the
// term P, Mul(-1, P) or Mul(c, P) for c = 1, -1 or other.
std::vector<ExprId> collect_fmpz_poly_terms(const std::vector<BigInt>& coeffs, ExprId var, ExprPool& pool);

// As UniPoly::from_symbolic, but rational coefficients are accepted and the
// result is the polynomial times the least common denominator L (content and
// sign are not normalised).
Result<UniPoly, ConversionError> int_poly_from_expr(ExprId expr, ExprId var, const ExprPool& pool);

// The expression of p in its own variable: one term per non-zero
// coefficient in ascending degree, Integer 0 for the zero polynomial.
ExprId int_poly_to_expr(const UniPoly& p, ExprPool& pool);

}  // namespace veltrane
