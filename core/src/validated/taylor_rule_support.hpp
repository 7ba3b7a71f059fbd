#pragma once
// The first steps every univariate rule takes, gathered once: the expansion
// point, the centred model and the enclosures the rules read.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "validated/taylor_model.hpp"

namespace veltrane::taylor_detail {

struct RuleFrame {
  BigFloat c;        // the expansion point
  TaylorModel y;     // X − c
  ArbBall e_y;       // B(Y) + Y.remainder: the range of x − c over the box
  ArbBall c_ball;    // pt(c, p)
  ArbBall e_x;       // c_ball + e_y: the range of x over the box
  BigFloat p_bound;  // an upper bound of |x − c|^(n+1)
  std::size_t n;     // the order
  std::uint32_t p;   // the precision
};

inline RuleFrame rule_frame(const TaylorModel& x) {
  auto [c, y] = TaylorModel::center(x);
  ArbBall e_y = ArbBall::add(TaylorModel::poly_bound(y), y.remainder);
  ArbBall c_ball = ArbBall::from_float_at_prec(c.inner(), x.prec);
  ArbBall e_x = ArbBall::add(c_ball, e_y);
  BigFloat p_bound = remainder_power_bound(x.order, x.prec, e_y);
  return RuleFrame{std::move(c),   std::move(y),       std::move(e_y), std::move(c_ball),
                   std::move(e_x), std::move(p_bound), x.order,        x.prec};
}

// The model of a function bounded by 1 in magnitude on the real line (sin,
// cos, J₀, J₁, the Fresnel integrals) of an argument whose range is far and
// wide (ball_far_and_wide): no terms and the remainder [−1, 1]. Expanding at
// such a point takes the function there, which needs π to as many bits as
// the point's exponent.
inline std::optional<TaylorModel> bounded_by_one_when_far(const RuleFrame& f, const TaylorModel& x) {
  if (!ball_far_and_wide(f.e_x)) return std::nullopt;
  TaylorModel out = TaylorModel::zero(x.nvars, x.order, f.p);
  out.remainder = ArbBall(BigFloat(f.p), BigFloat::from_f64(f.p, 1.0), f.p);
  return out;
}

// ⟨v⟩ for a small integer v.
inline ArbBall exact_small(long v, std::uint32_t p) { return ArbBall::exact_int(v, p); }

// The upper end of K·⟨P⟩ after widening by its rounding error.
inline BigFloat remainder_from(const ArbBall& k, const BigFloat& p_bound, std::uint32_t p) {
  return ArbBall::mul(k, exact_ball(p_bound, p)).add_rounding_error().hi();
}
// The same with the operands the other way round: the upper end of ⟨P⟩·K
// widened.
inline BigFloat remainder_from_pk(const BigFloat& p_bound, const ArbBall& k, std::uint32_t p) {
  return ArbBall::mul(exact_ball(p_bound, p), k).hi_widened();
}

}  // namespace veltrane::taylor_detail
