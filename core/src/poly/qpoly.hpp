#pragma once
// Dense polynomials over the rationals in one (unnamed) variable, and the
// rational functions over them.
//
// QPoly is a plain coefficient vector, lowest degree first, kept trimmed (no
// trailing zero; the zero polynomial is the empty vector) by every operation.
// The variable is not stored: the conversions to and from expressions take it
// as an argument. RatFn is a quotient of two QPoly in its normal form: the
// denominator non-zero and monic, numerator and denominator coprime, zero as
// 0/1.
//
// Dense storage costs one coefficient per degree, so every path that could
// build a polynomial of enormous degree refuses beyond kDenseDegreeCeiling:
// the expression converters answer "not a polynomial", the operations that
// cannot refuse (qpoly_pow) panic, which the binding layer reports.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using QPoly = std::vector<BigRat>;

// The largest degree a dense polynomial of this module may have, and the
// largest estimated size in bits of a power's coefficients.
inline constexpr std::int64_t kDenseDegreeCeiling = std::int64_t{1} << 24;
inline constexpr std::uint64_t kCoefficientBitsCeiling = std::uint64_t{1} << 32;

QPoly qpoly_one();
void qpoly_trim(QPoly& p);
std::int64_t qpoly_degree(const QPoly& p);  // -1 for zero, also untrimmed zeros
QPoly qpoly_add(const QPoly& a, const QPoly& b);
// acc + b into acc (trimmed).
void qpoly_add_into(QPoly& acc, const QPoly& b);
QPoly qpoly_sub(const QPoly& a, const QPoly& b);
QPoly qpoly_mul(const QPoly& a, const QPoly& b);
QPoly qpoly_scale(const QPoly& p, const BigRat& c);
// Every rational of the list times c, in order, untrimmed.
std::vector<BigRat> scale_rationals_fold(std::span<const BigRat> values, const BigRat& c);
// p^n by repeated squaring; pow(p, 0) = 1 for every p. A result of degree
// above kDenseDegreeCeiling panics (callers bound n first).
QPoly qpoly_pow(const QPoly& p, std::uint32_t n);
// As qpoly_pow, or nothing when cancellation is requested, the wall clock
// runs out or the byte limit is passed before one of the squarings (the
// squarings count no steps), or when qpoly_product_charge refuses one of
// the products; that refusal is stored in `refused` when it is given.
std::optional<QPoly> qpoly_pow_checked(const QPoly& p, std::uint32_t n,
                                       std::optional<BudgetExceeded>* refused = nullptr);
// The charge of qpoly_mul(a, b) before it is formed: charge_exact_bytes of
// its at most deg a + deg b + 1 coefficients, with the peak of one FLINT
// product (its time is left to the callers' polls).
std::optional<BudgetExceeded> qpoly_product_charge(const QPoly& a, const QPoly& b);
QPoly qpoly_derivative(const QPoly& p);
QPoly qpoly_integrate(const QPoly& p);  // constant term 0
QPoly qpoly_monic(const QPoly& p);      // zero stays zero
// a = q·b + r with deg r < deg b. A zero divisor panics.
std::pair<QPoly, QPoly> qpoly_divrem(const QPoly& a, const QPoly& b);
QPoly qpoly_quo(const QPoly& a, const QPoly& b);
// The monic gcd (over ℤ by FLINT after clearing denominators); zero only
// when both are zero.
QPoly qpoly_gcd(const QPoly& a, const QPoly& b);
// As qpoly_gcd, or nothing when cancellation is requested or the calling
// thread's budget is exhausted.
std::optional<QPoly> qpoly_gcd_checked(const QPoly& a, const QPoly& b);

// --- bridges to FLINT and expressions ---------------------------------------

// L times the coefficients, L the least common multiple of the denominators
// of the non-zero coefficients (1 when there are none); content and sign are
// those of L times the input.
FlintPoly qpoly_to_fmpz_poly(std::span<const BigRat> coeffs);
// Coefficients start .. end - 1 of p as rationals over 1 (zeros past its
// length; empty when end <= start).
std::vector<BigRat> collect_rationals_from_fmpz(const FlintPoly& p, std::int64_t start, std::int64_t end);
// The exact value of a constant built from Integer (of any size), Rational,
// Mul and Pow with an Integer exponent (past 64 bits only for the bases 0,
// 1 and -1); nothing otherwise.
std::optional<BigRat> expr_to_qpoly_term(ExprId expr, const ExprPool& pool);

// The polynomial of an expanded expression in var with exact constant
// coefficients (constant multiples of such sums included); nothing for every
// other shape and past the degree ceiling. Integers of every size are read
// exactly.
std::optional<QPoly> expr_to_qpoly(ExprId expr, ExprId var, const ExprPool& pool);
// One term per non-zero coefficient in ascending degree; Integer 0 for zero.
ExprId qpoly_to_expr(const QPoly& p, ExprId var, ExprPool& pool);

struct RatFn {
  QPoly num;
  QPoly den;

  // The normal form of num/den; a zero denominator panics
  // "RatFn: zero denominator".
  static RatFn make(QPoly num, QPoly den);
  static RatFn from_rational(const BigRat& c);
  static RatFn from_i64(std::int64_t n);
  static RatFn from_poly(const QPoly& p);  // p/1
  // Sum, product and negation, each brought to the normal form.
  static RatFn add(const RatFn& a, const RatFn& b);
  static RatFn mul(const RatFn& a, const RatFn& b);
  static RatFn neg(const RatFn& a);
  bool is_zero() const { return num.empty(); }
  RatFn derivative() const;

  bool operator==(const RatFn&) const = default;
};

// The numerator/denominator pair of a rational expression in var, multiplied
// out without cancellation (not normalised: pass it through RatFn::make);
// nothing for any other node kind or past the degree ceiling. The estimated
// size of the multiplied-out pair is charged first (charge_expansion_of);
// its refusal, when `refused` is given, is stored there.
std::optional<std::pair<QPoly, QPoly>> expr_to_ratfn(ExprId expr, ExprId var, const ExprPool& pool,
                                                     std::optional<BudgetExceeded>* refused = nullptr);

}  // namespace veltrane
