// The exponential-integral family Ei, Si, Ci, Shi, Chi (and li = Ei ∘ ln) on
// MPFR numbers with a certified error, and their ball versions.
//
// All five are partial sums of one power series Σ x^k/(k·k!) — all terms for
// Ei, the odd ones for Si and Shi, the even ones for Ci and Chi, alternating
// in sign for Si and Ci — plus γ + ln|x| for Ei, Ci and Chi. The series is
// summed at P = p + E + 96 bits, where E = ⌈t·log₂ e⌉ extra bits make up for
// the cancellation between terms as large as e^t (t = |x| for Si and Ci,
// 2|x| for Ei of a negative argument, 0 where all terms have one sign).
// Summation stops once k > 2|x| + 4, where the terms at least halve from one
// to the next, and the term falls below the running sum of magnitudes times
// 2^−P; the tail is then below twice that term. The error charged,
// bound·(4k + 16)·2^−P, covers the tail and the roundings of the k steps
// (and the rounding of x to P bits, which moves the value by less than the
// same charge).
//
// The ball versions use monotonicity (Ei, li, Shi, Chi) or a bound on the
// derivative (|Si′| ≤ 1, |Ci′(x)| ≤ 1/x).

#include <algorithm>
#include <cmath>

#include "ball/ball.hpp"
#include "ball/kernels_mp.hpp"

