#pragma once
// Midpoint–radius balls over MPFR.
//
// An ArbBall {mid, rad, prec} stands for the closed real interval
// [mid − rad, mid + rad]. Midpoints and radii are rounded to nearest in almost
// every step; each operation then widens the radius by (|mid| + rad)·2^(2−p),
// p being the working precision, which covers every rounding error made at p
// bits with room to spare. Directed rounding is used only where a ball is
// turned into end points (lo, hi) or where a radius must be an upper bound by
// construction.
//
// Enclosure: every operation returns a ball that contains the exact result for
// every point of its input balls. A non-finite ball (NaN or infinite midpoint,
// NaN or +∞ radius) is read as the whole line; the operations that meet one
// return exactly {+0, +∞} at the working precision. Operations that can fail
// return an optional ball and never signal failure any other way.
//
// Precision: p = 0 is a misuse of the engine and panics. Guard precisions are
// fixed offsets (16, 32 or 64 bits above p), saturating at 2^32 − 1.
//
// MPFR's exponent range is per thread; nothing here changes it. Values that
// leave the range overflow to ±∞ and so turn into the whole line.

#include <chrono>
#include <cstdint>
#include <optional>

#include "kernel/numbers.hpp"

namespace veltrane {

// The expected duration of one elementary function of a ball at precision p
// bits (MPFR's exponential, its cheapest), at a fast machine's rate: some
// 30 ns·L·log2(L)² for L limbs. At millions of bits a single function is a
// call of seconds that no poll reaches.
std::chrono::nanoseconds ball_function_duration(std::uint32_t p);

class ArbBall {
 public:
  BigFloat mid;        // midpoint, at its own MPFR precision
  BigFloat rad;        // radius, non-negative for every ball built here
  std::uint32_t prec;  // working precision of results derived from this ball

  ArbBall(BigFloat m, BigFloat r, std::uint32_t p) : mid(std::move(m)), rad(std::move(r)), prec(p) {}

  // ---- construction (each gives a ball of working precision p) ----------
  // {mid at p bits, |rad| at p bits}: the user's ball. When p is too small to
  // hold the f64 values exactly, the radius also takes the rounding error of
  // the midpoint and is rounded up, so the ball still contains [mid ± rad].
  static ArbBall new_(double mid, double rad, std::uint32_t p);
  // {x at p bits, 0}; below 53 bits the midpoint's rounding error becomes the
  // radius, so the ball contains x.
  static ArbBall from_f64(double x, std::uint32_t p);
  // {q at p bits, |q − mid| rounded up}: radius 0 when q fits in p bits.
  static ArbBall from_rational(const BigRat& q, std::uint32_t p);
  // {x at p bits, |x − mid|} then add_mid_rounding.
  static ArbBall from_float_rounded(mpfr_srcptr x, std::uint32_t p);
  // {x at p bits, |x at p+16 − mid|} then add_rounding_error.
  static ArbBall from_float_at_prec(mpfr_srcptr x, std::uint32_t p);
  // {x at p bits, 0} then add_rounding_error.
  static ArbBall from_float_widened(mpfr_srcptr x, std::uint32_t p);
  // π at p bits, then add_rounding_error.
  static ArbBall pi(std::uint32_t p);
  // The ball of [a, b] (or [b, a]): midpoint and half-width at p + 32 bits,
  // rounded to p, widened by add_mid_rounding, normalized.
  static ArbBall from_endpoints(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p);
  // The ball of [a, b] computed at p bits, widened by add_rounding_error.
  static ArbBall from_endpoints_at_prec(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p);
  // The ball of [a, b] with a radius that is an upper bound by construction
  // (differences rounded up); no relative widening.
  static ArbBall from_endpoints_radius_up(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p);
  // The ball of a value v known to within |e|: {v at p bits, |e| + |v − mid| +
  // |mid|·2^(2−p)}, the sums rounded up.
  static ArbBall from_value_and_error(mpfr_srcptr v, mpfr_srcptr e, std::uint32_t p);
  // {+0, +∞} at p bits.
  static ArbBall whole_line(std::uint32_t p);
  // {v at p bits, 0} for a small integer v (exact at every p ≥ 1 for |v| ≤ 1).
  static ArbBall exact_int(long v, std::uint32_t p);
  ArbBall clone() const { return *this; }

