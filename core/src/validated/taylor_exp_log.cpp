// The Taylor rules of exp and log, and of constant real powers through them.
//
// exp: every derivative is exp itself, so a_k = exp(c)/k! and the remainder
// after degree n is bounded by exp over the argument's range divided by
// (n + 1)!, times |x − c|^(n+1).
//
// log: a_0 = log c and a_k = (−1)^(k+1)/(k·c^k); |log^(n+1)(ξ)|/(n + 1)! =
// 1/((n + 1)·ξ^(n+1)) is largest at the lower end q of the range, which must
// be positive (a range that reaches 0 is refused, not clipped).
//
// x^b for a constant b is exp(b·log x): its domain test and texts are the
// logarithm's.

#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::remainder_from;
using taylor_detail::remainder_from_pk;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

TaylorResult taylor_exp(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "exp argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  if (f.e_x.is_non_finite()) return err(ValidatedError::not_finite("exp argument"));
  ArbBall e0 = ArbBall::exp(f.c_ball);
  std::vector<ArbBall> a;
  a.reserve(f.n + 1);
  for (std::size_t k = 0; k <= f.n; ++k) {
    auto q = div_or_domain_error(e0, factorial_ball(static_cast<std::uint32_t>(k), f.p));
    if (!q) return err(std::move(q).error());
    a.push_back(std::move(*q));
  }
  auto bound = div_or_domain_error(ArbBall::exp(f.e_x), factorial_ball(static_cast<std::uint32_t>(f.n + 1), f.p));
  if (!bound) return err(std::move(bound).error());
  BigFloat r = remainder_from_pk(f.p_bound, *bound, f.p);
  TaylorModel out = TaylorModel::compose(f.y, a, r.inner());
  if (auto s = TaylorModel::check_finite(out, "exp result"); !s) return err(std::move(s).error());
  return out;
}

TaylorResult taylor_log(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "log argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  BigFloat q = f.e_x.add_rounding_error().lo();
  if (q.is_nan() || mpfr_sgn(q.inner()) <= 0) {
    return err(ValidatedError::domain_violation("log of an argument whose enclosure reaches 0 or below"));
  }
  std::optional<ArbBall> a0 = ArbBall::log(f.c_ball);
  if (!a0) return err(ValidatedError::domain_violation("log expansion point is not positive"));
  const ArbBall one = exact_small(1, f.p);
  std::vector<ArbBall> a;
  a.reserve(f.n + 1);
  a.push_back(std::move(*a0));
  for (std::size_t k = 1; k <= f.n; ++k) {
    ArbBall den =
        ArbBall::mul(ArbBall::powi(f.c_ball, static_cast<std::int64_t>(k)), exact_small(static_cast<long>(k), f.p));
    auto t = div_or_domain_error(one, den);
    if (!t) return err(std::move(t).error());
    a.push_back((k & 1U) == 0 ? ArbBall::neg(*t) : std::move(*t));
  }
  ArbBall den =
      ArbBall::mul(ArbBall::powi(ArbBall::from_float_at_prec(q.inner(), f.p), static_cast<std::int64_t>(f.n + 1)),
                   exact_small(static_cast<long>(f.n + 1), f.p));
  auto bound = div_or_domain_error(one, den);
  if (!bound) return err(std::move(bound).error());
  BigFloat r = remainder_from(*bound, f.p_bound, f.p);
  TaylorModel out = TaylorModel::compose(f.y, a, r.inner());
  if (auto s = TaylorModel::check_finite(out, "log result"); !s) return err(std::move(s).error());
  return out;
}

TaylorResult taylor_pow_const(const TaylorModel& x, const ArbBall& b) {
  TaylorResult l = taylor_log(x);
  if (!l) return l;
  return taylor_exp(TaylorModel::scale(*l, b));
}

}  // namespace veltrane