namespace veltrane {

namespace {

constexpr double kLog2E = 1.4426950408889634;
constexpr long kMaxTerms = 4096;
constexpr double kMaxExtraBits = 2049;

struct KindInfo {
  bool odd_terms;    // includes odd k
  bool even_terms;   // includes even k
  bool alternating;  // sign (−1)^((k−1)/2) for odd k, (−1)^(k/2) for even k
  bool log_term;     // adds γ + ln|x|
  bool negative_ok;
};

KindInfo info(ExpintKind kind) {
  switch (kind) {
    case ExpintKind::Ei: return {true, true, false, true, true};
    case ExpintKind::Si: return {true, false, true, false, true};
    case ExpintKind::Ci: return {false, true, true, true, false};
    case ExpintKind::Shi: return {true, false, false, false, true};
    case ExpintKind::Chi: return {false, true, false, true, false};
  }
  return {false, false, false, false, false};
}

double extra_bits_factor(ExpintKind kind, double ax, bool negative) {
  switch (kind) {
    case ExpintKind::Ei: return negative ? 2 * ax : 0;
    case ExpintKind::Si:
    case ExpintKind::Ci: return ax;
    case ExpintKind::Shi:
    case ExpintKind::Chi: return 0;
  }
  return 0;
}

// |a| + |b| rounded up at p bits (b at any precision).
void add_up(BigFloat& acc, mpfr_srcptr b) { mpfr_add(acc.inner_mut(), acc.inner(), b, MPFR_RNDU); }

}  // namespace

std::optional<MidRad> expint_series_mpfr(ExpintKind kind, mpfr_srcptr x, std::uint32_t p) {
  ball_guard_prec(p, 0);  // rejects p = 0
  const KindInfo k_info = info(kind);
  if (!mpfr_number_p(x)) return std::nullopt;
  if (mpfr_zero_p(x)) {
    if (kind == ExpintKind::Si || kind == ExpintKind::Shi) return MidRad{BigFloat(p), BigFloat(p)};
    return std::nullopt;
  }
  bool negative = mpfr_sgn(x) < 0;
  if (negative && !k_info.negative_ok) return std::nullopt;

  BigFloat ax53(53);
  mpfr_abs(ax53.inner_mut(), x, MPFR_RNDN);
  double X = mpfr_get_d(ax53.inner(), MPFR_RNDN);
  if (!std::isfinite(X)) return std::nullopt;
  double extra = std::max(std::ceil(extra_bits_factor(kind, X, negative) * kLog2E), 0.0);
  if (extra >= kMaxExtraBits) return std::nullopt;
  std::uint32_t P = ball_guard_prec(ball_guard_prec(p, static_cast<std::uint32_t>(extra)), 96);

  BigFloat xP = BigFloat::from_mpfr(P, x), aP(P);
  mpfr_abs(aP.inner_mut(), xP.inner(), MPFR_RNDN);
  BigFloat w(P), v(P), tv(P), sum(P), bound(P), t(P), limit(P);
  mpfr_set_ui(w.inner_mut(), 1, MPFR_RNDN);
  mpfr_set_ui(v.inner_mut(), 1, MPFR_RNDN);
  long k = 1;
  bool complete = false;
  for (; k <= kMaxTerms; ++k) {
    mpfr_mul(w.inner_mut(), w.inner(), xP.inner(), MPFR_RNDN);
    mpfr_div_ui(w.inner_mut(), w.inner(), static_cast<unsigned long>(k), MPFR_RNDN);
    mpfr_mul(v.inner_mut(), v.inner(), aP.inner(), MPFR_RNDN);
    mpfr_div_ui(v.inner_mut(), v.inner(), static_cast<unsigned long>(k), MPFR_RNDN);
    mpfr_div_ui(tv.inner_mut(), v.inner(), static_cast<unsigned long>(k), MPFR_RNDN);
    bool odd = (k % 2) == 1;
    if ((odd && k_info.odd_terms) || (!odd && k_info.even_terms)) {
      mpfr_div_ui(t.inner_mut(), w.inner(), static_cast<unsigned long>(k), MPFR_RNDN);
      bool minus = false;
      if (k_info.alternating) minus = odd ? ((k - 1) / 2) % 2 == 1 : (k / 2) % 2 == 1;
      if (minus) {
        mpfr_sub(sum.inner_mut(), sum.inner(), t.inner(), MPFR_RNDN);
      } else {
        mpfr_add(sum.inner_mut(), sum.inner(), t.inner(), MPFR_RNDN);
      }
      mpfr_add(bound.inner_mut(), bound.inner(), tv.inner(), MPFR_RNDN);
    }
    if (static_cast<double>(k) > 2 * X + 4) {
      mpfr_div_2ui(limit.inner_mut(), bound.inner(), P, MPFR_RNDN);
      if (mpfr_lessequal_p(tv.inner(), limit.inner())) {
        complete = true;
        break;
      }
    }
  }
  if (!complete) return std::nullopt;

  if (k_info.log_term) {
    BigFloat g(P), l(P);
    mpfr_const_euler(g.inner_mut(), MPFR_RNDN);
    mpfr_log(l.inner_mut(), aP.inner(), MPFR_RNDN);
    mpfr_add(sum.inner_mut(), sum.inner(), g.inner(), MPFR_RNDN);
    mpfr_add(sum.inner_mut(), sum.inner(), l.inner(), MPFR_RNDN);
    mpfr_abs(l.inner_mut(), l.inner(), MPFR_RNDN);
    mpfr_add(bound.inner_mut(), bound.inner(), l.inner(), MPFR_RNDN);
    mpfr_add_ui(bound.inner_mut(), bound.inner(), 1, MPFR_RNDN);
  }
  mpfr_abs(t.inner_mut(), sum.inner(), MPFR_RNDN);
  mpfr_add(bound.inner_mut(), bound.inner(), t.inner(), MPFR_RNDN);
  if (!mpfr_number_p(sum.inner()) || !mpfr_number_p(bound.inner())) return std::nullopt;

  BigFloat e(P);
  mpfr_mul_ui(e.inner_mut(), bound.inner(), static_cast<unsigned long>(4 * k + 16), MPFR_RNDU);
  mpfr_div_2ui(e.inner_mut(), e.inner(), P, MPFR_RNDU);

  BigFloat mid = BigFloat::from_mpfr(p, sum.inner());
  mpfr_sub(t.inner_mut(), sum.inner(), mid.inner(), MPFR_RNDN);
  mpfr_abs(t.inner_mut(), t.inner(), MPFR_RNDN);
  mpfr_add(t.inner_mut(), t.inner(), e.inner(), MPFR_RNDU);
  BigFloat rad(p);
  mpfr_set(rad.inner_mut(), t.inner(), MPFR_RNDU);
  return MidRad{std::move(mid), std::move(rad)};
}

std::optional<MidRad> li_mpfr(mpfr_srcptr x, std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 96);
  if (!mpfr_number_p(x) || mpfr_sgn(x) < 0) return std::nullopt;
  if (mpfr_zero_p(x)) return MidRad{BigFloat(p), BigFloat(p)};
  // ln x correctly rounded at p + 96 bits: its error is at most 2^−(p+96)·|ln x|,
  // which moves Ei by at most |x|·2^−(p+96) (Ei′(L) = e^L/L).
  BigFloat L(q);
  mpfr_log(L.inner_mut(), x, MPFR_RNDN);
  std::optional<MidRad> ei = expint_series_mpfr(ExpintKind::Ei, L.inner(), p);
  if (!ei) return std::nullopt;
  BigFloat charge(ball_guard_prec(p, 32));
  mpfr_abs(charge.inner_mut(), x, MPFR_RNDU);
  mpfr_div_2ui(charge.inner_mut(), charge.inner(), q, MPFR_RNDU);
  add_up(charge, ei->rad.inner());
  BigFloat rad(p);
  mpfr_set(rad.inner_mut(), charge.inner(), MPFR_RNDU);
  return MidRad{std::move(ei->mid), std::move(rad)};
}

