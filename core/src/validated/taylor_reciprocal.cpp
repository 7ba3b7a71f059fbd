// The Taylor rule of 1/x and the quotient of two models.
//
// At the expansion point c the coefficients are (−1)^i / c^(i+1). The
// Lagrange remainder of 1/x after degree n is (x − c)^(n+1)·(−1)^(n+1)/ξ^(n+2)
// for some ξ between c and x, so |R| ≤ |x − c|^(n+1) / min|ξ|^(n+2), the
// minimum taken over the argument's range, which must keep away from 0.

#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

TaylorResult taylor_reciprocal(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "reciprocal argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  if (f.e_x.contains_zero()) {
    return err(ValidatedError::domain_violation("reciprocal of an enclosure containing zero"));
  }
  const ArbBall one = exact_small(1, f.p);
  std::vector<ArbBall> a;
  a.reserve(f.n + 1);
  for (std::size_t i = 0; i <= f.n; ++i) {
    auto q = div_or_domain_error(one, ArbBall::powi(f.c_ball, static_cast<std::int64_t>(i + 1)));
    if (!q) return err(std::move(q).error());
    a.push_back((i & 1U) != 0 ? ArbBall::neg(*q) : std::move(*q));
  }
  BigFloat m = f.e_x.mag_lower();
  if (m.is_nan() || mpfr_sgn(m.inner()) <= 0) {
    return err(ValidatedError::domain_violation("reciprocal argument touches zero"));
  }
  auto j = div_or_domain_error(
      one, ArbBall::powi(ArbBall::from_float_at_prec(m.inner(), f.p), static_cast<std::int64_t>(f.n + 2)));
  if (!j) return err(std::move(j).error());
  BigFloat pw = remainder_power_bound(f.y.order, f.y.prec, f.e_y);
  BigFloat r = ArbBall::mul(*j, exact_ball(pw, f.p)).add_rounding_error().hi();
  TaylorModel out = TaylorModel::compose(f.y, a, r.inner());
  if (auto s = TaylorModel::check_finite(out, "reciprocal result"); !s) return err(std::move(s).error());
  return out;
}

Result<TaylorModel, ValidatedError> TaylorModel::div(const TaylorModel& p, const TaylorModel& q) {
  TaylorResult r = taylor_reciprocal(q);
  if (!r) return err(std::move(r).error());
  return mul(p, *r);
}

}  // namespace veltrane
