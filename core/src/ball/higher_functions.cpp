// Special functions on balls.
//
// digamma increases between its poles (ψ′ = ψ₁ > 0): end points, once the
// ball is known to hold no integer ≤ 0. J₀, J₁, erf and erfc have bounded
// derivatives (|J_n′| ≤ 1, |erf′| ≤ 2/√π): midpoint–radius. The Fresnel
// integrals take the kernel's certified ball at the midpoint and add the
// argument's radius (|S′|, |C′| ≤ 1). J₀, J₁ and the Fresnel integrals give
// {0, rad} for a midpoint past 2^65536 with a radius of at least 2
// (ball_far_and_wide). Trigamma decreases and Li₂ increases on their real domains:
// their kernels' values at both ends. Γ is convex and
// positive on (0, ∞): the larger end value bounds it above, and the two
// tangent lines at the ends (Γ′ = Γ·ψ) bound it below over the ball.

#include <cmath>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "ball/internal.hpp"
#include "ball/kernels_mp.hpp"

namespace veltrane {

using namespace ball_detail;

std::optional<ArbBall> ball_digamma(const ArbBall& x) {
  std::uint32_t p = x.prec;
  BigFloat l = x.lo(), h = x.hi();
  if (!finite(l) || !finite(h)) return std::nullopt;
  BigFloat c(p);
  mpfr_ceil(c.inner_mut(), l.inner());
  if (le(c, h) && le_zero(c)) return std::nullopt;  // a pole in [lo, hi]
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat fl(q), fh(q);
  mpfr_digamma(fl.inner_mut(), at(q, l.inner()).inner(), MPFR_RNDN);
  mpfr_digamma(fh.inner_mut(), at(q, h.inner()).inner(), MPFR_RNDN);
  return ArbBall::from_endpoints(fl.inner(), fh.inner(), p);
}

std::optional<ArbBall> ball_bessel_j(const ArbBall& x, int order) {
  if (order != 0 && order != 1) return std::nullopt;
  std::uint32_t p = x.prec;
  // An infinite midpoint stands for the whole line, not for J_n(±∞) = 0.
  if (!finite(x.mid)) return ArbBall::whole_line(p);
  if (ball_far_and_wide(x)) return ArbBall(fresh(p), x.rad, p);
  BigFloat m = at(p, x.mid.inner());
  BigFloat v(p);
  mpfr_jn(v.inner_mut(), order, m.inner(), MPFR_RNDN);
  v.normalize_nan();
  // J_n is evaluated at the midpoint rounded to p bits; the distance from the
  // true midpoint (0 unless it carries more bits) joins the radius.
  BigFloat r = x.rad;
  if (!mpfr_equal_p(m.inner(), x.mid.inner()) && finite(x.mid)) {
    BigFloat d(ball_guard_prec(x.mid.prec(), 1));
    mpfr_sub(d.inner_mut(), x.mid.inner(), m.inner(), MPFR_RNDN);
    mpfr_abs(d.inner_mut(), d.inner(), MPFR_RNDU);
    mpfr_add(r.inner_mut(), r.inner(), d.inner(), MPFR_RNDU);
  }
  ArbBall out(std::move(v), std::move(r), p);
  out.add_mid_rounding();
  return out;
}

BigFloat erf_derivative_bound(std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat c(q);
  mpfr_const_pi(c.inner_mut(), MPFR_RNDN);
  mpfr_sqrt(c.inner_mut(), c.inner(), MPFR_RNDN);
  mpfr_ui_div(c.inner_mut(), 2, c.inner(), MPFR_RNDN);
  BigFloat r = at(p, c.inner());
  if (mpfr_less_p(r.inner(), c.inner())) mpfr_nextabove(r.inner_mut());
  return r;
}

namespace {

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f(mid) at no less than p bits, rounded to p; radius rad·2/√π rounded up.
ArbBall erf_like(const ArbBall& x, MpfrFn f) {
  std::uint32_t p = x.prec;
  // An infinite midpoint stands for the whole line, not for erf(±∞) = ±1.
  if (!finite(x.mid)) return ArbBall::whole_line(p);
  UnderflowWatch watch;
  std::uint32_t own = x.mid.prec();
  BigFloat v(own > p ? own : p);
  f(v.inner_mut(), x.mid.inner(), MPFR_RNDN);
  BigFloat r(p);
  mpfr_mul(r.inner_mut(), x.rad.inner(), erf_derivative_bound(p).inner(), MPFR_RNDU);
  ArbBall out(at(p, v.inner()), std::move(r), p);
  out.add_mid_rounding();
  watch.cover(out);
  return out;
}

// A ball {(a + b)/2, |b − a|/2} at p bits, widened by add_mid_rounding.
ArbBall between(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p) {
  ArbBall out = endpoint_ball(a, b, p);
  out.add_mid_rounding();
  return out;
}

}  // namespace

std::optional<ArbBall> ball_erf(const ArbBall& x) { return erf_like(x, mpfr_erf); }

std::optional<ArbBall> ball_erfc(const ArbBall& x) { return erf_like(x, mpfr_erfc); }

std::optional<ArbBall> ball_fresnel(const ArbBall& x, FresnelPart part) {
  std::uint32_t p = x.prec;
  if (ball_far_and_wide(x)) return ArbBall(fresh(p), x.rad, p);
  auto k = fresnel_mpfr(x.mid.inner(), p);
  if (!k) return std::nullopt;
  const ArbBall& kb = part == FresnelPart::S ? k->first : k->second;
  BigFloat r(p);
  mpfr_add(r.inner_mut(), x.rad.inner(), kb.rad.inner(), MPFR_RNDU);
  return ArbBall(kb.mid, std::move(r), p);
}

std::optional<ArbBall> ball_trigamma(const ArbBall& x) {
  std::uint32_t p = x.prec;
  BigFloat lo = x.lo(), hi = x.hi();
  double l = mpfr_get_d(lo.inner(), MPFR_RNDN), h = mpfr_get_d(hi.inner(), MPFR_RNDN);
  if (!(l > 0) || !std::isfinite(l) || !std::isfinite(h)) return std::nullopt;
  std::uint32_t q = ball_guard_prec(p, 32);
  std::optional<BigFloat> tl = trigamma_mpfr(at(q, lo.inner()).inner());
  if (!tl) return std::nullopt;
  std::optional<BigFloat> th = trigamma_mpfr(at(q, hi.inner()).inner());
  if (!th) return std::nullopt;
  return between(tl->inner(), th->inner(), p);
}

std::optional<ArbBall> ball_dilog(const ArbBall& x) {
  std::uint32_t p = x.prec;
  std::optional<ArbBall> dl = dilog_mpfr(x.lo().inner(), p);
  if (!dl) return std::nullopt;
  std::optional<ArbBall> dh = dilog_mpfr(x.hi().inner(), p);
  if (!dh) return std::nullopt;
  return between(dl->lo().inner(), dh->hi().inner(), p);
}

std::optional<ArbBall> ball_gamma(const ArbBall& x) {
  std::uint32_t p = x.prec;
  BigFloat lo = x.lo(), hi = x.hi();
  if (!finite(lo) || !finite(hi) || le_zero(lo)) return std::nullopt;
  std::uint32_t g = ball_guard_prec(p, 32);
  auto rounded = [&](MpfrFn f, const BigFloat& at_point) {
    BigFloat v(g);
    f(v.inner_mut(), at_point.inner(), MPFR_RNDN);
    return ArbBall::from_float_rounded(v.inner(), p);
  };
  ArbBall bl = rounded(mpfr_gamma, lo), bh = rounded(mpfr_gamma, hi);
  ArbBall psi_l = rounded(mpfr_digamma, lo), psi_h = rounded(mpfr_digamma, hi);
  BigFloat width(g);
  mpfr_sub(width.inner_mut(), hi.inner(), lo.inner(), MPFR_RNDN);
  ArbBall w = ArbBall::from_float_rounded(width.inner(), p);

  BigFloat upper = max_of(p, bl.hi(), bh.hi());
  // Tangent values at the far end: Γ(lo) + Γ′(lo)·w and Γ(hi) − Γ′(hi)·w.
  ArbBall el = ArbBall::add(bl, ArbBall::mul(ArbBall::mul(bl, psi_l), w));
  ArbBall eh = ArbBall::sub(bh, ArbBall::mul(ArbBall::mul(bh, psi_h), w));
  BigFloat m1 = min_of(p, bl.lo(), el.lo());
  BigFloat m2 = min_of(p, bh.lo(), eh.lo());
  BigFloat lower = max_of(p, m1, m2);
  if (sgn_neg(lower)) mpfr_set_zero(lower.inner_mut(), 1);
  return ArbBall::from_endpoints(lower.inner(), upper.inner(), p);
}

}  // namespace veltrane
