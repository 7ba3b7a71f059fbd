// Elementary functions on balls.
//
// Monotone functions use the end-point method: f at the outward ends lo and hi
// at p + 32 bits, rounded to nearest, then from_endpoints at p. The guard bits
// make the error of each end value (2^−(p+32) relative) far smaller than the
// widening (|mid| + rad)·2^(2−p) that from_endpoints adds, so the ball holds
// the exact image. A domain test on lo and hi runs first.
//
// sin and cos use the midpoint–radius method: both are 1-Lipschitz, so
// f(mid) ± rad holds the image; the midpoint is evaluated at no less than the
// working precision and widened by add_mid_rounding. The bound is not clipped
// to [−1, 1]. An infinite midpoint stands for the whole line and gives it; a
// finite midpoint with an infinite radius keeps its infinite radius. A
// midpoint past 2^65536 with a radius of at least 2 gives {0, rad} without
// evaluating f there (ball_far_and_wide).
//
// tan and cosh are monotone between their special points: tan is refused to
// the whole line when cos may vanish on the ball, cosh takes its minimum 1
// when the ball holds 0. abs, floor and ceil work on the end points directly;
// pow takes the corners of the two balls where the power is monotone.

#include <algorithm>
#include <cmath>
#include <limits>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "ball/internal.hpp"

namespace veltrane {

std::chrono::nanoseconds ball_function_duration(std::uint32_t p) {
  constexpr double kNsPerLimbLogSquared = 30;
  const double limbs = std::max(1.0, static_cast<double>(p) / 64);
  const double log = std::log2(limbs + 1);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(kNsPerLimbLogSquared * limbs * log * log));
}

using namespace ball_detail;

namespace {

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f at both ends at p + 32 bits, joined at p; `decreasing` swaps the ends.
ArbBall by_endpoints(const BigFloat& lo, const BigFloat& hi, std::uint32_t p, MpfrFn f, bool decreasing = false) {
  UnderflowWatch watch;
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat l = at(q, lo.inner()), h = at(q, hi.inner());
  BigFloat fl(q), fh(q);
  f(fl.inner_mut(), l.inner(), MPFR_RNDN);
  f(fh.inner_mut(), h.inner(), MPFR_RNDN);
  ArbBall out = decreasing ? ArbBall::from_endpoints(fh.inner(), fl.inner(), p)
                           : ArbBall::from_endpoints(fl.inner(), fh.inner(), p);
  watch.cover(out);
  return out;
}

ArbBall increasing(const ArbBall& x, MpfrFn f) { return by_endpoints(x.lo(), x.hi(), x.prec, f); }

// f(mid) at no less than p bits, rounded to p; radius x.rad; add_mid_rounding.
ArbBall lipschitz_one(const ArbBall& x, MpfrFn f) {
  std::uint32_t p = x.prec;
  if (!finite(x.mid)) return ArbBall::whole_line(p);
  if (ball_far_and_wide(x)) return ArbBall(fresh(p), x.rad, p);
  std::uint32_t own = x.mid.prec();
  BigFloat v(own > p ? own : p);
  f(v.inner_mut(), x.mid.inner(), MPFR_RNDN);
  ArbBall out(at(p, v.inner()), x.rad, p);
  out.add_mid_rounding();
  return out;
}

bool ge_int(const BigFloat& v, long n) { return !v.is_nan() && mpfr_cmp_si(v.inner(), n) >= 0; }
bool le_int(const BigFloat& v, long n) { return !v.is_nan() && mpfr_cmp_si(v.inner(), n) <= 0; }
bool gt_int(const BigFloat& v, long n) { return !v.is_nan() && mpfr_cmp_si(v.inner(), n) > 0; }
bool lt_int(const BigFloat& v, long n) { return !v.is_nan() && mpfr_cmp_si(v.inner(), n) < 0; }

using RoundFn = int (*)(mpfr_ptr, mpfr_srcptr);

// The ball of [r(lo), r(hi)] for an integer rounding r, without guard bits.
ArbBall integer_rounding(const ArbBall& x, RoundFn r) {
  std::uint32_t p = x.prec;
  BigFloat l(p), h(p);
  r(l.inner_mut(), x.lo().inner());
  r(h.inner_mut(), x.hi().inner());
  BigFloat m(p), d(p);
  mpfr_add(m.inner_mut(), l.inner(), h.inner(), MPFR_RNDN);
  mpfr_div_2ui(m.inner_mut(), m.inner(), 1, MPFR_RNDN);
  mpfr_sub(d.inner_mut(), h.inner(), l.inner(), MPFR_RNDN);
  mpfr_div_2ui(d.inner_mut(), d.inner(), 1, MPFR_RNDN);
  m.normalize_nan();
  ArbBall out(std::move(m), std::move(d), p);
  out.add_mid_rounding();
  return out;
}

}  // namespace

