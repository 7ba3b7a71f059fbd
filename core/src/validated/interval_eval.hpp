#pragma once
// Interval enclosures of one-variable expressions.
//
// An Interval [lo, hi] of MPFR floats at prec bits (neither end NaN, lo ≤ hi,
// either end possibly infinite) encloses every value of an expression while
// its one free variable ranges over a given interval. Every end is computed
// by a correctly rounded MPFR operation at prec bits, towards −∞ for a lower
// end and towards +∞ for an upper end, so no rounding can move an end inward.
// Nothing here reports errors: a failure is the absence of an enclosure.

#include <cstdint>
#include <optional>

#include "ball/ball.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct Interval {
  BigFloat lo;
  BigFloat hi;
  std::uint32_t prec;

  // [v, v] for an f64 value v exact at prec bits (0 and 1).
  static Interval point(double v, std::uint32_t prec);
  // 1/x: [−∞, +∞] when the interior holds 0; none for [0, 0].
  static std::optional<Interval> recip(const Interval& x);
  static std::optional<Interval> mul(const Interval& x, const Interval& y);
  // x^n; n = 0 gives [1, 1]; none for n ≥ 2^32 or |n| ≥ 2^32.
  static std::optional<Interval> powi(const Interval& x, std::int64_t n);
};

// x·y rounded in direction rnd at prec bits, with 0·∞ = +0; none for NaN.
std::optional<BigFloat> mul_endpoint(const BigFloat& x, const BigFloat& y, mpfr_rnd_t rnd, std::uint32_t prec);

// The enclosure of expr when the symbol var ranges over var_range. Shared
// subexpressions are evaluated once per call; an expression nested more than
// 256 levels below expr, a free symbol other than var, a function without an
// interval rule, a domain condition not met or a cancellation request gives
// none.
std::optional<Interval> interval_eval_expr(ExprId expr, const ExprPool& pool, ExprId var, const Interval& var_range,
                                           std::uint32_t prec, unsigned depth = 0);

// A finite ball enclosing the integral of expr d var over [a, b] (a ≤ b
// finite): the width times the range over [a, b]; none when that range is
// not finite.
std::optional<ArbBall> interval_integral_enclosure(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& a,
                                                   const BigFloat& b, std::uint32_t prec);

}  // namespace veltrane
