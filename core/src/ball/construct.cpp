// Constructors of balls and the two widening rules.
//
// Two rules add the rounding error of a midpoint to a radius, and which one an
// operation uses is part of its definition:
//   add_mid_rounding    in place, the amount formed at p + 32 bits; a finite
//                       midpoint with an infinite radius stays as it is;
//   add_rounding_error  a new ball, the amount formed at p bits; every
//                       non-finite ball becomes the whole line.
// Both add (|mid| + rad)·2^(2−p), four units in the last place of the larger
// end, which bounds the errors of the few nearest roundings an operation makes.

#include <limits>

#include "ball/ball.hpp"
#include "ball/internal.hpp"
#include "base/panic.hpp"

namespace veltrane {

using namespace ball_detail;

std::uint32_t ball_guard_prec(std::uint32_t p, std::uint32_t g) {
  if (p == 0) panic("ArbBall: working precision must be at least 1 bit");
  std::uint64_t q = static_cast<std::uint64_t>(p) + g;
  constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(q > cap ? cap : q);
}

namespace {

void check_prec(std::uint32_t p) {
  if (p == 0) panic("ArbBall: working precision must be at least 1 bit");
}

// The f64 value x at p bits; returns whether the rounding was inexact and, when
// it was, |x − mid| (exact at 64 bits: both are multiples of x's last place).
bool set_f64(BigFloat& mid, double x, BigFloat& err) {
  int t = mpfr_set_d(mid.inner_mut(), x, MPFR_RNDN);
  mid.normalize_nan();
  if (t == 0 || !finite(mid)) return false;
  mpfr_set_d(err.inner_mut(), x, MPFR_RNDN);
  mpfr_sub(err.inner_mut(), err.inner(), mid.inner(), MPFR_RNDU);
  mpfr_abs(err.inner_mut(), err.inner(), MPFR_RNDU);
  return true;
}

}  // namespace

ArbBall ArbBall::whole_line(std::uint32_t p) {
  check_prec(p);
  BigFloat r(p);
  mpfr_set_inf(r.inner_mut(), 1);
  return ArbBall(BigFloat(p), std::move(r), p);
}

ArbBall ArbBall::exact_int(long v, std::uint32_t p) {
  check_prec(p);
  BigFloat m(p);
  mpfr_set_si(m.inner_mut(), v, MPFR_RNDN);
  return ArbBall(std::move(m), BigFloat(p), p);
}

ArbBall ArbBall::new_(double mid_value, double rad_value, std::uint32_t p) {
  check_prec(p);
  BigFloat m(p), r(p), err(64);
  bool inexact = set_f64(m, mid_value, err);
  // At p ≥ 53 both values are exact, so rounding up changes nothing there.
  mpfr_set_d(r.inner_mut(), rad_value, MPFR_RNDU);
  mpfr_abs(r.inner_mut(), r.inner(), MPFR_RNDU);
  if (mpfr_nan_p(r.inner())) r.normalize_nan();
  if (inexact) mpfr_add(r.inner_mut(), r.inner(), err.inner(), MPFR_RNDU);
  return ArbBall(std::move(m), std::move(r), p);
}

ArbBall ArbBall::from_f64(double x, std::uint32_t p) {
  check_prec(p);
  BigFloat m(p), r(p), err(64);
  if (set_f64(m, x, err)) mpfr_set(r.inner_mut(), err.inner(), MPFR_RNDU);
  return ArbBall(std::move(m), std::move(r), p);
}

ArbBall ArbBall::from_rational(const BigRat& q, std::uint32_t p) {
  check_prec(p);
  BigFloat m(p), r(p);
  int t = mpfr_set_q(m.inner_mut(), q.get_mpq_t(), MPFR_RNDN);
  if (!finite(m)) return whole_line(p);
  if (t != 0) {
    // The exact distance from q to its p-bit midpoint, rounded up: the ball
    // then contains q itself, not only its 2p-bit approximation.
    BigRat m_exact;
    mpfr_get_q(m_exact.get_mpq_t(), m.inner());
    BigRat d = q - m_exact;
    d = abs(d);
    mpfr_set_q(r.inner_mut(), d.get_mpq_t(), MPFR_RNDU);
  }
  return ArbBall(std::move(m), std::move(r), p);
}

ArbBall ArbBall::from_float_rounded(mpfr_srcptr x, std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat m = at(p, x);
  BigFloat d(q);
  mpfr_sub(d.inner_mut(), x, m.inner(), MPFR_RNDN);
  mpfr_abs(d.inner_mut(), d.inner(), MPFR_RNDN);
  ArbBall b(std::move(m), at(p, d.inner()), p);
  b.add_mid_rounding();
  return b;
}

ArbBall ArbBall::from_float_at_prec(mpfr_srcptr x, std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 16);
  BigFloat m = at(p, x);
  BigFloat d = at(q, x);
  mpfr_sub(d.inner_mut(), d.inner(), m.inner(), MPFR_RNDN);
  mpfr_abs(d.inner_mut(), d.inner(), MPFR_RNDN);
  ArbBall b(std::move(m), at(p, d.inner()), p);
  return b.add_rounding_error();
}

ArbBall ArbBall::from_float_widened(mpfr_srcptr x, std::uint32_t p) {
  check_prec(p);
  ArbBall b(at(p, x), BigFloat(p), p);
  return b.add_rounding_error();
}

