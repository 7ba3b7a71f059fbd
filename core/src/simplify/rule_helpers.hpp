#pragma once
// Operations the built-in rules of this module share: exact coefficients,
// numeric tests on nodes and the one-step record every built-in rule returns.
// Only rule files of the simplifier include this header.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "simplify/rule.hpp"

namespace veltrane {

// --- exact numbers ------------------------------------------------------------

// The value as a rational (an integer n as n/1).
BigRat exact_to_rational(const ExactNumber& n);
// Product: two integers give an integer, anything with a rational a rational.
ExactNumber exact_mul(const ExactNumber& a, const ExactNumber& b);
ExactNumber exact_neg(const ExactNumber& a);
// a += b: stays an integer while both are integers, becomes a rational once
// a rational joins.
void exact_add_to(ExactNumber& a, const ExactNumber& b);
// True for the integer 0 and for a rational equal to 0.
bool exact_is_zero(const ExactNumber& a);
// True for the integer 1 and for a rational equal to 1.
bool exact_is_one(const ExactNumber& a);

// --- node tests -------------------------------------------------------------------

// The Integer node with the value v (Rational and Float nodes never count).
bool is_integer_value(const ExprPool& pool, ExprId id, long v);
inline bool is_integer_zero(const ExprPool& pool, ExprId id) { return is_integer_value(pool, id, 0); }
inline bool is_integer_one(const ExprPool& pool, ExprId id) { return is_integer_value(pool, id, 1); }
// An Integer or a Rational node.
bool is_exact_number(const ExprPool& pool, ExprId id);
// Pow(0, e) with e a negative Integer or a negative Rational.
bool is_zero_to_negative_power(const ExprPool& pool, ExprId id);
// The infinity symbol ∞ (ExprPool::pos_infinity). It is an ordinary symbol
// to the kernel, but ∞ − ∞, 0·∞ and ∞/∞ have no value, so the rules that
// cancel or combine terms and factors leave it alone.
bool is_infinity_symbol(const ExprPool& pool, ExprId id);
// A node with ∞ or a NaN or infinite Float anywhere in it (∞, 2·∞, x + ∞,
// sin(∞)): a term, factor or base that must not cancel, combine or merge its
// powers, since that would need ∞ − ∞ = 0, 0·∞ = 0, ∞/∞ = 1, ∞⁰ = 1 or
// NaN − NaN = 0 (2(x + ∞) − 2(x + ∞) is not 0).
bool holds_non_finite(const ExprPool& pool, ExprId id);

// --- shared rule operations ----------------------------------------------------------

struct CoefficientSplit {
  std::optional<ExactNumber> coefficient;
  ExprId rest;
};

// Splits the numeric coefficient off a node: an Integer n gives (n, 1); a
// Rational q gives (q, 1) when include_rationals, else (none, expr); a Mul
// multiplies its Integer factors (and Rational factors when
// include_rationals) into the coefficient and keeps the others, in order, as
// the rest (the Integer 1 when none is left, the factor itself when one is,
// else their product); every other node gives (none, expr).
CoefficientSplit split_numeric_coefficient(ExprId expr, ExprPool& pool, bool include_rationals);

// c·term: the interned coefficient when term is the Integer 1, the term when
// c is 1, else the product [c, term].
ExprId coefficient_times_term(const ExactNumber& c, ExprId term, ExprPool& pool);

// The one step {tag, before, after, no side conditions} as a rewrite.
std::vector<DerivationStep> single_step(const char* tag, ExprId before, ExprId after);
Rewrite single_step_rewrite(const char* tag, ExprId before, ExprId after);
// That rewrite, or none when the rule left the node as it was.
std::optional<Rewrite> rewrite_if_changed(const char* tag, ExprId before, ExprId after);

// The sum of the terms: 0 for none, the term itself for one.
ExprId sum_or_single(ExprPool& pool, std::vector<ExprId> terms);
// The product of the factors: 1 for none, the factor itself for one.
ExprId product_or_single(ExprPool& pool, std::vector<ExprId> factors);

// A sufficient test that the node is real: numbers, symbols of a real
// domain, and a few levels of sums, products, powers and real functions of
// those; false when in doubt (radicals.cpp).
bool is_known_real(const ExprPool& pool, ExprId id);

// floor(√n) by Newton's iteration (0 for n = 0).
std::uint64_t isqrt_u64(std::uint64_t n);

}  // namespace veltrane
