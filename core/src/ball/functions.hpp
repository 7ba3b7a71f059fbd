#pragma once
// Ball versions of the elementary and special functions.
//
// Each function encloses the image of its argument ball: the result contains
// f(t) for every t in the ball. No ball means that the argument leaves the
// function's domain (or may do so) or that an inner kernel could not certify
// a value; some functions return the whole line {+0, +∞} instead, as noted.
// The result has the argument's working precision p.
//
// Three methods are used:
//   end points      f monotone on the ball: f at the outward ends lo and hi,
//                   computed at p + 32 bits, joined by ArbBall::from_endpoints;
//   midpoint–radius |f′| ≤ B everywhere: f at the midpoint, radius·B;
//   dedicated rules for tan, cosh, abs, floor, ceil, gamma, trigamma, dilog
//                   and the Lambert W function.
// ArbBall::exp, log, sqrt, sin, cos and pow are members of ArbBall (ball.hpp).

#include <mpfr.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "ball/ball.hpp"

namespace veltrane {

// A ball that spans at least [mid − 2, mid + 2] around a midpoint past
// 2^65536 in magnitude. For a function bounded by 1 in magnitude (sin, cos,
// J₀, J₁, the Fresnel integrals) the bound f(mid) ± rad then holds [−1, 1]
// whatever f(mid) is, so the midpoint–radius rows take 0 for f(mid): the
// argument reduction of f at such a midpoint needs π to as many bits as the
// exponent, minutes of one MPFR call that no budget can stop. The Taylor
// rules of validated numerics take the same shortcut.
inline bool ball_far_and_wide(const ArbBall& x) {
  constexpr mpfr_exp_t kFarExponent = mpfr_exp_t{1} << 16;
  if (mpfr_regular_p(x.mid.inner()) == 0 || mpfr_get_exp(x.mid.inner()) <= kFarExponent) return false;
  return !x.rad.is_nan() && mpfr_cmp_ui(x.rad.inner(), 2) >= 0;
}

// End points, increasing; never none (a non-finite ball gives the image of the
// whole line: the whole line for sinh and asinh, about [−1, 1] for tanh and
// [−π/2, π/2] for atan).
std::optional<ArbBall> ball_sinh(const ArbBall& x);
std::optional<ArbBall> ball_tanh(const ArbBall& x);
std::optional<ArbBall> ball_asinh(const ArbBall& x);
std::optional<ArbBall> ball_atan(const ArbBall& x);
// End points with a domain test on lo and hi.
std::optional<ArbBall> ball_acosh(const ArbBall& x);  // none when lo < 1
std::optional<ArbBall> ball_atanh(const ArbBall& x);  // none unless −1 < lo and hi < 1
std::optional<ArbBall> ball_asin(const ArbBall& x);   // none when lo < −1 or hi > 1
std::optional<ArbBall> ball_acos(const ArbBall& x);   // decreasing; as asin
// Increasing between poles; none for a non-finite ball or one that holds an
// integer ≤ 0.
std::optional<ArbBall> ball_digamma(const ArbBall& x);
// None for a non-finite ball; the whole line when the ball may hold a pole.
std::optional<ArbBall> ball_tan(const ArbBall& x);
// Minimum 1 at 0; never none.
std::optional<ArbBall> ball_cosh(const ArbBall& x);
// Midpoint–radius with |J_n′| ≤ 1, for order 0 or 1 (any other order: none).
std::optional<ArbBall> ball_bessel_j(const ArbBall& x, int order);
// Midpoint–radius with the bound 2/√π of erf_derivative_bound.
std::optional<ArbBall> ball_erf(const ArbBall& x);
std::optional<ArbBall> ball_erfc(const ArbBall& x);
// The Fresnel integral S (sine) or C (cosine): the kernel's ball at the
// midpoint, the argument's radius added (|S′|, |C′| ≤ 1).
enum class FresnelPart : std::uint8_t { S = 0, C = 1 };
std::optional<ArbBall> ball_fresnel(const ArbBall& x, FresnelPart part);
// |x|: the ball of [0, max(|lo|, |hi|)] when the ball holds 0.
std::optional<ArbBall> ball_abs(const ArbBall& x);
// The ball of [floor(lo), floor(hi)] (ceil likewise), no guard bits.
std::optional<ArbBall> ball_floor(const ArbBall& x);
std::optional<ArbBall> ball_ceil(const ArbBall& x);
// Γ on a ball inside (0, ∞), by convexity: the larger end value above, the
// better of the two tangent lines below. None for lo ≤ 0 or a non-finite ball.
std::optional<ArbBall> ball_gamma(const ArbBall& x);
// ψ₁ on a ball inside (0, ∞) (decreasing there); none otherwise.
std::optional<ArbBall> ball_trigamma(const ArbBall& x);
// Li₂ on a ball inside (−∞, 1] (increasing there); none otherwise.
std::optional<ArbBall> ball_dilog(const ArbBall& x);
// W₀ from certified brackets at both ends; none below −1/e or when a bracket
// cannot be certified.
std::optional<ArbBall> ball_lambert_w(const ArbBall& x);

// An upper bound of 2/√π at p bits (at least its (p + 32)-bit value).
BigFloat erf_derivative_bound(std::uint32_t p);
// Two p-bit numbers a ≤ W₀(t) ≤ b for every t in the ball of x (x widened by
// its own rounding at p + 64 bits); none for NaN, ±∞ or x below −1/e.
std::optional<std::pair<BigFloat, BigFloat>> lambert_w0_bracket(mpfr_srcptr x, std::uint32_t p);
// A ball of working precision q enclosing c·e^c.
ArbBall ball_w_exp_w(mpfr_srcptr c, std::uint32_t q);

}  // namespace veltrane
