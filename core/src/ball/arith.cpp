// Ball arithmetic: sum, difference, product, quotient, negation, integer
// powers and the hull of two balls.
//
// Sums and products combine midpoints at p bits and radii at p + 32 bits
// (p the larger working precision), then widen by add_mid_rounding: the
// product's radius |x|·ry + |y|·rx + rx·ry is the exact bound of the midpoint
// product's deviation. Quotients and powers are formed from the outward end
// points at p + 32 bits and turned back into a ball with from_endpoints; a
// monotone map on each end is all they need (for even powers, the minimum at
// 0 when the ball holds it).

#include <limits>

#include "ball/ball.hpp"
#include "ball/internal.hpp"

namespace veltrane {

using namespace ball_detail;

namespace {

std::uint32_t larger(std::uint32_t a, std::uint32_t b) { return a > b ? a : b; }

ArbBall add_or_sub(const ArbBall& x, const ArbBall& y, bool subtract) {
  UnderflowWatch watch;
  std::uint32_t p = larger(x.prec, y.prec);
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat m(p);
  if (subtract) {
    mpfr_sub(m.inner_mut(), x.mid.inner(), y.mid.inner(), MPFR_RNDN);
  } else {
    mpfr_add(m.inner_mut(), x.mid.inner(), y.mid.inner(), MPFR_RNDN);
  }
  Scratch r(q);
  mpfr_add(r.get(), x.rad.inner(), y.rad.inner(), MPFR_RNDN);
  ArbBall out(std::move(m), at(p, r.get()), p);
  out.add_mid_rounding();
  watch.cover(out);
  return ArbBall::normalize(std::move(out));
}

// x^n for n ≥ 1 as an unsigned magnitude.
ArbBall powi_positive(const ArbBall& x, std::uint64_t n) {
  std::uint32_t p = x.prec;
  if (n > std::numeric_limits<std::uint32_t>::max()) return ArbBall::whole_line(p);
  Scratch l(p), h(p);
  lo_into(x, l);
  hi_into(x, h);
  if (!finite(l.get()) || !finite(h.get())) return ArbBall::whole_line(p);
  UnderflowWatch watch;
  std::uint32_t q = ball_guard_prec(p, 32);
  Scratch a(q), b(q);
  mpfr_pow_ui(a.get(), l.get(), static_cast<unsigned long>(n), MPFR_RNDN);
  mpfr_pow_ui(b.get(), h.get(), static_cast<unsigned long>(n), MPFR_RNDN);
  bool a_lower = mpfr_lessequal_p(a.get(), b.get()) != 0;
  Scratch& lower = a_lower ? a : b;
  const Scratch& upper = a_lower ? b : a;
  if (n % 2 == 0 && mpfr_sgn(l.get()) <= 0 && mpfr_sgn(h.get()) >= 0) mpfr_set_zero(lower.get(), 1);
  ArbBall out = ArbBall::from_endpoints(lower.get(), upper.get(), p);
  watch.cover(out);
  return out;
}

}  // namespace

ArbBall ArbBall::add(const ArbBall& x, const ArbBall& y) { return add_or_sub(x, y, false); }

ArbBall ArbBall::sub(const ArbBall& x, const ArbBall& y) { return add_or_sub(x, y, true); }

void ArbBall::add_assign(ArbBall& x, const ArbBall& y) { add_into(x, x, y); }

namespace {

// Whether out's floats can take a result of p bits in place.
bool ball_holds_prec(const ArbBall& out, std::uint32_t p) { return out.mid.prec() == p && out.rad.prec() == p; }

// The last steps of add_or_sub and mul on a ball computed in place: the
// radius (at q bits) rounded to out's p bits, the midpoint's rounding added,
// a non-finite result made the whole line.
void ball_finish_in_place(ArbBall& out, mpfr_srcptr mid, mpfr_srcptr rad, std::uint32_t p,
                          const UnderflowWatch& watch) {
  // Exact: mid already has p bits.
  if (mid != out.mid.inner()) mpfr_set(out.mid.inner_mut(), mid, MPFR_RNDN);
  mpfr_set(out.rad.inner_mut(), rad, MPFR_RNDN);
  out.rad.normalize_nan();
  out.prec = p;
  out.add_mid_rounding();
  watch.cover(out);
  if (out.is_non_finite()) out = ArbBall::whole_line(p);
}

}  // namespace

void ArbBall::add_into(ArbBall& out, const ArbBall& x, const ArbBall& y) {
  std::uint32_t p = larger(x.prec, y.prec);
  if (!ball_holds_prec(out, p)) {
    out = add(x, y);
    return;
  }
  // The steps of add_or_sub; the radius is read before out is written, and
  // the midpoint goes through a scratch value when out is an operand.
  UnderflowWatch watch;
  std::uint32_t q = ball_guard_prec(p, 32);
  Scratch r(q);
  mpfr_add(r.get(), x.rad.inner(), y.rad.inner(), MPFR_RNDN);
  if (&out == &x || &out == &y) {
    Scratch m(p);
    mpfr_add(m.get(), x.mid.inner(), y.mid.inner(), MPFR_RNDN);
    ball_finish_in_place(out, m.get(), r.get(), p, watch);
  } else {
    mpfr_add(out.mid.inner_mut(), x.mid.inner(), y.mid.inner(), MPFR_RNDN);
    ball_finish_in_place(out, out.mid.inner(), r.get(), p, watch);
  }
}

void ArbBall::mul_into(ArbBall& out, const ArbBall& x, const ArbBall& y) {
  std::uint32_t p = larger(x.prec, y.prec);
  if (!ball_holds_prec(out, p)) {
    out = mul(x, y);
    return;
  }
  // The steps of mul, every operand read before out is written.
  UnderflowWatch watch;
  std::uint32_t q = ball_guard_prec(p, 32);
  Scratch m(p), a(q), b(q), r(q), t(q);
  mpfr_mul(m.get(), x.mid.inner(), y.mid.inner(), MPFR_RNDN);
  mpfr_abs(a.get(), x.mid.inner(), MPFR_RNDN);
  mpfr_abs(b.get(), y.mid.inner(), MPFR_RNDN);
  mpfr_mul(r.get(), a.get(), y.rad.inner(), MPFR_RNDN);
  mpfr_mul(t.get(), b.get(), x.rad.inner(), MPFR_RNDN);
  mpfr_add(r.get(), r.get(), t.get(), MPFR_RNDN);
  mpfr_mul(t.get(), x.rad.inner(), y.rad.inner(), MPFR_RNDN);
  mpfr_add(r.get(), r.get(), t.get(), MPFR_RNDN);
  ball_finish_in_place(out, m.get(), r.get(), p, watch);
}

void ArbBall::assign(ArbBall& out, const ArbBall& x) {
  if (&out == &x) return;
  if (out.mid.prec() != x.mid.prec() || out.rad.prec() != x.rad.prec()) {
    out = x;
    return;
  }
  mpfr_set(out.mid.inner_mut(), x.mid.inner(), MPFR_RNDN);
  mpfr_set(out.rad.inner_mut(), x.rad.inner(), MPFR_RNDN);
  out.prec = x.prec;
}

void ArbBall::add_symmetric_assign(ArbBall& x, mpfr_srcptr v, std::uint32_t p) {
  (void)ball_guard_prec(p, 0);  // panics on a zero precision
  // The symmetric ball's radius: |v| rounded up, then add_rounding_error of
  // {+0, r}: (|0| + r)·2^(2−p) added at p bits.
  UnderflowWatch watch;
  Scratch r(p), s(p), u(p), w(p);
  mpfr_abs(r.get(), v, MPFR_RNDU);
  const std::uint32_t pr = larger(x.prec, p);
  if (!finite(r.get()) || !ball_holds_prec(x, pr)) {
    BigFloat rad(p);
    mpfr_set(rad.inner_mut(), r.get(), MPFR_RNDN);
    rad.normalize_nan();
    x = add(x, ArbBall(BigFloat(p), std::move(rad), p).add_rounding_error());
    return;
  }
  mpfr_set(s.get(), r.get(), MPFR_RNDN);
  mpfr_set_ui(u.get(), 1, MPFR_RNDN);
  mpfr_div_2ui(u.get(), u.get(), widen_shift(p), MPFR_RNDN);
  mpfr_mul(s.get(), s.get(), u.get(), MPFR_RNDN);
  mpfr_add(w.get(), r.get(), s.get(), MPFR_RNDN);
  // The steps of add_into with the ball {+0, w}.
  std::uint32_t q = ball_guard_prec(pr, 32);
  Scratch rq(q), zero(p);
  mpfr_add(rq.get(), x.rad.inner(), w.get(), MPFR_RNDN);
  mpfr_add(x.mid.inner_mut(), x.mid.inner(), zero.get(), MPFR_RNDN);
  ball_finish_in_place(x, x.mid.inner(), rq.get(), pr, watch);
}

void ArbBall::add_zero_hull_assign(ArbBall& x, const ArbBall& c, std::uint32_t p) {
  (void)ball_guard_prec(p, 0);  // panics on a zero precision
  // The steps of union_(Z, c): the outward ends of Z are −0 and +0 (+0 − +0
  // rounded down, +0 + +0 rounded up), those of c are lo() and hi() at c's
  // working precision; the lower of the two lower ends and the upper of the
  // upper ones go through from_endpoints_at_prec at the larger precision.
  UnderflowWatch watch;
  const std::uint32_t ph = larger(p, c.prec);
  Scratch zl(p), zh(p), cl(c.prec), ch(c.prec);
  mpfr_set_zero(zl.get(), -1);
  if (!finite(c.mid) || !finite(c.rad)) {
    mpfr_set_inf(cl.get(), -1);
    mpfr_set_inf(ch.get(), 1);
  } else {
    mpfr_sub(cl.get(), c.mid.inner(), c.rad.inner(), MPFR_RNDD);
    mpfr_add(ch.get(), c.mid.inner(), c.rad.inner(), MPFR_RNDU);
  }
  mpfr_srcptr lower = mpfr_less_p(cl.get(), zl.get()) != 0 ? cl.get() : zl.get();
  mpfr_srcptr upper = mpfr_less_p(zh.get(), ch.get()) != 0 ? ch.get() : zh.get();
  // endpoint_ball, then add_rounding_error (the whole line when the ball is
  // not finite).
  Scratch hm(ph), hr(ph);
  endpoint_halves(hm.get(), hr.get(), lower, upper);
  if (!finite(hm.get()) || mpfr_nan_p(hr.get()) != 0 || (mpfr_inf_p(hr.get()) != 0 && mpfr_signbit(hr.get()) == 0)) {
    mpfr_set_zero(hm.get(), 1);
    mpfr_set_inf(hr.get(), 1);
  } else {
    Scratch s(ph), u(ph);
    rounding_error_amount(s.get(), u.get(), hm.get(), hr.get(), ph);
    mpfr_add(hr.get(), hr.get(), s.get(), MPFR_RNDN);
  }
  // The steps of add_into with the hull {hm, hr}.
  const std::uint32_t pr = larger(x.prec, ph);
  if (!ball_holds_prec(x, pr)) {
    x = add(x, ArbBall(at(ph, hm.get()), at(ph, hr.get()), ph));
    return;
  }
  std::uint32_t q = ball_guard_prec(pr, 32);
  Scratch rq(q);
  mpfr_add(rq.get(), x.rad.inner(), hr.get(), MPFR_RNDN);
  mpfr_add(x.mid.inner_mut(), x.mid.inner(), hm.get(), MPFR_RNDN);
  ball_finish_in_place(x, x.mid.inner(), rq.get(), pr, watch);
}

void ArbBall::neg_assign(ArbBall& x) {
  // The steps of neg on x itself.
  if (!x.mid.is_nan()) mpfr_neg(x.mid.inner_mut(), x.mid.inner(), MPFR_RNDN);
  if (x.is_non_finite()) x = whole_line(x.prec);
}

ArbBall ArbBall::mul(const ArbBall& x, const ArbBall& y) {
  UnderflowWatch watch;
  std::uint32_t p = larger(x.prec, y.prec);
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat m(p);
  mpfr_mul(m.inner_mut(), x.mid.inner(), y.mid.inner(), MPFR_RNDN);
  Scratch a(q), b(q), r(q), t(q);
  mpfr_abs(a.get(), x.mid.inner(), MPFR_RNDN);
  mpfr_abs(b.get(), y.mid.inner(), MPFR_RNDN);
  mpfr_mul(r.get(), a.get(), y.rad.inner(), MPFR_RNDN);
  mpfr_mul(t.get(), b.get(), x.rad.inner(), MPFR_RNDN);
  mpfr_add(r.get(), r.get(), t.get(), MPFR_RNDN);
  mpfr_mul(t.get(), x.rad.inner(), y.rad.inner(), MPFR_RNDN);
  mpfr_add(r.get(), r.get(), t.get(), MPFR_RNDN);
  ArbBall out(std::move(m), at(p, r.get()), p);
  out.add_mid_rounding();
  watch.cover(out);
  return normalize(std::move(out));
}

std::optional<ArbBall> ArbBall::div(const ArbBall& x, const ArbBall& y) {
  if (y.contains(0.0)) return std::nullopt;
  UnderflowWatch watch;
  std::uint32_t p = larger(x.prec, y.prec);
  std::uint32_t q = ball_guard_prec(p, 32);
  // The end points at each ball's working precision: their values are those
  // of lo() and hi(), which q bits hold exactly.
  Scratch xl(x.prec), xh(x.prec), yl(y.prec), yh(y.prec);
  lo_into(x, xl);
  hi_into(x, xh);
  lo_into(y, yl);
  hi_into(y, yh);
  Scratch q0(q), q1(q), q2(q), q3(q);
  mpfr_div(q0.get(), xl.get(), yl.get(), MPFR_RNDN);
  mpfr_div(q1.get(), xl.get(), yh.get(), MPFR_RNDN);
  mpfr_div(q2.get(), xh.get(), yl.get(), MPFR_RNDN);
  mpfr_div(q3.get(), xh.get(), yh.get(), MPFR_RNDN);
  const mpfr_srcptr quot[4] = {q0.get(), q1.get(), q2.get(), q3.get()};
  for (mpfr_srcptr v : quot) {
    if (mpfr_nan_p(v) != 0) return std::nullopt;
  }
  mpfr_srcptr lower = quot[0], upper = quot[0];
  for (int i = 1; i < 4; ++i) {
    if (mpfr_less_p(quot[i], lower) != 0) lower = quot[i];
    if (mpfr_less_p(upper, quot[i]) != 0) upper = quot[i];
  }
  ArbBall out = from_endpoints(lower, upper, p);
  watch.cover(out);
  return out;
}

ArbBall ArbBall::neg(const ArbBall& x) {
  ArbBall out = x;
  if (!out.mid.is_nan()) mpfr_neg(out.mid.inner_mut(), out.mid.inner(), MPFR_RNDN);
  return normalize(std::move(out));
}

ArbBall ArbBall::powi(const ArbBall& x, std::int64_t n) {
  std::uint32_t p = x.prec;
  if (n == 0) return exact_int(1, p);
  if (n > 0) return powi_positive(x, static_cast<std::uint64_t>(n));
  // |n| as an unsigned magnitude, so that n = −2^63 does not overflow.
  std::uint64_t magnitude = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n);
  ArbBall w = powi_positive(x, magnitude);
  std::optional<ArbBall> inv = div(exact_int(1, p), w);
  if (!inv) return whole_line(p);
  return std::move(*inv);
}

ArbBall ArbBall::union_(const ArbBall& x, const ArbBall& y) {
  std::uint32_t p = larger(x.prec, y.prec);
  BigFloat xl = x.lo(), yl = y.lo(), xh = x.hi(), yh = y.hi();
  const BigFloat& lower = lt(yl, xl) ? yl : xl;
  const BigFloat& upper = lt(xh, yh) ? yh : xh;
  return from_endpoints_at_prec(lower.inner(), upper.inner(), p);
}

}  // namespace veltrane
