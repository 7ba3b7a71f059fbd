#pragma once
// SparseRatPoly: the exact multivariate polynomial over ℚ of the positivity
// code. Every target, constraint, square, multiplier and residual of a
// certificate is one, over the variables the caller declared (position i of
// an exponent vector is the caller's i-th variable).
//
// Terms live in an ordered map from exponent vector to a non-zero rational.
// The map order is plain lexicographic (first variable most significant, a
// prefix before its extensions), not graded: over (x, y) the keys run from
// the largest down as x², x·y, x, y², y, 1. The text and expression forms
// visit the terms from the largest key down.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using Exponents = std::vector<std::uint32_t>;

struct SparseRatPoly {
  std::size_t nvars = 0;
  std::map<Exponents, BigRat> terms;  // no stored coefficient is zero

  // 0…0 ↦ c; the zero polynomial when c = 0.
  static SparseRatPoly constant(std::size_t nvars, const BigRat& c);
  // exponents ↦ c (the length is not compared with nvars); zero when c = 0.
  static SparseRatPoly monomial(std::size_t nvars, Exponents exponents, const BigRat& c);
  // x₁² + … + xₙ² over n variables; zero when n = 0.
  static SparseRatPoly sum_of_squares(std::size_t n);

  // Adds c·x^exponents in place, removing the entry when it cancels.
  void add_term(const Exponents& exponents, const BigRat& c);

  bool is_zero() const { return terms.empty(); }
  // The value when the polynomial is constant (0 for the zero polynomial).
  std::optional<BigRat> as_constant() const;
  BigRat coeff(const Exponents& exponents) const;
  std::uint32_t total_degree() const;
  // (homogeneous, degree): degree is the total degree of the smallest term in
  // map order, homogeneous whether every term has it; (true, 0) for zero.
  std::pair<bool, std::uint32_t> homogeneous_degree() const;
  std::uint32_t degree_in(std::size_t var) const;
  // The exact value at a point of one rational per variable.
  BigRat eval(const std::vector<BigRat>& point) const;

  // "x^2 + -2*x*y + 1/2": terms from the largest key down joined by " + ".
  std::string to_text(const std::vector<std::string>& names) const;
  // The expression in `pool`, one variable expression per position.
  ExprId to_expr(const std::vector<ExprId>& variables, ExprPool& pool) const;

  bool operator==(const SparseRatPoly&) const = default;
};

SparseRatPoly add(const SparseRatPoly& a, const SparseRatPoly& b);
SparseRatPoly sub(const SparseRatPoly& a, const SparseRatPoly& b);
SparseRatPoly mul(const SparseRatPoly& a, const SparseRatPoly& b);
// p^n by binary powering; pow(p, 0) = 1, also for p = 0.
SparseRatPoly pow(const SparseRatPoly& p, std::uint32_t n);

// A Lean 4 term of type ℝ: "((x : ℝ) ^ (2 : ℕ) + (-2 : ℝ) * (x : ℝ))".
std::string lean_real_literal(const SparseRatPoly& p, const std::vector<std::string>& names);
// "3", "-3/4".
std::string rational_to_text(const BigRat& c);
// An Integer node when the denominator is 1, else the Rational node.
ExprId rational_to_expr(const BigRat& c, ExprPool& pool);

// The polynomial of an expression over the declared variables, or the bare
// message of why it is not one (the callers wrap it in their own error).
// Powers are expanded by binary powering with a budget check per product; a
// budget stop is recorded in the positivity searches' budget slot
// (sos_budget.hpp) and ends the conversion with a message. A power or
// product whose exponents would leave the 32-bit range, or whose expansion
// would pass a million terms, is refused with its own message.
Result<SparseRatPoly, std::string> rational_poly_from_expr(const ExprPool& pool, ExprId expr,
                                                           const std::vector<ExprId>& variables);

// w·q², the polynomial first and the weight second.
struct WeightedSquare {
  SparseRatPoly poly;
  BigRat weight;
  bool operator==(const WeightedSquare&) const = default;
};

// Appends (q, w) when w > 0 and q ≠ 0; a zero or negative weight and a zero
// polynomial are dropped silently (verification reports the residual).
void push_weighted_square(std::vector<WeightedSquare>& list, const BigRat& w, SparseRatPoly q);
// Σ w·q² over the list, from the zero polynomial over nvars variables.
SparseRatPoly weighted_sum_of_squares(const std::vector<WeightedSquare>& list, std::size_t nvars);

}  // namespace veltrane
