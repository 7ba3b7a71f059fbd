// The principal branch W₀ of the Lambert W function on balls.
//
// w·e^w increases on [−1, ∞), so c ≤ W₀(t) ≤ d holds for every t in [xl, xh]
// as soon as the ball of c·e^c lies at or below xl and the ball of d·e^d at or
// above xh. The bracket starts from a Newton approximation of W₀(x) (at most
// 48 steps, all at p + 64 bits, started from the f64 kernel) and moves each
// end out by a step that doubles from (|w| + 1)·2^−(p+60) until the check
// succeeds, at most 400 times per side. Below −1/e no lower end exists.

#include <cmath>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "ball/internal.hpp"
#include "numeric/kernels_f64.hpp"

namespace veltrane {

using namespace ball_detail;

namespace {
constexpr int kNewtonSteps = 48;
constexpr int kBracketTries = 400;
}  // namespace

ArbBall ball_w_exp_w(mpfr_srcptr c, std::uint32_t q) {
  ArbBall b = ArbBall::from_float_rounded(c, q);
  return ArbBall::mul(b, ArbBall::exp(b));
}

std::optional<std::pair<BigFloat, BigFloat>> lambert_w0_bracket(mpfr_srcptr x, std::uint32_t p) {
  std::uint32_t q = ball_guard_prec(p, 64);
  if (!mpfr_number_p(x)) return std::nullopt;

  // Start value.
  BigFloat w(q);
  double xd = mpfr_get_d(x, MPFR_RNDN);
  std::optional<double> start = std::isfinite(xd) ? lambert_w0_f64(xd) : std::nullopt;
  if (start && std::isfinite(*start)) {
    mpfr_set_d(w.inner_mut(), *start, MPFR_RNDN);
  } else if (mpfr_cmp_ui(x, 1) <= 0) {
    mpfr_set_zero(w.inner_mut(), 1);
  } else {
    BigFloat l(q);
    mpfr_log(l.inner_mut(), x, MPFR_RNDN);
    mpfr_log(w.inner_mut(), l.inner(), MPFR_RNDN);
    mpfr_sub(w.inner_mut(), l.inner(), w.inner(), MPFR_RNDN);
  }

  // Newton steps for w·e^w = x, kept at or above −1.
  BigFloat e(q), f(q), d(q), s(q), next(q);
  for (int i = 0; i < kNewtonSteps; ++i) {
    mpfr_exp(e.inner_mut(), w.inner(), MPFR_RNDN);
    mpfr_mul(f.inner_mut(), w.inner(), e.inner(), MPFR_RNDN);
    mpfr_sub(f.inner_mut(), f.inner(), x, MPFR_RNDN);
    mpfr_add_ui(d.inner_mut(), w.inner(), 1, MPFR_RNDN);
    mpfr_mul(d.inner_mut(), d.inner(), e.inner(), MPFR_RNDN);
    if (!mpfr_number_p(d.inner()) || mpfr_zero_p(d.inner())) break;
    mpfr_div(s.inner_mut(), f.inner(), d.inner(), MPFR_RNDN);
    if (!mpfr_number_p(s.inner())) break;
    mpfr_sub(next.inner_mut(), w.inner(), s.inner(), MPFR_RNDN);
    if (mpfr_cmp_si(next.inner(), -1) < 0) {
      mpfr_sub_ui(next.inner_mut(), w.inner(), 1, MPFR_RNDN);
      mpfr_div_2ui(next.inner_mut(), next.inner(), 1, MPFR_RNDN);
    }
    mpfr_swap(w.inner_mut(), next.inner_mut());
    if (mpfr_zero_p(s.inner())) break;
  }

  ArbBall xb = ArbBall::from_float_rounded(x, q);
  BigFloat xl = xb.lo(), xh = xb.hi();

  BigFloat delta(q);
  mpfr_abs(delta.inner_mut(), w.inner(), MPFR_RNDN);
  mpfr_add_ui(delta.inner_mut(), delta.inner(), 1, MPFR_RNDN);
  mpfr_div_2ui(delta.inner_mut(), delta.inner(), static_cast<unsigned long>(p) + 60, MPFR_RNDN);

  BigFloat minus_one(q);
  mpfr_set_si(minus_one.inner_mut(), -1, MPFR_RNDN);

  // Lower end.
  std::optional<BigFloat> lower;
  BigFloat step = delta, c(q);
  for (int i = 0; i < kBracketTries; ++i) {
    mpfr_sub(c.inner_mut(), w.inner(), step.inner(), MPFR_RNDN);
    if (mpfr_cmp_si(c.inner(), -1) < 0) mpfr_set_si(c.inner_mut(), -1, MPFR_RNDN);
    if (le(ball_w_exp_w(c.inner(), q).hi(), xl)) {
      lower = c;
      break;
    }
    if (mpfr_cmp_si(c.inner(), -1) == 0) break;
    mpfr_mul_2ui(step.inner_mut(), step.inner(), 1, MPFR_RNDN);
  }
  if (!lower) {
    if (!le(ball_w_exp_w(minus_one.inner(), q).hi(), xl)) return std::nullopt;
    lower = minus_one;
  }

  // Upper end.
  std::optional<BigFloat> upper;
  step = delta;
  for (int i = 0; i < kBracketTries; ++i) {
    mpfr_add(c.inner_mut(), w.inner(), step.inner(), MPFR_RNDN);
    if (mpfr_cmp_si(c.inner(), -1) >= 0 && le(xh, ball_w_exp_w(c.inner(), q).lo())) {
      upper = c;
      break;
    }
    mpfr_mul_2ui(step.inner_mut(), step.inner(), 1, MPFR_RNDN);
  }
  if (!upper) return std::nullopt;

  BigFloat a = ArbBall::from_float_rounded(lower->inner(), p).lo();
  BigFloat b = ArbBall::from_float_rounded(upper->inner(), p).hi();
  return std::pair<BigFloat, BigFloat>(std::move(a), std::move(b));
}

std::optional<ArbBall> ball_lambert_w(const ArbBall& x) {
  std::uint32_t p = x.prec;
  auto lower = lambert_w0_bracket(x.lo().inner(), p);
  if (!lower) return std::nullopt;
  auto upper = lambert_w0_bracket(x.hi().inner(), p);
  if (!upper) return std::nullopt;
  return ArbBall::from_endpoints(lower->first.inner(), upper->second.inner(), p);
}

}  // namespace veltrane
