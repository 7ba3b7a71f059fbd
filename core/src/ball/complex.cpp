// Complex balls and the clamp of a real ball to the non-negative half-line.
//
// Every operation is a composition of real ball operations, so the enclosure
// of each part follows from theirs. The principal square root uses the
// half-angle formulas √z = u + iv with u = √((|z| + x)/2), v = ±√((|z| − x)/2);
// the quantities under the roots are ≥ 0 for every point of the ball, but
// their enclosures may reach below 0 through the dependency of |z| and x, so
// they are clamped first. On the real axis the root of x or of −x is taken
// directly, which keeps an exact zero part exact.

#include "ball/complex.hpp"

#include <algorithm>

#include "ball/internal.hpp"

namespace veltrane {

using namespace ball_detail;

namespace {

// The constants of this file: exact balls of working precision 192.
constexpr std::uint32_t kPrec = 192;

ArbBall exact(long v) { return ArbBall::exact_int(v, kPrec); }
ArbBall exact_half() { return ArbBall(BigFloat::from_f64(kPrec, 0.5), BigFloat(kPrec), kPrec); }

// The imaginary part is exactly 0: a zero midpoint and a zero radius.
bool is_exact_zero(const ArbBall& y) { return y.mid.is_zero() && !y.rad.is_nan() && y.rad.is_zero(); }

// A real ball whose products with an exact zero are formed below: finite
// midpoint and radius.
bool finite_ball(const ArbBall& x) { return finite(x.mid) && finite(x.rad); }

// A zero midpoint of p bits with the given sign and a zero radius.
ArbBall signed_zero(bool negative, std::uint32_t p) {
  BigFloat m(p);
  if (negative) mpfr_neg(m.inner_mut(), m.inner(), MPFR_RNDN);
  return ArbBall(std::move(m), BigFloat(p), p);
}

// ArbBall::mul(x, y) for finite balls one of which is an exact zero, as that
// product forms it: the midpoint is a zero with the sign of the product of
// the midpoints' signs, and every term of the radius and of the midpoint's
// rounding has a zero factor, so the radius is +0.
ArbBall zero_product(const ArbBall& x, const ArbBall& y) {
  return signed_zero(x.mid.sign_bit() != y.mid.sign_bit(), std::max(x.prec, y.prec));
}

// ArbBall::add(x, y) for two results of zero_product, as that sum forms it:
// the sum of two zeros rounded to nearest is −0 only when both are −0.
ArbBall zero_sum(const ArbBall& x, const ArbBall& y) {
  return signed_zero(x.mid.sign_bit() && y.mid.sign_bit(), std::max(x.prec, y.prec));
}

}  // namespace

ArbBall ArbBall::clamp_nonnegative(const ArbBall& x) {
  BigFloat l = x.lo();
  if (ge_zero(l)) return x;
  // [0, max(hi, 0)]: a wholly negative ball clamps to the exact 0 (its
  // values are rounding noise around a quantity known to be ≥ 0).
  BigFloat h = x.hi();
  if (!ge_zero(h) && !h.is_nan()) mpfr_set_zero(h.inner_mut(), 1);
  BigFloat t(kPrec);
  mpfr_div_2ui(t.inner_mut(), h.inner(), 1, MPFR_RNDU);  // rounded up, so [0, 2t] holds [0, h]
  if (t.is_nan()) return whole_line(kPrec);
  BigFloat r = t;
  return ArbBall(std::move(t), std::move(r), kPrec);
}

ComplexBall ComplexBall::from_rational(const BigRat& q) {
  // The radius is the exact distance from q to its 192-bit midpoint, rounded
  // up, so the ball contains q itself.
  return from_rational(q, kPrec);
}

ComplexBall ComplexBall::from_rational(const BigRat& q, std::uint32_t prec) {
  return ComplexBall{ArbBall::from_rational(q, prec), ArbBall::exact_int(0, prec)};
}

ComplexBall ComplexBall::add(const ComplexBall& a, const ComplexBall& b) {
  return ComplexBall{ArbBall::add(a.re, b.re), ArbBall::add(a.im, b.im)};
}

ComplexBall ComplexBall::mul(const ComplexBall& a, const ComplexBall& b) {
  // Two real balls (the roots and values of real problems): three of the
  // four products have an exact zero factor, and their balls are formed
  // directly, the same balls the products give.
  if (is_exact_zero(a.im) && is_exact_zero(b.im) && finite_ball(a.re) && finite_ball(b.re)) {
    ArbBall re = ArbBall::sub(ArbBall::mul(a.re, b.re), zero_product(a.im, b.im));
    return ComplexBall{std::move(re), zero_sum(zero_product(a.re, b.im), zero_product(a.im, b.re))};
  }
  ArbBall ac = ArbBall::mul(a.re, b.re);
  ArbBall bd = ArbBall::mul(a.im, b.im);
  ArbBall ad = ArbBall::mul(a.re, b.im);
  ArbBall bc = ArbBall::mul(a.im, b.re);
  return ComplexBall{ArbBall::sub(ac, bd), ArbBall::add(ad, bc)};
}

std::optional<ComplexBall> ComplexBall::recip(const ComplexBall& z) {
  ArbBall d = ArbBall::add(ArbBall::mul(z.re, z.re), ArbBall::mul(z.im, z.im));
  std::optional<ArbBall> re = ArbBall::div(z.re, d);
  if (!re) return std::nullopt;
  std::optional<ArbBall> im = ArbBall::div(ArbBall::neg(z.im), d);
  if (!im) return std::nullopt;
  return ComplexBall{std::move(*re), std::move(*im)};
}

std::optional<ComplexBall> ComplexBall::powi(const ComplexBall& z, std::int64_t n) {
  if (n == 0) return ComplexBall{exact(1), exact(0)};
  // |n| as an unsigned magnitude, so that n = −2^63 does not overflow.
  std::uint64_t k = n > 0 ? static_cast<std::uint64_t>(n) : std::uint64_t{0} - static_cast<std::uint64_t>(n);
  ComplexBall acc{exact(1), exact(0)};
  ComplexBall base = z;
  for (;;) {
    if ((k & 1) != 0) acc = mul(acc, base);
    k >>= 1;
    if (k == 0) break;
    base = mul(base, base);
  }
  if (n > 0) return acc;
  return recip(acc);
}

std::optional<ComplexBall> ComplexBall::sqrt(const ComplexBall& z) {
  const ArbBall& x = z.re;
  const ArbBall& y = z.im;
  const bool real_axis = is_exact_zero(y);
  if (real_axis && ge_zero(x.lo())) {
    std::optional<ArbBall> r = ArbBall::sqrt(x);
    if (!r) return std::nullopt;
    return ComplexBall{std::move(*r), exact(0)};
  }
  if (real_axis && le_zero(x.hi())) {
    std::optional<ArbBall> i = ArbBall::sqrt(ArbBall::neg(x));
    if (!i) return std::nullopt;
    return ComplexBall{exact(0), std::move(*i)};
  }

  const ArbBall h = exact_half();
  std::optional<ArbBall> m =
      ArbBall::sqrt(ArbBall::clamp_nonnegative(ArbBall::add(ArbBall::mul(x, x), ArbBall::mul(y, y))));
  if (!m) return std::nullopt;
  std::optional<ArbBall> u = ArbBall::sqrt(ArbBall::clamp_nonnegative(ArbBall::mul(ArbBall::add(*m, x), h)));
  if (!u) return std::nullopt;
  std::optional<ArbBall> v = ArbBall::sqrt(ArbBall::clamp_nonnegative(ArbBall::mul(ArbBall::sub(*m, x), h)));
  if (!v) return std::nullopt;

  // The sign of the imaginary part is the sign of y; a y that holds 0 off
  // the real axis straddles the cut, and the part covers ±v.
  if (real_axis || sgn_pos(y.lo())) return ComplexBall{std::move(*u), std::move(*v)};
  if (sgn_neg(y.hi())) return ComplexBall{std::move(*u), ArbBall::neg(*v)};
  BigFloat a(kPrec), b(kPrec);
  mpfr_abs(a.inner_mut(), v->hi().inner(), MPFR_RNDU);
  mpfr_abs(b.inner_mut(), v->lo().inner(), MPFR_RNDU);
  BigFloat r = max_of(kPrec, a, b);
  return ComplexBall{std::move(*u), ArbBall(BigFloat(kPrec), std::move(r), kPrec)};
}

}  // namespace veltrane
