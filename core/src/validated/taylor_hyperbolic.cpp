// The Taylor rules of sinh, cosh and tanh.
//
// The derivatives of sinh and cosh alternate between the two functions, so
// a_k is the selected function at c over k! for even k and the other one for
// odd k. |sinh| ≤ cosh and cosh is even and increasing in |x|, so cosh of
// the largest |x| over the range bounds every derivative of both there.
// tanh is the quotient of the two models, the cosine-like one built first.

#include "ball/functions.hpp"
#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

using taylor_detail::remainder_from;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

namespace {

// The ball functions below never refuse; the whole line stands in should one
// ever do so.
ArbBall hyperbolic_or_whole(std::optional<ArbBall> b, std::uint32_t p) {
  return b ? std::move(*b) : ArbBall::whole_line(p);
}

}  // namespace

TaylorResult taylor_sinh_cosh(const TaylorModel& x, HyperbolicKind kind) {
  if (auto s = TaylorModel::check_finite(x, "hyperbolic argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  ArbBall s0 = hyperbolic_or_whole(ball_sinh(f.c_ball), f.p);
  ArbBall c0 = hyperbolic_or_whole(ball_cosh(f.c_ball), f.p);
  const ArbBall& even = kind == HyperbolicKind::Sinh ? s0 : c0;
  const ArbBall& odd = kind == HyperbolicKind::Sinh ? c0 : s0;
  std::vector<ArbBall> a;
  a.reserve(f.n + 1);
  for (std::size_t k = 0; k <= f.n; ++k) {
    auto t = div_or_domain_error((k & 1U) == 0 ? even : odd, factorial_ball(static_cast<std::uint32_t>(k), f.p));
    if (!t) return err(std::move(t).error());
    a.push_back(std::move(*t));
  }
  BigFloat u = f.e_x.mag_upper();
  ArbBall ch = hyperbolic_or_whole(ball_cosh(ArbBall::from_float_at_prec(u.inner(), f.p)), f.p);
  auto bound = div_or_domain_error(ch, factorial_ball(static_cast<std::uint32_t>(f.n + 1), f.p));
  if (!bound) return err(std::move(bound).error());
  BigFloat r = remainder_from(*bound, f.p_bound, f.p);
  TaylorModel out = TaylorModel::compose(f.y, a, r.inner());
  if (auto s = TaylorModel::check_finite(out, "hyperbolic result"); !s) return err(std::move(s).error());
  return out;
}

TaylorResult taylor_tanh(const TaylorModel& x) {
  TaylorResult co = taylor_sinh_cosh(x, HyperbolicKind::Cosh);
  if (!co) return co;
  TaylorResult si = taylor_sinh_cosh(x, HyperbolicKind::Sinh);
  if (!si) return si;
  return TaylorModel::div(*si, *co);
}

}  // namespace veltrane
