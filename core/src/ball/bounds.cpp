// End points, membership and magnitude bounds of a ball.
//
// lo and hi are the outward-rounded ends at the working precision: every point
// of the ball lies in [lo, hi]. contains() rounds to nearest instead (it is the
// quick test of the division and of the tangent's pole check); since 0 is
// representable, its answer for 0 is exact; contains_rational decides
// exactly, for a number given as a rational. The magnitude bounds are formed at
// p bits to nearest and then moved by the relative amount 2^(2−p), which
// exceeds the two roundings made on the way.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "ball/ball.hpp"
#include "ball/internal.hpp"

namespace veltrane {

using namespace ball_detail;

BigFloat ArbBall::lo() const {
  BigFloat r(prec);
  if (!finite(mid) || !finite(rad)) {
    mpfr_set_inf(r.inner_mut(), -1);
    return r;
  }
  mpfr_sub(r.inner_mut(), mid.inner(), rad.inner(), MPFR_RNDD);
  return r;
}

BigFloat ArbBall::hi() const {
  BigFloat r(prec);
  if (!finite(mid) || !finite(rad)) {
    mpfr_set_inf(r.inner_mut(), 1);
    return r;
  }
  mpfr_add(r.inner_mut(), mid.inner(), rad.inner(), MPFR_RNDU);
  return r;
}

double ArbBall::lo_f64() const { return mpfr_get_d(lo().inner(), MPFR_RNDD); }
double ArbBall::hi_f64() const { return mpfr_get_d(hi().inner(), MPFR_RNDU); }
double ArbBall::mid_f64() const { return mpfr_get_d(mid.inner(), MPFR_RNDN); }
double ArbBall::rad_f64() const { return mpfr_get_d(rad.inner(), MPFR_RNDN); }
double ArbBall::rad_up_f64() const {
  if (is_non_finite()) return std::numeric_limits<double>::infinity();
  return mpfr_get_d(rad.inner(), MPFR_RNDU);
}

double ArbBall::covering_rad_f64() const {
  if (is_non_finite()) return std::numeric_limits<double>::infinity();
  // |mid − mid_f64| is exact at 64 bits more than mid's precision (both
  // are at most that many bits apart); the sum with rad is rounded up, and
  // so is its conversion.
  const double m = mid_f64();
  const auto q = static_cast<std::uint32_t>(mpfr_get_prec(mid.inner())) + 64;
  BigFloat d(q), r(q);
  mpfr_sub_d(d.inner_mut(), mid.inner(), m, MPFR_RNDN);
  mpfr_abs(d.inner_mut(), d.inner(), MPFR_RNDN);
  mpfr_add(r.inner_mut(), rad.inner(), d.inner(), MPFR_RNDU);
  return mpfr_get_d(r.inner(), MPFR_RNDU);
}

std::uint32_t ArbBall::accuracy_bits() const {
  if (is_non_finite()) return 0;
  if (rad.is_zero()) return prec;
  if (mid.is_zero()) return 0;
  // log2(|mid| / rad) rounded down at 64 bits: a lower bound of the bits held.
  BigFloat t(64);
  mpfr_div(t.inner_mut(), mid.inner(), rad.inner(), MPFR_RNDZ);
  mpfr_abs(t.inner_mut(), t.inner(), MPFR_RNDN);
  mpfr_log2(t.inner_mut(), t.inner(), MPFR_RNDD);
  if (mpfr_sgn(t.inner()) <= 0) return 0;
  if (mpfr_cmp_ui(t.inner(), prec) >= 0) return prec;
  return static_cast<std::uint32_t>(mpfr_get_ui(t.inner(), MPFR_RNDD));
}

BigFloat ArbBall::lo_widened() const { return add_rounding_error().lo(); }
BigFloat ArbBall::hi_widened() const { return add_rounding_error().hi(); }

bool ArbBall::contains(double v) const {
  if (is_non_finite()) return true;
  Scratch value(prec), lower(prec), upper(prec);
  mpfr_set_d(value.get(), v, MPFR_RNDN);
  mpfr_sub(lower.get(), mid.inner(), rad.inner(), MPFR_RNDN);
  mpfr_add(upper.get(), mid.inner(), rad.inner(), MPFR_RNDN);
  return mpfr_lessequal_p(lower.get(), value.get()) != 0 && mpfr_lessequal_p(value.get(), upper.get()) != 0;
}

namespace {

// The precision at which a ± b is exact for regular a and b: from the top
// bit of the larger (one more for a carry) down to the lowest bit of
// either.
std::uint64_t exact_sum_bits(const BigFloat& a, const BigFloat& b) {
  const std::int64_t top = std::max<std::int64_t>(mpfr_get_exp(a.inner()), mpfr_get_exp(b.inner())) + 1;
  const std::int64_t low = std::min<std::int64_t>(mpfr_get_exp(a.inner()) - mpfr_get_prec(a.inner()),
                                                  mpfr_get_exp(b.inner()) - mpfr_get_prec(b.inner()));
  return static_cast<std::uint64_t>(top - low);
}

// Ends whose exact value would take more bits than this are rounded
// outwards instead.
constexpr std::uint64_t kExactEndBits = std::uint64_t{1} << 24;

}  // namespace

bool ArbBall::contains_rational(const BigRat& q) const {
  if (is_non_finite()) return true;
  if (rad.is_zero() || mid.is_zero()) {
    // The ends are mid ± rad with one of them zero: held exactly as they are.
    if (rad.is_zero()) return mpfr_cmp_q(mid.inner(), q.get_mpq_t()) == 0;
    const BigRat magnitude = abs(q);
    return mpfr_cmp_q(rad.inner(), magnitude.get_mpq_t()) >= 0;
  }
  // mid − rad ≤ q ≤ mid + rad, with the ends exact (or, past a size no
  // ball of a sane precision reaches, rounded outwards).
  const std::uint64_t bits = exact_sum_bits(mid, rad);
  const bool exact = bits <= kExactEndBits;
  const std::uint32_t p = exact ? static_cast<std::uint32_t>(bits) : prec;
  BigFloat lower(p), upper(p);
  mpfr_sub(lower.inner_mut(), mid.inner(), rad.inner(), exact ? MPFR_RNDN : MPFR_RNDD);
  mpfr_add(upper.inner_mut(), mid.inner(), rad.inner(), exact ? MPFR_RNDN : MPFR_RNDU);
  return mpfr_cmp_q(lower.inner(), q.get_mpq_t()) <= 0 && mpfr_cmp_q(upper.inner(), q.get_mpq_t()) >= 0;
}

bool ArbBall::contains_zero() const {
  Scratch l(prec), h(prec);
  lo_into(*this, l);
  hi_into(*this, h);
  return mpfr_nan_p(l.get()) == 0 && mpfr_sgn(l.get()) <= 0 && mpfr_nan_p(h.get()) == 0 && mpfr_sgn(h.get()) >= 0;
}

bool ArbBall::is_exact() const { return finite(mid) && !rad.is_nan() && rad.is_zero(); }

BigFloat ArbBall::mag_upper() const {
  BigFloat s(prec);
  Scratch t(prec);
  mpfr_abs(s.inner_mut(), mid.inner(), MPFR_RNDN);
  mpfr_add(s.inner_mut(), s.inner(), rad.inner(), MPFR_RNDN);
  mpfr_set_ui(t.get(), 1, MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), widen_shift(prec), MPFR_RNDN);
  mpfr_mul(t.get(), s.inner(), t.get(), MPFR_RNDN);
  mpfr_add(s.inner_mut(), s.inner(), t.get(), MPFR_RNDN);
  return s;
}

