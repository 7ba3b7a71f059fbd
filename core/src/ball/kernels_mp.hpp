#pragma once
// Multiple-precision kernels of the special functions, with error accounting.
//
// A kernel returns a value, a value with an error bound, or a ball, or nothing
// where it meets a pole, a cut, a non-finite input or a situation it cannot
// certify. Every loop has a fixed cap. A requested precision of 0 is a misuse
// of the engine and panics before any work.
//
// Users: the f64 kernels (trigamma and the Fresnel integrals at 96 bits), the
// ball functions, the `numeric_ball` operations of the exponential-integral
// family, and the validated-numerics Taylor models.

#include <cstdint>
#include <optional>
#include <utility>

#include "ball/ball.hpp"

namespace veltrane {

// ψ₁(x) at the precision of x (internally 32 bits more, and 32 more again for
// the reflection of x ≤ 0). Nothing for NaN, ±∞, integers ≤ 0, or when the
// recurrence to the asymptotic range would need more than 1,000,000 steps.
std::optional<BigFloat> trigamma_mpfr(mpfr_srcptr x);

// Members of the exponential-integral family summed by the common series
// Σ x^k/(k·k!).
enum class ExpintKind : std::uint8_t { Ei = 0, Si = 1, Ci = 2, Shi = 3, Chi = 4 };

// A value with an error bound: |true value − mid| ≤ rad.
struct MidRad {
  BigFloat mid;  // at p bits
  BigFloat rad;  // at p bits, rounded up
};

// The member `kind` at x with mid and radius at p bits. Nothing for NaN, ±∞,
// x = 0 (except Si and Shi, which give (0, 0)), x < 0 for Ci and Chi, when
// the cancellation would need 2049 or more extra bits, or after 4096 terms.
std::optional<MidRad> expint_series_mpfr(ExpintKind kind, mpfr_srcptr x, std::uint32_t p);

// li(x) = Ei(ln x) for x ≥ 0 (li(0) = 0); nothing for NaN, ±∞ and x < 0.
std::optional<MidRad> li_mpfr(mpfr_srcptr x, std::uint32_t p);

// Ball versions at the input's working precision.
std::optional<ArbBall> ei_ball(const ArbBall& x);   // none for a ball holding 0
std::optional<ArbBall> li_ball(const ArbBall& x);   // needs lo ≥ 0, none for a ball holding 1
std::optional<ArbBall> si_ball(const ArbBall& x);   // any finite ball
std::optional<ArbBall> ci_ball(const ArbBall& x);   // needs lo > 0
std::optional<ArbBall> chi_ball(const ArbBall& x);  // needs lo > 0
std::optional<ArbBall> shi_ball(const ArbBall& x);  // any finite ball

// The Fresnel integrals S(x) = ∫₀ˣ sin(πt²/2) dt and C(x) = ∫₀ˣ cos(πt²/2) dt
// as balls at p bits (S first). Nothing for NaN or ±∞, or when no finite
// error bound is reached.
std::optional<std::pair<ArbBall, ArbBall>> fresnel_mpfr(mpfr_srcptr x, std::uint32_t p);

// Li₂(x) as a ball at p bits; nothing for NaN, ±∞ and x > 1.
std::optional<ArbBall> dilog_mpfr(mpfr_srcptr x, std::uint32_t p);

// f64 values through the kernels above at 96 bits (every f64 fits exactly),
// rounded to the nearest f64 (mp_rounded_f64.cpp).
// ψ₁(x); no value at poles or for non-finite x.
std::optional<double> trigamma_f64(double x);
// (S(x), C(x)) with S(x) = ∫₀ˣ sin(πt²/2) dt, C(x) = ∫₀ˣ cos(πt²/2) dt; no
// value for non-finite x.
std::optional<std::pair<double, double>> fresnel_f64(double x);

}  // namespace veltrane
