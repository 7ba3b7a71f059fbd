// The Taylor rules of sin, cos and tan.
//
// The derivatives of sin and cos cycle through sin, cos, −sin, −cos, so a_k
// is one of those four values at c over k!, and every derivative is bounded
// by 1 on the whole line: the remainder after degree n is at most
// |x − c|^(n+1)/(n + 1)!, whatever the range. tan is the quotient of the
// two models; a box whose cosine model may reach 0 holds a pole and is
// refused before the sine model is built.

#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

using taylor_detail::bounded_by_one_when_far;
using taylor_detail::exact_small;
using taylor_detail::remainder_from;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

TaylorResult taylor_sin_cos(const TaylorModel& x, TrigKind kind) {
  if (auto s = TaylorModel::check_finite(x, "trig argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  if (std::optional<TaylorModel> far = bounded_by_one_when_far(f, x)) return std::move(*far);
  ArbBall s0 = ArbBall::sin(f.c_ball);
  ArbBall c0 = ArbBall::cos(f.c_ball);
  const ArbBall cycle[4] = {s0, c0, ArbBall::neg(s0), ArbBall::neg(c0)};
  const std::size_t phase = kind == TrigKind::Sin ? 0 : 1;
  std::vector<ArbBall> a;
  a.reserve(f.n + 1);
  for (std::size_t k = 0; k <= f.n; ++k) {
    auto t = div_or_domain_error(cycle[(k + phase) % 4], factorial_ball(static_cast<std::uint32_t>(k), f.p));
    if (!t) return err(std::move(t).error());
    a.push_back(std::move(*t));
  }
  auto bound = div_or_domain_error(exact_small(1, f.p), factorial_ball(static_cast<std::uint32_t>(f.n + 1), f.p));
  if (!bound) return err(std::move(bound).error());
  BigFloat r = remainder_from(*bound, f.p_bound, f.p);
  TaylorModel out = TaylorModel::compose(f.y, a, r.inner());
  if (auto s = TaylorModel::check_finite(out, "trig result"); !s) return err(std::move(s).error());
  return out;
}

TaylorResult taylor_tan(const TaylorModel& x) {
  TaylorResult co = taylor_sin_cos(x, TrigKind::Cos);
  if (!co) return co;
  if (ArbBall::add(TaylorModel::poly_bound(*co), co->remainder).contains_zero()) {
    return err(ValidatedError::domain_violation("tan: cos enclosure contains zero (pole in the box)"));
  }
  TaylorResult si = taylor_sin_cos(x, TrigKind::Sin);
  if (!si) return si;
  return TaylorModel::div(*si, *co);
}

}  // namespace veltrane
