#pragma once
// The roots of a polynomial over ℚ written as expressions, factor by factor,
// for the root-sum expansion:
//
//   explicit_roots        degree 1 and 2, rational roots found by the
//                         rational root test (with deflation) down to a
//                         quotient of degree ≤ 2, and x⁴ + p·x² + q; a
//                         quadratic factor is returned as its coefficients
//                         and discriminant, not solved. The root found first
//                         stands last in the list. Nothing for anything else.
//   biquadratic_factors   x⁴ + p·x² + q as two quadratic factors
//   sqrt_rational_expr    √q with its square factors pulled out
//   sqrt_expr             √e (through sqrt_rational_expr for a number)
//   negate_expr           −e, structurally
//   small_divisors        the positive divisors of |n| ≤ 4096, ascending

#include <optional>
#include <variant>
#include <vector>

#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// One root r.
struct RootFactorRoot {
  ExprId r;
};
// The monic factor x² + b·x + c with disc = b² − 4c.
struct RootFactorQuadratic {
  ExprId b;
  ExprId c;
  ExprId disc;
};
using RootFactor = std::variant<RootFactorRoot, RootFactorQuadratic>;

// The largest |a0| and |an| whose divisors are tried as rational roots, and
// the largest i whose square is divided out of a square root.
inline constexpr long kExplicitRootsDivisorBound = 4096;
inline constexpr long kExplicitRootsSquareBound = 10000;

std::optional<std::vector<RootFactor>> explicit_roots(const std::vector<BigRat>& coefficients, ExprPool& pool);
// Whether explicit_roots gives a list, decided without building a node.
bool explicit_roots_exist(const std::vector<BigRat>& coefficients);
std::optional<std::vector<RootFactor>> biquadratic_factors(const BigRat& p, const BigRat& q, ExprPool& pool);
ExprId sqrt_rational_expr(const BigRat& q, ExprPool& pool);
ExprId sqrt_expr(ExprId e, ExprPool& pool);
ExprId negate_expr(ExprId e, ExprPool& pool);
std::vector<BigInt> small_divisors(const BigInt& n);

}  // namespace veltrane