ArbBall ArbBall::exp(const ArbBall& x) { return increasing(x, mpfr_exp); }

std::optional<ArbBall> ArbBall::log(const ArbBall& x) {
  BigFloat l = x.lo();
  if (le_zero(l)) return std::nullopt;
  return by_endpoints(l, x.hi(), x.prec, mpfr_log);
}

std::optional<ArbBall> ArbBall::sqrt(const ArbBall& x) {
  BigFloat l = x.lo();
  if (sgn_neg(l)) return std::nullopt;  // −0 passes
  return by_endpoints(l, x.hi(), x.prec, mpfr_sqrt);
}

ArbBall ArbBall::sin(const ArbBall& x) { return lipschitz_one(x, mpfr_sin); }

ArbBall ArbBall::cos(const ArbBall& x) { return lipschitz_one(x, mpfr_cos); }

std::optional<ArbBall> ball_sinh(const ArbBall& x) { return increasing(x, mpfr_sinh); }
std::optional<ArbBall> ball_tanh(const ArbBall& x) { return increasing(x, mpfr_tanh); }
std::optional<ArbBall> ball_asinh(const ArbBall& x) { return increasing(x, mpfr_asinh); }
std::optional<ArbBall> ball_atan(const ArbBall& x) { return increasing(x, mpfr_atan); }

std::optional<ArbBall> ball_acosh(const ArbBall& x) {
  BigFloat l = x.lo();
  if (!ge_int(l, 1)) return std::nullopt;
  return by_endpoints(l, x.hi(), x.prec, mpfr_acosh);
}

std::optional<ArbBall> ball_atanh(const ArbBall& x) {
  BigFloat l = x.lo(), h = x.hi();
  if (!(gt_int(l, -1) && lt_int(h, 1))) return std::nullopt;
  return by_endpoints(l, h, x.prec, mpfr_atanh);
}

std::optional<ArbBall> ball_asin(const ArbBall& x) {
  BigFloat l = x.lo(), h = x.hi();
  if (!(ge_int(l, -1) && le_int(h, 1))) return std::nullopt;
  return by_endpoints(l, h, x.prec, mpfr_asin);
}

std::optional<ArbBall> ball_acos(const ArbBall& x) {
  BigFloat l = x.lo(), h = x.hi();
  if (!(ge_int(l, -1) && le_int(h, 1))) return std::nullopt;
  return by_endpoints(l, h, x.prec, mpfr_acos, /*decreasing=*/true);
}

std::optional<ArbBall> ball_tan(const ArbBall& x) {
  BigFloat l = x.lo(), h = x.hi();
  if (!finite(l) || !finite(h)) return std::nullopt;
  // The pole test runs on the ball widened by its own rounding, which covers
  // the outward ends [lo, hi] the tangent is then evaluated at.
  ArbBall c = ArbBall::cos(x.add_rounding_error());
  if (c.contains(0.0)) return ArbBall::whole_line(x.prec);
  return by_endpoints(l, h, x.prec, mpfr_tan);
}

