// The Taylor rules of atan, asin and acos.
//
// atan: with θ = π/2 − atan c and s = √(1 + c²), the k-th derivative over k!
// is (−1)^(k+1)·sin(kθ)/(k·s^k). Since |sin| ≤ 1, the (n + 1)-th one over
// (n + 1)! is at most 1/((n + 1)·(1 + L²)^((n+1)/2)) with L the least |x| over
// the range (0 when the range holds 0).
//
// asin x = atan(x/√(1 − x²)) built from models, refused where the range of
// 1 − x² reaches 0 (|x| ≥ 1); acos x = π/2 − asin x.

#include "ball/functions.hpp"
#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::remainder_from;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

namespace {

// ball_atan never refuses; the whole line stands in should it ever do so.
ArbBall inverse_trig_atan_ball(const ArbBall& x) {
  std::optional<ArbBall> b = ball_atan(x);
  return b ? std::move(*b) : ArbBall::whole_line(x.prec);
}

}  // namespace

TaylorResult taylor_atan(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "atan argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const ArbBall one = exact_small(1, f.p);
  std::optional<ArbBall> s = ArbBall::sqrt(ArbBall::add(one, ArbBall::mul(f.c_ball, f.c_ball)));
  if (!s) return err(ValidatedError::not_finite("atan expansion radius"));
  const ArbBall half = ArbBall::from_f64(0.5, f.p);
  ArbBall atan_c = inverse_trig_atan_ball(f.c_ball);
  ArbBall theta = ArbBall::sub(ArbBall::mul(ArbBall::pi(f.p), half), atan_c);
  std::vector<ArbBall> a;
  a.reserve(f.n + 1);
  a.push_back(std::move(atan_c));
  for (std::size_t k = 1; k <= f.n; ++k) {
    const ArbBall kb = exact_small(static_cast<long>(k), f.p);
    ArbBall den = ArbBall::mul(ArbBall::powi(*s, static_cast<std::int64_t>(k)), kb);
    auto t = div_or_domain_error(ArbBall::sin(ArbBall::mul(theta, kb)), den);
    if (!t) return err(std::move(t).error());
    a.push_back((k & 1U) == 0 ? ArbBall::neg(*t) : std::move(*t));
  }
  BigFloat l = f.e_x.mag_lower();
  ArbBall lb = ArbBall::from_float_at_prec(l.inner(), f.p);
  std::optional<ArbBall> t = ArbBall::sqrt(ArbBall::add(one, ArbBall::mul(lb, lb)));
  if (!t) return err(ValidatedError::not_finite("atan derivative bound"));
  ArbBall den =
      ArbBall::mul(ArbBall::powi(*t, static_cast<std::int64_t>(f.n + 1)), exact_small(static_cast<long>(f.n + 1), f.p));
  auto bound = div_or_domain_error(one, den);
  if (!bound) return err(std::move(bound).error());
  BigFloat r = remainder_from(*bound, f.p_bound, f.p);
  TaylorModel out = TaylorModel::compose(f.y, a, r.inner());
  if (auto s2 = TaylorModel::check_finite(out, "atan result"); !s2) return err(std::move(s2).error());
  return out;
}

TaylorResult taylor_asin(const TaylorModel& x) {
  const std::uint32_t p = x.prec;
  TaylorModel d =
      TaylorModel::sub(TaylorModel::constant(exact_small(1, p), x.nvars, x.order, p), TaylorModel::mul(x, x));
  BigFloat q = ArbBall::add(TaylorModel::poly_bound(d), d.remainder).add_rounding_error().lo();
  if (q.is_nan() || mpfr_sgn(q.inner()) <= 0) {
    return err(ValidatedError::domain_violation("asin: the enclosure of 1-x\u00B2 reaches 0 or below (|x| \u2265 1)"));
  }
  TaylorResult s = taylor_sqrt(d);
  if (!s) return s;
  TaylorResult quotient = TaylorModel::div(x, *s);
  if (!quotient) return quotient;
  return taylor_atan(*quotient);
}

TaylorResult taylor_acos(const TaylorModel& x) {
  const std::uint32_t p = x.prec;
  TaylorModel h = TaylorModel::constant(ArbBall::mul(ArbBall::pi(p), ArbBall::from_f64(0.5, p)), x.nvars, x.order, p);
  TaylorResult a = taylor_asin(x);
  if (!a) return a;
  return TaylorModel::sub(std::move(h), *a);
}

}  // namespace veltrane
