#pragma once
// An integrand seen as an element of ℚ(x)[g]/(g² − P), g one square-root
// node and P its radicand.
//
//   decompose_sqrt_integrand  e = A + B·g, read node by node; A and B are
//                             pool expressions, left unsimplified
//   sqrt_normal_form          every square root of the polynomial P made one
//                             generator node, and every largest convertible
//                             sub-expression written (N0 + N1·g)/D with
//                             exact polynomials N0, N1, D
//   sqrt_factored_form        the whole integrand as one such fraction, its
//                             denominator kept as squarefree factor powers
//
// and the two structural predicates the square-root closed forms share.

#include <cstdint>
#include <optional>

#include "assume/assume.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// A + B·g.
struct SqrtPair {
  ExprId a;
  ExprId b;
};

// (num0 + num1·g)/den over ℚ[x]; den is never zero.
struct SqrtFraction {
  QPoly num0;
  QPoly num1;
  QPoly den;
};

// The largest exponent sqrt_pair_pow raises a pair to; a larger one gives
// none (so the integrand is reported as not decomposable).
inline constexpr std::int64_t kSqrtPairMaxExponent = std::int64_t{1} << 16;
// The degree and exponent caps of the exact fractions.
inline constexpr std::int64_t kSqrtFractionMaxDegree = 64;
inline constexpr std::int64_t kSqrtFractionMaxExponent = 32;

// False when e is t; otherwise true when every child (Add, Mul and Func
// arguments, Pow base and exponent) is free of t. Other kinds are leaves.
bool free_of_subterm(ExprId e, ExprId t, const ExprPool& pool);
// is_zero_number (an Integer or Rational 0) comes from the assumption
// module.

// None for an integer power outside ±kSqrtPairMaxExponent, a symbolic or
// fractional exponent, another square root, or g under any function; also
// when a power loop meets a budget stop (the caller reads the budget).
std::optional<SqrtPair> decompose_sqrt_integrand(ExprId e, ExprId g, ExprId radicand, ExprPool& pool);
SqrtPair sqrt_pair_mul(const SqrtPair& x, const SqrtPair& y, ExprId radicand, ExprPool& pool);
// Square and multiply; none past kSqrtPairMaxExponent or on a budget stop.
std::optional<SqrtPair> sqrt_pair_pow(const SqrtPair& x, std::int64_t n, ExprId radicand, ExprPool& pool);

// The input itself when the radicand is not a polynomial over ℚ of degree at
// least 1; never fails.
ExprId sqrt_normal_form(ExprId e, ExprId radicand, ExprId var, ExprPool& pool);
// e as a whole written (N0 + N1·g)/D in lowest terms, with D as the product
// of its squarefree factors to their multiplicities (sᵢ^(−mᵢ), not
// expanded): N0·∏sᵢ^(−mᵢ) + N1·g·∏sᵢ^(−mᵢ), g = sqrt(radicand). None when
// the radicand is not a polynomial of degree ≥ 1 or e does not convert as a
// whole (another function, a symbolic constant, a fractional power).
std::optional<ExprId> sqrt_factored_form(ExprId e, ExprId radicand, ExprId var, ExprPool& pool);
std::optional<SqrtFraction> sqrt_fraction_of(ExprId e, ExprId g, const QPoly& P, ExprId var, const ExprPool& pool);
SqrtFraction sqrt_fraction_one();
SqrtFraction sqrt_fraction_mul(const SqrtFraction& x, const SqrtFraction& y, const QPoly& P);
std::optional<SqrtFraction> sqrt_fraction_pow(const SqrtFraction& t, std::int64_t n, const QPoly& P);
// Trimmed, without a common factor of degree ≥ 1, den monic.
SqrtFraction sqrt_fraction_normalize(SqrtFraction t);
// p, trimmed, has the coefficients of `coeffs`.
bool qpoly_equals_trimmed(const QPoly& coeffs, const QPoly& p);

}  // namespace veltrane