  // ---- queries ------------------------------------------------------------
  // True when mid is NaN or ±∞ or rad is NaN or +∞.
  bool is_non_finite() const;
  // mid − rad rounded down at p bits; −∞ for a non-finite ball.
  BigFloat lo() const;
  // mid + rad rounded up at p bits; +∞ for a non-finite ball.
  BigFloat hi() const;
  double lo_f64() const;   // lo rounded down to f64
  double hi_f64() const;   // hi rounded up to f64
  double mid_f64() const;  // mid to nearest
  double rad_f64() const;  // rad to nearest
  // rad rounded up; +∞ for a non-finite ball.
  double rad_up_f64() const;
  // The radius about mid_f64(), rounded up: rad + |mid − mid_f64()|, so that
  // [mid_f64() − r, mid_f64() + r] (exact ends) contains the ball; +∞ for a
  // non-finite ball. The float view of a ball is this pair.
  double covering_rad_f64() const;
  // The leading bits of the midpoint that the ball settles: ⌊log2(|mid| /
  // rad)⌋ clamped to [0, prec]; prec for an exact ball, 0 for a non-finite
  // one and for a ball about 0 with a positive radius.
  std::uint32_t accuracy_bits() const;
  BigFloat lo_widened() const;  // lo of add_rounding_error
  BigFloat hi_widened() const;  // hi of add_rounding_error
  // True for a non-finite ball; otherwise v, mid − rad and mid + rad, each
  // rounded to nearest at p bits, satisfy lower ≤ v ≤ upper. These ends are
  // nearest-rounded, not outward; 0 is representable, so the answer for v = 0
  // is exact.
  bool contains(double v) const;
  // True for a non-finite ball; otherwise whether mid − rad ≤ q ≤ mid + rad
  // exactly (ends that would take more than 2^24 bits are rounded outwards).
  bool contains_rational(const BigRat& q) const;
  bool contains_zero() const;  // lo ≤ 0 ≤ hi
  bool is_exact() const;       // finite mid, rad = 0
  BigFloat mag_upper() const;  // an upper bound of |t| over the ball, at p bits
  // mag_upper computed into out, in place when out has p bits.
  void mag_upper_into(BigFloat& out) const;
  BigFloat mag_lower() const;    // a lower bound of |t| over the ball (+0 if it holds 0)
  BigFloat width_upper() const;  // an upper bound of 2·rad, at p bits
  BigFloat mag_192() const;      // |mid| + rad at 192 bits, to nearest

  // ---- arithmetic (p = the larger working precision) -----------------------
  static ArbBall add(const ArbBall& x, const ArbBall& y);
  static ArbBall sub(const ArbBall& x, const ArbBall& y);
  // x = add(x, y), reusing x's storage when its midpoint and radius already
  // have the result's precision (the same values, without allocation).
  static void add_assign(ArbBall& x, const ArbBall& y);
  // out = add(x, y) and out = mul(x, y), computed into out's own floats when
  // they already have the result's precision (the same values, without
  // allocation); out may be x or y. For the inner loops of Taylor-model
  // arithmetic, which keep their coefficients in place.
  static void add_into(ArbBall& out, const ArbBall& x, const ArbBall& y);
  static void mul_into(ArbBall& out, const ArbBall& x, const ArbBall& y);
  // out = a copy of x, into out's own floats when their precisions match.
  static void assign(ArbBall& out, const ArbBall& x);
  // x = add(x, S) for the symmetric ball S = {0, |v| rounded up to p bits}
  // widened by add_rounding_error (the whole line when |v| is NaN or
  // infinite), in place as add_into.
  static void add_symmetric_assign(ArbBall& x, mpfr_srcptr v, std::uint32_t p);
  // x = add(x, union_(Z, c)) for the zero ball Z = {+0, 0} of p bits: the
  // hull of 0 and c added to x, in place as add_into.
  static void add_zero_hull_assign(ArbBall& x, const ArbBall& c, std::uint32_t p);
  // x = neg(x), in place.
  static void neg_assign(ArbBall& x);
  static ArbBall mul(const ArbBall& x, const ArbBall& y);
  // None when the divisor may contain 0 (every non-finite divisor included)
  // or a quotient of end points is NaN.
  static std::optional<ArbBall> div(const ArbBall& x, const ArbBall& y);
  static ArbBall neg(const ArbBall& x);
  // x^n; n = 0 gives exactly 1, overflowing or non-finite cases the whole line.
  static ArbBall powi(const ArbBall& x, std::int64_t n);
  // A ball containing both balls.
  static ArbBall union_(const ArbBall& x, const ArbBall& y);
  // The whole line for a non-finite ball, the ball itself otherwise.
  static ArbBall normalize(ArbBall x);
  // Widens in place: rad += (|mid| + rad)·2^(2−p), the sum at p + 32 bits.
  // A NaN or infinite midpoint or NaN radius becomes the whole line; a finite
  // midpoint with an infinite radius keeps its infinite radius.
  void add_mid_rounding();
  // A new ball widened by (|mid| + rad)·2^(2−p) computed at p bits; every
  // non-finite ball becomes the whole line.
  ArbBall add_rounding_error() const;

  // ---- functions (ball/elementary.cpp) ------------------------------------
  static ArbBall exp(const ArbBall& x);
  static std::optional<ArbBall> log(const ArbBall& x);   // none when lo ≤ 0
  static std::optional<ArbBall> sqrt(const ArbBall& x);  // none when lo < 0
  static ArbBall sin(const ArbBall& x);
  static ArbBall cos(const ArbBall& x);
  // The real power x^y at x.prec. None when the base ball holds a negative
  // number (or is not finite) and y is not an exact integer: such a power
  // has no real value there. The whole line where it is real but unbounded
  // or overflows (a base reaching 0 with an exponent below 0, an infinite
  // end).
  static std::optional<ArbBall> pow(const ArbBall& x, const ArbBall& y);

  // ---- clamping (ball/complex.cpp) ----------------------------------------
  // For a quantity known to be ≥ 0: x itself when lo ≥ 0, otherwise the ball
  // {t, t, 192} of [0, max(hi, 0)] with t = max(hi, 0)/2 rounded up, so a
  // wholly negative ball becomes the exact 0. A non-finite ball stays
  // non-finite.
  static ArbBall clamp_nonnegative(const ArbBall& x);
};

// p + g as a precision, saturating at 2^32 − 1; panics when p is 0.
std::uint32_t ball_guard_prec(std::uint32_t p, std::uint32_t g);

}  // namespace veltrane