std::optional<ArbBall> ball_cosh(const ArbBall& x) {
  std::uint32_t p = x.prec;
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat l = x.lo(), h = x.hi();
  BigFloat cl(q), ch(q);
  mpfr_cosh(cl.inner_mut(), at(q, l.inner()).inner(), MPFR_RNDN);
  mpfr_cosh(ch.inner_mut(), at(q, h.inner()).inner(), MPFR_RNDN);
  BigFloat upper = max_of(q, cl, ch);
  if (le_zero(l) && ge_zero(h)) {
    BigFloat one(q);
    mpfr_set_ui(one.inner_mut(), 1, MPFR_RNDN);
    return ArbBall::from_endpoints(one.inner(), upper.inner(), p);
  }
  BigFloat lower = min_of(q, cl, ch);
  return ArbBall::from_endpoints(lower.inner(), upper.inner(), p);
}

std::optional<ArbBall> ball_abs(const ArbBall& x) {
  std::uint32_t p = x.prec;
  BigFloat l = x.lo(), h = x.hi();
  if (le_zero(l) && ge_zero(h)) {
    BigFloat al(p), ah(p), half(p);
    mpfr_abs(al.inner_mut(), l.inner(), MPFR_RNDN);
    mpfr_abs(ah.inner_mut(), h.inner(), MPFR_RNDN);
    mpfr_max(half.inner_mut(), al.inner(), ah.inner(), MPFR_RNDN);
    mpfr_div_2ui(half.inner_mut(), half.inner(), 1, MPFR_RNDN);
    ArbBall out(half, half, p);
    return ArbBall::normalize(std::move(out));
  }
  BigFloat m(p);
  mpfr_abs(m.inner_mut(), x.mid.inner(), MPFR_RNDN);
  ArbBall out(std::move(m), x.rad, p);
  out.add_mid_rounding();
  return out;
}

std::optional<ArbBall> ball_floor(const ArbBall& x) { return integer_rounding(x, mpfr_floor); }
std::optional<ArbBall> ball_ceil(const ArbBall& x) { return integer_rounding(x, mpfr_ceil); }

std::optional<ArbBall> ArbBall::pow(const ArbBall& x, const ArbBall& y) {
  std::uint32_t p = x.prec;
  BigFloat xl = x.lo(), xh = x.hi(), yl = y.lo(), yh = y.hi();
  // Only an exact integer exponent gives a negative base a real power. The
  // integer is read from the midpoint itself, so an exponent whose midpoint
  // carries more bits than p is not mistaken for its rounding.
  const bool integral = y.is_exact() && mpfr_integer_p(y.mid.inner()) && mpfr_equal_p(yl.inner(), y.mid.inner());
  static_assert(sizeof(long) == sizeof(std::int64_t));
  // An integer beyond 64 bits: real, but not bounded here.
  auto integer_power = [&]() -> ArbBall {
    if (!mpfr_fits_slong_p(y.mid.inner(), MPFR_RNDN)) return whole_line(p);
    return powi(x, static_cast<std::int64_t>(mpfr_get_si(y.mid.inner(), MPFR_RNDN)));
  };
  if (!ge_zero(xl)) {
    // A base that holds a negative number (a non-finite base does too).
    if (!integral) return std::nullopt;
    return integer_power();
  }
  if (!finite(xh) || !finite(yl) || !finite(yh)) return whole_line(p);
  if (xl.is_zero() && !ge_zero(yl)) {
    // A base reaching 0 with an exponent reaching below 0: unbounded.
    if (integral) return integer_power();
    return whole_line(p);
  }

  // x ≥ 0 on the ball: x^y is monotone in each argument, so its extremes are
  // at the corners (MPFR gives 0^0 = 1).
  UnderflowWatch watch;
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat bases[2] = {at(q, xl.inner()), at(q, xh.inner())};
  BigFloat exps[2] = {at(q, yl.inner()), at(q, yh.inner())};
  std::optional<BigFloat> lower, upper;
  for (const BigFloat& b : bases) {
    for (const BigFloat& e : exps) {
      BigFloat v(q);
      mpfr_pow(v.inner_mut(), b.inner(), e.inner(), MPFR_RNDN);
      if (!finite(v)) return whole_line(p);
      if (!lower || lt(v, *lower)) lower = v;
      if (!upper || lt(*upper, v)) upper = v;
    }
  }
  ArbBall out = from_endpoints(lower->inner(), upper->inner(), p);
  watch.cover(out);
  return out;
}

}  // namespace veltrane
