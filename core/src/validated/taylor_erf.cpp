// The Taylor rules of erf and erfc.
//
// erf′(x) = (2/√π)·g(x) with g(x) = e^(−x²), so the coefficients of erf at c
// are erf(c) and (2/√π)·h_(k−1)/k, where h_m = g^(m)(c)/m! follow the
// recurrence h_m = −2(c·h_(m−1) + h_(m−2))/m (the Hermite recurrence divided
// by m!).
//
// The remainder needs a bound of |g^(n)|/n! over the argument's range. g is
// entire, so Cauchy's estimate on a circle of radius ρ about any point ξ of
// the range gives |g^(n)(ξ)|/n! ≤ max|g| on that circle / ρ^n, and
// |e^(−z²)| = e^(y² − x²) ≤ e^(ρ² − (|ξ| − ρ)²) there. With λ the least |x|
// over the range, e^(−(λ − ρ)²) serves when λ > 2.5ρ (the circle stays well
// away from 0) and e^(ρ² − λ²/2) always (since (|ξ| − ρ)² ≥ |ξ|²/2 − ρ²).
// Four trial radii are tried and the smallest bound kept.
//
// erfc = 1 − erf, with erf's model and errors.

#include <cmath>

#include "ball/functions.hpp"
#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

namespace {

// The trial radii in their fixed order; non-positive or non-finite ones are
// left out by the caller.
std::vector<double> erf_trial_radii(std::size_t n, double ell) {
  const double nd = static_cast<double>(n);
  std::vector<double> radii{0.5, 1.0, std::fmax(std::sqrt(nd / 2.0), 0.25)};
  radii.push_back(ell > 0.0 ? std::fmax(nd / (2.0 * ell), 0.25) : 1.0);
  return radii;
}

}  // namespace

TaylorResult taylor_erf(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "erf argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const std::uint32_t p = f.p;
  if (f.e_x.is_non_finite()) return err(ValidatedError::not_finite("erf argument"));
  std::optional<ArbBall> sqrt_pi = ArbBall::sqrt(ArbBall::pi(p));
  if (!sqrt_pi) return err(ValidatedError::not_finite("\u221A\u03C0"));
  auto a_factor = div_or_domain_error(exact_small(2, p), *sqrt_pi);
  if (!a_factor) return err(std::move(a_factor).error());
  const ArbBall& big_a = *a_factor;
  const ArbBall& c = f.c_ball;
  const ArbBall two = exact_small(2, p);

  // h_0 … h_(n−1), the coefficients of e^(−x²) at c.
  std::vector<ArbBall> h;
  h.reserve(f.n);
  h.push_back(ArbBall::exp(ArbBall::neg(ArbBall::mul(c, c))));
  if (f.n >= 2) {
    auto h1 = div_or_domain_error(ArbBall::mul(two, ArbBall::mul(c, h[0])), exact_small(1, p));
    if (!h1) return err(std::move(h1).error());
    h.push_back(ArbBall::neg(*h1));
  }
  for (std::size_t m = 2; m < f.n; ++m) {
    ArbBall t = ArbBall::mul(two, ArbBall::add(ArbBall::mul(c, h[m - 1]), h[m - 2]));
    auto hm = div_or_domain_error(t, exact_small(static_cast<long>(m), p));
    if (!hm) return err(std::move(hm).error());
    h.push_back(ArbBall::neg(*hm));
  }

  std::vector<ArbBall> a;
  a.reserve(f.n + 1);
  std::optional<ArbBall> a0 = ball_erf(c);
  if (!a0) return err(ValidatedError::not_finite("erf argument"));
  a.push_back(std::move(*a0));
  for (std::size_t k = 1; k <= f.n; ++k) {
    auto ak = div_or_domain_error(ArbBall::mul(big_a, h[k - 1]), exact_small(static_cast<long>(k), p));
    if (!ak) return err(std::move(ak).error());
    a.push_back(std::move(*ak));
  }

  // The derivative bound T ≥ max |g^(n)|/n! over the range.
  const BigFloat lambda = f.e_x.mag_lower();
  const double ell = mpfr_get_d(lambda.inner(), MPFR_RNDN);
  if (!std::isfinite(ell)) return err(ValidatedError::not_finite("erf argument enclosure"));
  const ArbBall big_lambda = ArbBall::from_float_at_prec(lambda.inner(), p);
  std::optional<ArbBall> best;
  BigFloat best_hi(p);
  for (double rho : erf_trial_radii(f.n, ell)) {
    if (!(rho > 0.0) || !std::isfinite(rho)) continue;
    const ArbBall big_r = ArbBall::from_f64(rho, p);
    ArbBall g = zero_ball(p);
    if (ell > 2.5 * rho) {
      ArbBall d = ArbBall::sub(big_lambda, big_r);
      g = ArbBall::neg(ArbBall::mul(d, d));
    } else {
      std::optional<ArbBall> half_sq = ArbBall::div(ArbBall::mul(big_lambda, big_lambda), two);
      if (!half_sq) continue;
      g = ArbBall::sub(ArbBall::mul(big_r, big_r), *half_sq);
    }
    std::optional<ArbBall> t = ArbBall::div(ArbBall::exp(g), ArbBall::powi(big_r, static_cast<std::int64_t>(f.n)));
    if (!t || t->is_non_finite()) continue;
    BigFloat t_hi = t->hi_widened();
    if (!best || mpfr_less_p(t_hi.inner(), best_hi.inner()) != 0) {
      best = std::move(*t);
      best_hi = std::move(t_hi);
    }
  }
  if (!best) return err(ValidatedError::not_finite("erf derivative bound"));
  auto k = div_or_domain_error(ArbBall::mul(big_a, *best), ArbBall::from_f64(static_cast<double>(f.n + 1), p));
  if (!k) return err(std::move(k).error());
  BigFloat r = ArbBall::mul(*k, exact_ball(f.p_bound, p)).hi_widened();
  TaylorModel out = TaylorModel::compose(f.y, a, r.inner());
  if (auto s = TaylorModel::check_finite(out, "erf result"); !s) return err(std::move(s).error());
  return out;
}

TaylorResult taylor_erfc(const TaylorModel& x) {
  TaylorModel one = TaylorModel::constant(exact_small(1, x.prec), x.nvars, x.order, x.prec);
  TaylorResult e = taylor_erf(x);
  if (!e) return e;
  return TaylorModel::sub(std::move(one), *e);
}

}  // namespace veltrane