void ArbBall::mag_upper_into(BigFloat& out) const {
  if (out.prec() != prec) {
    out = mag_upper();
    return;
  }
  // The steps of mag_upper.
  Scratch t(prec);
  mpfr_abs(out.inner_mut(), mid.inner(), MPFR_RNDN);
  mpfr_add(out.inner_mut(), out.inner(), rad.inner(), MPFR_RNDN);
  mpfr_set_ui(t.get(), 1, MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), widen_shift(prec), MPFR_RNDN);
  mpfr_mul(t.get(), out.inner(), t.get(), MPFR_RNDN);
  mpfr_add(out.inner_mut(), out.inner(), t.get(), MPFR_RNDN);
}

BigFloat ArbBall::mag_lower() const {
  BigFloat l = lo(), h = hi();
  BigFloat m(prec);
  if (sgn_pos(l) || sgn_neg(h) || l.is_nan() || h.is_nan()) {
    BigFloat al(prec), ah(prec), t(prec);
    mpfr_abs(al.inner_mut(), l.inner(), MPFR_RNDN);
    mpfr_abs(ah.inner_mut(), h.inner(), MPFR_RNDN);
    mpfr_min(m.inner_mut(), al.inner(), ah.inner(), MPFR_RNDN);
    mpfr_set_ui(t.inner_mut(), 1, MPFR_RNDN);
    mpfr_div_2ui(t.inner_mut(), t.inner(), widen_shift(prec), MPFR_RNDN);
    mpfr_mul(t.inner_mut(), m.inner(), t.inner(), MPFR_RNDN);
    mpfr_sub(m.inner_mut(), m.inner(), t.inner(), MPFR_RNDN);
    if (sgn_neg(m)) mpfr_set_zero(m.inner_mut(), 1);
  }
  return m;
}

BigFloat ArbBall::width_upper() const {
  BigFloat w(prec), t(prec);
  mpfr_mul_2ui(w.inner_mut(), rad.inner(), 1, MPFR_RNDN);
  mpfr_set_ui(t.inner_mut(), 1, MPFR_RNDN);
  mpfr_div_2ui(t.inner_mut(), t.inner(), widen_shift(prec), MPFR_RNDN);
  mpfr_mul(t.inner_mut(), w.inner(), t.inner(), MPFR_RNDN);
  mpfr_add(w.inner_mut(), w.inner(), t.inner(), MPFR_RNDN);
  return w;
}

BigFloat ArbBall::mag_192() const {
  BigFloat s(192);
  mpfr_abs(s.inner_mut(), mid.inner(), MPFR_RNDN);
  mpfr_add(s.inner_mut(), s.inner(), rad.inner(), MPFR_RNDN);
  return s;
}

}  // namespace veltrane