ArbBall ArbBall::pi(std::uint32_t p) {
  check_prec(p);
  BigFloat m(p);
  mpfr_const_pi(m.inner_mut(), MPFR_RNDN);
  ArbBall b(std::move(m), BigFloat(p), p);
  return b.add_rounding_error();
}

ArbBall ArbBall::from_endpoints(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 32);
  Scratch s(q), d(q);
  mpfr_add(s.get(), a, b, MPFR_RNDN);
  mpfr_div_2ui(s.get(), s.get(), 1, MPFR_RNDN);
  mpfr_sub(d.get(), b, a, MPFR_RNDN);
  mpfr_div_2ui(d.get(), d.get(), 1, MPFR_RNDN);
  BigFloat r = at(p, d.get());
  mpfr_abs(r.inner_mut(), r.inner(), MPFR_RNDN);
  ArbBall out(at(p, s.get()), std::move(r), p);
  out.add_mid_rounding();
  return normalize(std::move(out));
}

ArbBall ball_detail::endpoint_ball(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p) {
  BigFloat m(p), r(p);
  endpoint_halves(m.inner_mut(), r.inner_mut(), a, b);
  m.normalize_nan();
  r.normalize_nan();
  return ArbBall(std::move(m), std::move(r), p);
}

ArbBall ArbBall::from_endpoints_at_prec(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p) {
  check_prec(p);
  return endpoint_ball(a, b, p).add_rounding_error();
}

ArbBall ArbBall::from_endpoints_radius_up(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 32);
  BigFloat s(q);
  mpfr_add(s.inner_mut(), a, b, MPFR_RNDN);
  mpfr_div_2ui(s.inner_mut(), s.inner(), 1, MPFR_RNDN);
  BigFloat m = at(p, s.inner());
  // Each distance |b − m| and |m − a| is bounded by the larger of its two
  // upward-rounded differences, so the radius is an upper bound of both.
  BigFloat r(q), t(q);
  mpfr_set_zero(r.inner_mut(), 1);
  auto take = [&](mpfr_srcptr u, mpfr_srcptr v) {
    mpfr_sub(t.inner_mut(), u, v, MPFR_RNDU);
    mpfr_max(r.inner_mut(), r.inner(), t.inner(), MPFR_RNDU);
    if (mpfr_nan_p(t.inner())) mpfr_set_nan(r.inner_mut());
  };
  take(b, m.inner());
  take(m.inner(), b);
  take(m.inner(), a);
  take(a, m.inner());
  BigFloat rp = at_dir(p, r.inner(), MPFR_RNDU);
  rp.normalize_nan();
  return ArbBall(std::move(m), std::move(rp), p);
}

ArbBall ArbBall::from_value_and_error(mpfr_srcptr v, mpfr_srcptr e, std::uint32_t p) {
  check_prec(p);
  BigFloat m = at(p, v);
  BigFloat r(p);
  mpfr_abs(r.inner_mut(), e, MPFR_RNDU);
  // |v − mid| at max(prec v, p) + 32 bits, then at p bits.
  std::uint32_t pv = static_cast<std::uint32_t>(mpfr_get_prec(v));
  BigFloat d(ball_guard_prec(pv > p ? pv : p, 32));
  mpfr_sub(d.inner_mut(), v, m.inner(), MPFR_RNDN);
  mpfr_abs(d.inner_mut(), d.inner(), MPFR_RNDN);
  mpfr_add(r.inner_mut(), r.inner(), d.inner(), MPFR_RNDU);
  BigFloat u(p);
  mpfr_abs(u.inner_mut(), m.inner(), MPFR_RNDU);
  mpfr_div_2ui(u.inner_mut(), u.inner(), widen_shift(p), MPFR_RNDU);
  mpfr_add(r.inner_mut(), r.inner(), u.inner(), MPFR_RNDU);
  r.normalize_nan();
  return ArbBall(std::move(m), std::move(r), p);
}

bool ArbBall::is_non_finite() const { return !finite(mid) || rad.is_nan() || (rad.is_inf() && !rad.sign_bit()); }

void ArbBall::add_mid_rounding() {
  std::uint32_t p = prec;
  if (!finite(mid) || rad.is_nan()) {
    *this = whole_line(p);
    return;
  }
  std::uint32_t q = ball_guard_prec(p, 32);
  Scratch t(q);
  mpfr_abs(t.get(), mid.inner(), MPFR_RNDN);
  mpfr_add(t.get(), t.get(), rad.inner(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), widen_shift(p), MPFR_RNDN);
  mpfr_add(rad.inner_mut(), rad.inner(), t.get(), MPFR_RNDN);
}

ArbBall ArbBall::add_rounding_error() const {
  std::uint32_t p = prec;
  if (is_non_finite()) return whole_line(p);
  check_prec(p);
  Scratch s(p), u(p);
  rounding_error_amount(s.get(), u.get(), mid.inner(), rad.inner(), p);
  BigFloat r(rad.prec());
  mpfr_add(r.inner_mut(), rad.inner(), s.get(), MPFR_RNDN);
  return ArbBall(mid, std::move(r), p);
}

ArbBall ArbBall::normalize(ArbBall x) {
  if (x.is_non_finite()) return whole_line(x.prec);
  return x;
}

}  // namespace veltrane