namespace {

// The two ends of a ball and whether both are finite.
struct Ends {
  BigFloat lo, hi;
  bool finite() const { return mpfr_number_p(lo.inner()) && mpfr_number_p(hi.inner()); }
};

Ends ends(const ArbBall& b) { return {b.lo(), b.hi()}; }

// {m, r + extra}: the sum rounded up to p bits via p + 32 bits.
ArbBall with_radius(const MidRad& k, mpfr_srcptr extra, std::uint32_t p) {
  BigFloat s(ball_guard_prec(p, 32));
  mpfr_add(s.inner_mut(), k.rad.inner(), extra, MPFR_RNDU);
  BigFloat r(p);
  mpfr_set(r.inner_mut(), s.inner(), MPFR_RNDU);
  return ArbBall(k.mid, std::move(r), p);
}

// The ball of [lower.mid − lower.rad, upper.mid + upper.rad], ends rounded
// outward at p + 32 bits.
ArbBall monotone(const MidRad& lower, const MidRad& upper, std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat a(q), b(q);
  mpfr_sub(a.inner_mut(), lower.mid.inner(), lower.rad.inner(), MPFR_RNDD);
  mpfr_add(b.inner_mut(), upper.mid.inner(), upper.rad.inner(), MPFR_RNDU);
  return ArbBall::from_endpoints_radius_up(a.inner(), b.inner(), p);
}

// Kernel values at both ends of an increasing (or decreasing) stretch.
std::optional<ArbBall> by_ends(ExpintKind kind, const Ends& e, std::uint32_t p, bool decreasing) {
  std::optional<MidRad> at_lo = expint_series_mpfr(kind, e.lo.inner(), p);
  if (!at_lo) return std::nullopt;
  std::optional<MidRad> at_hi = expint_series_mpfr(kind, e.hi.inner(), p);
  if (!at_hi) return std::nullopt;
  return decreasing ? monotone(*at_hi, *at_lo, p) : monotone(*at_lo, *at_hi, p);
}

}  // namespace

std::optional<ArbBall> si_ball(const ArbBall& x) {
  std::optional<MidRad> k = expint_series_mpfr(ExpintKind::Si, x.mid.inner(), x.prec);
  if (!k) return std::nullopt;
  return with_radius(*k, x.rad.inner(), x.prec);
}

std::optional<ArbBall> ci_ball(const ArbBall& x) {
  Ends e = ends(x);
  if (!e.finite() || mpfr_sgn(e.lo.inner()) <= 0) return std::nullopt;
  std::optional<MidRad> k = expint_series_mpfr(ExpintKind::Ci, x.mid.inner(), x.prec);
  if (!k) return std::nullopt;
  // |Ci′(t)| = |cos t|/t ≤ 1/lo on the ball; the product rounded up.
  BigFloat d(ball_guard_prec(x.prec, 32));
  mpfr_div(d.inner_mut(), x.rad.inner(), e.lo.inner(), MPFR_RNDU);
  return with_radius(*k, d.inner(), x.prec);
}

std::optional<ArbBall> ei_ball(const ArbBall& x) {
  Ends e = ends(x);
  if (!e.finite()) return std::nullopt;
  if (mpfr_sgn(e.lo.inner()) <= 0 && mpfr_sgn(e.hi.inner()) >= 0) return std::nullopt;
  // Ei′(t) = e^t/t: decreasing for t < 0, increasing for t > 0.
  return by_ends(ExpintKind::Ei, e, x.prec, mpfr_sgn(e.lo.inner()) <= 0);
}

std::optional<ArbBall> li_ball(const ArbBall& x) {
  Ends e = ends(x);
  if (!e.finite() || mpfr_sgn(e.lo.inner()) < 0) return std::nullopt;
  bool lo_below = mpfr_cmp_ui(e.lo.inner(), 1) <= 0;
  if (lo_below && mpfr_cmp_ui(e.hi.inner(), 1) >= 0) return std::nullopt;
  std::optional<MidRad> at_lo = li_mpfr(e.lo.inner(), x.prec);
  if (!at_lo) return std::nullopt;
  std::optional<MidRad> at_hi = li_mpfr(e.hi.inner(), x.prec);
  if (!at_hi) return std::nullopt;
  // li′(t) = 1/ln t: decreasing on [0, 1), increasing on (1, ∞).
  return lo_below ? monotone(*at_hi, *at_lo, x.prec) : monotone(*at_lo, *at_hi, x.prec);
}

std::optional<ArbBall> chi_ball(const ArbBall& x) {
  Ends e = ends(x);
  if (!e.finite() || mpfr_sgn(e.lo.inner()) <= 0) return std::nullopt;
  return by_ends(ExpintKind::Chi, e, x.prec, false);
}

std::optional<ArbBall> shi_ball(const ArbBall& x) {
  Ends e = ends(x);
  if (!e.finite()) return std::nullopt;
  return by_ends(ExpintKind::Shi, e, x.prec, false);
}

}  // namespace veltrane
