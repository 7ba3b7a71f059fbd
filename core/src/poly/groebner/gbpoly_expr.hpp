#pragma once
// Conversion between expressions of a pool and GbPoly over a list of
// variables: expr_to_gbpoly (or the SolverError that says why the expression
// is not a polynomial in them), the node classification the polynomial
// converters share, and gbpoly_to_expr back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/solver_error.hpp"

namespace veltrane {

// The shape of one node as the polynomial converters see it.
struct RingTerm {
  enum class Kind : std::uint8_t { Integer, Rational, Float, Symbol, Add, Mul, Pow, Func, Other };
  Kind kind = Kind::Other;
  BigInt integer;            // Integer
  BigRat rational;           // Rational
  double real = 0;           // Float: the value rounded to the nearest double
  std::string name;          // Symbol, Func; Float: the value's text when `real` is not finite
  std::vector<ExprId> args;  // Add, Mul
  ExprId base = 0, exp = 0;  // Pow
};

RingTerm expr_to_ring_term(const ExprPool& pool, ExprId id);

// The exact value of a Float term (its double), or NotPolynomial when that
// double is a NaN or an infinity: such a float has no exact value, and
// reading it as any number would solve another system.
Result<BigRat, SolverError> ring_term_float_value(const RingTerm& t);

// Variable i is the expression whose id is vars[i] (the first position when
// an id is listed twice); the result has vars.size() variables.
Result<GbPoly, SolverError> expr_to_gbpoly(ExprId id, std::span<const ExprId> vars, const ExprPool& pool);

// The expression of p over the variables, or nothing when p has a non-zero
// exponent at a position without a variable.
std::optional<ExprId> gbpoly_to_expr(const GbPoly& p, std::span<const ExprId> vars, ExprPool& pool);

}  // namespace veltrane
