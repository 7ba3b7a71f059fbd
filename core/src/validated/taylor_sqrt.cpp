// The Taylor rule of the square root.
//
// a_j = binom(1/2, j)·√c / c^j, the binomial coefficients by their
// recurrence b_i = b_{i−1}·(1/2 − (i − 1))/i. The (n + 1)-th derivative over
// (n + 1)! is binom(1/2, n + 1)·ξ^(1/2 − n − 1), largest in magnitude at the
// lower end q of the argument's range; a range that reaches 0 is refused
// (the derivatives blow up there), not clipped.

#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

TaylorResult taylor_sqrt(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "sqrt argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  BigFloat q = f.e_x.add_rounding_error().lo();
  if (q.is_nan() || mpfr_sgn(q.inner()) <= 0) {
    return err(ValidatedError::domain_violation(
        "sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)"));
  }
  std::optional<ArbBall> s = ArbBall::sqrt(f.c_ball);
  if (!s) return err(ValidatedError::domain_violation("sqrt expansion point is negative"));
  const ArbBall half = ArbBall::from_f64(0.5, f.p);
  std::vector<ArbBall> b;
  b.reserve(f.n + 2);
  b.push_back(exact_small(1, f.p));
  for (std::size_t i = 1; i <= f.n + 1; ++i) {
    ArbBall t = ArbBall::mul(b[i - 1], ArbBall::sub(half, exact_small(static_cast<long>(i - 1), f.p)));
    auto next = div_or_domain_error(t, exact_small(static_cast<long>(i), f.p));
    if (!next) return err(std::move(next).error());
    b.push_back(std::move(*next));
  }
  std::vector<ArbBall> a;
  a.reserve(f.n + 1);
  for (std::size_t j = 0; j <= f.n; ++j) {
    auto t = div_or_domain_error(ArbBall::mul(b[j], *s), ArbBall::powi(f.c_ball, static_cast<std::int64_t>(j)));
    if (!t) return err(std::move(t).error());
    a.push_back(std::move(*t));
  }
  ArbBall w = ArbBall::from_float_at_prec(q.inner(), f.p);
  std::optional<ArbBall> t = ArbBall::sqrt(w);
  if (!t) return err(ValidatedError::domain_violation("sqrt lower bound is negative"));
  ArbBall num = ArbBall::mul(sym_ball(b[f.n + 1].mag_upper().inner(), f.p), *t);
  auto bound = div_or_domain_error(num, ArbBall::powi(w, static_cast<std::int64_t>(f.n + 1)));
  if (!bound) return err(std::move(bound).error());
  BigFloat r = ArbBall::mul(*bound, exact_ball(f.p_bound, f.p)).hi_widened();
  TaylorModel out = TaylorModel::compose(f.y, a, r.inner());
  if (auto s2 = TaylorModel::check_finite(out, "sqrt result"); !s2) return err(std::move(s2).error());
  return out;
}

}  // namespace veltrane
