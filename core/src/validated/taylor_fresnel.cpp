// The Taylor rules of the Fresnel integrals S and C (S′(x) = sin(πx²/2),
// C′(x) = cos(πx²/2), S(0) = C(0) = 0).
//
// The value at the expansion point c comes from the Fresnel kernel; the
// higher coefficients from the derivatives u_j of sin θ and v_j of cos θ,
// θ = πx²/2, which satisfy u_(j+1) = π(c·v_j + j·v_(j−1)) and v_(j+1) =
// −π(c·u_j + j·u_(j−1)) by Leibniz's rule on u′ = πx·v, v′ = −πx·u.
//
// Remainder: on a disc of radius ρ about a real point of magnitude at most m,
// |Im(πz²/2)| ≤ π(m + ρ)ρ, so cosh(π(m + ρ)ρ) bounds |sin| and |cos| there and
// Cauchy's estimate bounds every derivative. Two bounds are formed for each
// of six fixed radii and one fitted to the order, and the smallest kept:
// over the whole range (Lagrange form) and as the geometric tail at c; the
// tail is used only beside a whole-range bound.

#include <cmath>

#include "ball/functions.hpp"
#include "ball/kernels_mp.hpp"
#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {

using taylor_detail::bounded_by_one_when_far;
using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

namespace {

// π at p + 32 bits, enclosed at p bits.
ArbBall fresnel_pi(std::uint32_t p) {
  BigFloat v(ball_guard_prec(p, 32));
  mpfr_const_pi(v.inner_mut(), MPFR_RNDN);
  return ArbBall::from_float_at_prec(v.inner(), p);
}

bool fresnel_finite(const BigFloat& v) { return mpfr_number_p(v.inner()) != 0; }

}  // namespace

ArbBall fresnel_disc_bound(const BigFloat& m, const BigFloat& rho, std::uint32_t p) {
  const ArbBall rb = ArbBall::from_float_at_prec(rho.inner(), p);
  const ArbBall arg =
      ArbBall::mul(ArbBall::mul(fresnel_pi(p), ArbBall::add(ArbBall::from_float_at_prec(m.inner(), p), rb)), rb);
  std::optional<ArbBall> c = ball_cosh(arg);
  return c ? std::move(*c) : ArbBall::whole_line(p);
}

TaylorResult taylor_fresnel(const TaylorModel& x, FresnelKind kind) {
  if (auto s = TaylorModel::check_finite(x, "Fresnel argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const std::uint32_t p = f.p;
  const std::size_t n = f.n;
  if (f.e_x.is_non_finite()) return err(ValidatedError::not_finite("Fresnel argument"));
  if (std::optional<TaylorModel> far = bounded_by_one_when_far(f, x)) return std::move(*far);
  std::optional<std::pair<ArbBall, ArbBall>> sc = fresnel_mpfr(f.c.inner(), p);
  if (!sc) return err(ValidatedError::not_finite("Fresnel expansion point"));
  const bool is_s = kind == FresnelKind::S;

  const ArbBall pi = fresnel_pi(p);
  const ArbBall& x0 = f.c_ball;
  const ArbBall t = ArbBall::mul(ArbBall::mul(ArbBall::mul(x0, x0), pi), ArbBall::from_f64(0.5, p));
  std::vector<ArbBall> u{ArbBall::sin(t)};
  std::vector<ArbBall> v{ArbBall::cos(t)};
  for (std::size_t j = 0; j + 2 <= n; ++j) {
    ArbBall a = ArbBall::mul(x0, v[j]);
    ArbBall b = ArbBall::mul(x0, u[j]);
    if (j >= 1) {
      const ArbBall jb = exact_small(static_cast<long>(j), p);
      a = ArbBall::add(a, ArbBall::mul(jb, v[j - 1]));
      b = ArbBall::add(b, ArbBall::mul(jb, u[j - 1]));
    }
    u.push_back(ArbBall::mul(pi, a));
    v.push_back(ArbBall::neg(ArbBall::mul(pi, b)));
  }
  const std::vector<ArbBall>& d = is_s ? u : v;
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  c.push_back(is_s ? std::move(sc->first) : std::move(sc->second));
  for (std::size_t k = 1; k <= n; ++k) {
    auto ck = div_or_domain_error(d[k - 1], factorial_ball(static_cast<std::uint32_t>(k), p));
    if (!ck) return err(std::move(ck).error());
    c.push_back(std::move(*ck));
  }

  const BigFloat m = f.e_x.mag_upper();
  const BigFloat r = f.e_y.mag_upper();
  const ArbBall big_r = exact_ball(f.p_bound, p);
  const double m64 = m.to_f64();
  std::vector<double> radii{0.125, 0.25, 0.5, 1.0, 2.0, 4.0};
  const double wmag = std::isnan(m64) ? 0.0 : std::fmax(m64, 0.0);
  if (n >= 1 && wmag > 0.0) radii.push_back(static_cast<double>(n) / (wmag * 3.141592653589793));
  BigFloat abs_c = f.c;
  mpfr_abs(abs_c.inner_mut(), abs_c.inner(), MPFR_RNDN);
  std::optional<BigFloat> best1, best2;
  for (double rho : radii) {
    if (!std::isfinite(rho) || !(rho > 0.0)) continue;
    const BigFloat rf = BigFloat::from_f64(p, rho);
    const ArbBall pb = ArbBall::from_float_at_prec(rf.inner(), p);
    std::optional<ArbBall> q = ArbBall::div(
        fresnel_disc_bound(m, rf, p),
        ArbBall::mul(ArbBall::powi(pb, static_cast<std::int64_t>(n)), exact_small(static_cast<long>(n + 1), p)));
    if (q) {
      const BigFloat b1 = ArbBall::mul(*q, big_r).add_rounding_error().hi();
      if (fresnel_finite(b1) && (!best1 || mpfr_less_p(b1.inner(), best1->inner()) != 0)) best1 = b1;
    }
    const ArbBall m0 = fresnel_disc_bound(abs_c, rf, p);
    std::optional<BigFloat> b2 = cauchy_tail_bound(ArbBall::mul(m0, pb), r, rf, n + 1, p);
    if (b2 && fresnel_finite(*b2) && (!best2 || mpfr_less_p(b2->inner(), best2->inner()) != 0)) best2 = *b2;
  }
  if (!best1) return err(ValidatedError::not_finite("Fresnel remainder bound"));
  const BigFloat rem = min_with_optional(*best1, best2);
  TaylorModel out = TaylorModel::compose(f.y, c, rem.inner());
  if (auto s = TaylorModel::check_finite(out, "Fresnel result"); !s) return err(std::move(s).error());
  return out;
}

}  // namespace veltrane
