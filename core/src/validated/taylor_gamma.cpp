// The Taylor rules of Γ, ψ (digamma) and ψ′ (trigamma) on arguments whose
// range lies above 0 (no reflection is used).
//
// The coefficients come from the Hurwitz zeta values at the expansion point
// c: ψ^(k)(c) = (−1)^(k+1)·k!·ζ(k + 1, c). ψ's coefficients are those values
// divided by k!, ψ′'s follow by shifting, and Γ = Γ(c)·exp(∫ψ) gives Γ's by
// the recurrence (j + 1)·c_(j+1) = Σ_k A_k·c_(j−k) of an exponential.
//
// Remainders:
//   Γ   the smallest of twelve Cauchy estimates: on a disc of radius ρ about
//       a point ξ > ρ, |Γ(z)| ≤ Γ(Re z), and Γ is convex on (0, ∞), so the
//       larger end value of Γ over [lo − ρ, hi + ρ] bounds it; either over
//       the whole range (Lagrange form) or at c as a geometric tail;
//   ψ   ζ(n + 2, ξ) ≤ ξ^(−n−2) + ξ^(−n−1)/(n + 1) at the lower end, or the
//       tail with |c_k| ≤ (1/c + 1/(n + 1))·c^(−k), whichever is smaller;
//   ψ′  (n + 2)·ζ(n + 3, ξ) bounded the same way at the lower end.

#include <gmpxx.h>

#include <cmath>

#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

namespace {

// Γ or ψ of the float v: v at p + 32 bits, MPFR's function there rounded to
// nearest, enclosed at p bits.
ArbBall gamma_guarded(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), const BigFloat& v, std::uint32_t p) {
  BigFloat w = BigFloat::from_mpfr(ball_guard_prec(p, 32), v.inner());
  BigFloat out(ball_guard_prec(p, 32));
  f(out.inner_mut(), w.inner(), MPFR_RNDN);
  out.normalize_nan();
  return ArbBall::from_float_at_prec(out.inner(), p);
}

// φ·v at p bits, to nearest.
BigFloat gamma_fraction_of(double phi, const BigFloat& v, std::uint32_t p) {
  BigFloat out(p);
  mpfr_mul_d(out.inner_mut(), v.inner(), phi, MPFR_RNDN);
  out.normalize_nan();
  return out;
}

bool gamma_usable(const BigFloat& c) { return mpfr_number_p(c.inner()) != 0; }

// The checks and expansion point every rule of the family shares; the lower
// end of the range must lie above 0.
struct GammaFrame {
  RuleFrame f;
  BigFloat lo;
  BigFloat hi;
};

Result<GammaFrame, ValidatedError> gamma_frame(const TaylorModel& x, const char* label, const char* domain_text) {
  if (auto s = TaylorModel::check_finite(x, std::string(label) + " argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const ArbBall w = f.e_x.add_rounding_error();
  BigFloat lo = w.lo();
  BigFloat hi = w.hi();
  if (lo.is_nan() || mpfr_sgn(lo.inner()) <= 0) return err(ValidatedError::domain_violation(domain_text));
  return GammaFrame{std::move(f), std::move(lo), std::move(hi)};
}

TaylorResult gamma_finish(const RuleFrame& f, const std::vector<ArbBall>& c, const BigFloat& rem, const char* label) {
  TaylorModel out = TaylorModel::compose(f.y, c, rem.inner());
  if (auto s = TaylorModel::check_finite(out, std::string(label) + " result"); !s) return err(std::move(s).error());
  return out;
}

// K = ⟨1⟩/L^(s) + ⟨1⟩/(L^(s−1)·⟨s − 1⟩): a bound of ζ(s, ξ) for ξ ≥ lo.
Result<ArbBall, ValidatedError> gamma_zeta_upper(const BigFloat& lo, std::size_t s, std::uint32_t p) {
  const ArbBall l = ArbBall::from_float_at_prec(lo.inner(), p);
  const ArbBall one = exact_small(1, p);
  auto a = div_or_domain_error(one, ArbBall::powi(l, static_cast<std::int64_t>(s)));
  if (!a) return err(std::move(a).error());
  auto b = div_or_domain_error(
      one, ArbBall::mul(ArbBall::powi(l, static_cast<std::int64_t>(s - 1)), exact_small(static_cast<long>(s - 1), p)));
  if (!b) return err(std::move(b).error());
  return ArbBall::add(*a, *b);
}

}  // namespace

std::optional<ArbBall> gamma_max_on_interval(const BigFloat& lo, const BigFloat& hi, const BigFloat& rho,
                                             std::uint32_t p) {
  const std::uint32_t d = ball_guard_prec(p, 32);
  const ArbBall rb = ArbBall::from_float_at_prec(rho.inner(), d);
  BigFloat q = ArbBall::sub(ArbBall::from_float_at_prec(lo.inner(), d), rb).add_rounding_error().lo();
  if (q.is_nan() || mpfr_sgn(q.inner()) <= 0) return std::nullopt;
  BigFloat t = ArbBall::add(ArbBall::from_float_at_prec(hi.inner(), d), rb).add_rounding_error().hi();
  auto gamma_at = [&](const BigFloat& v) {
    BigFloat w = BigFloat::from_mpfr(d, v.inner());
    BigFloat g(d);
    mpfr_gamma(g.inner_mut(), w.inner(), MPFR_RNDN);
    g.normalize_nan();
    return ArbBall::from_float_at_prec(g.inner(), p);
  };
  ArbBall gq = gamma_at(q);
  ArbBall gt = gamma_at(t);
  const BigFloat hq = gq.add_rounding_error().hi();
  const BigFloat ht = gt.add_rounding_error().hi();
  ArbBall best = mpfr_greater_p(hq.inner(), ht.inner()) != 0 ? std::move(gq) : std::move(gt);
  if (best.is_non_finite()) return std::nullopt;
  return best;
}

std::optional<BigFloat> cauchy_tail_bound(const ArbBall& m, const BigFloat& r, const BigFloat& rho, std::size_t big_m,
                                          std::uint32_t p) {
  if (rho.is_nan() || mpfr_sgn(rho.inner()) <= 0 || mpfr_number_p(r.inner()) == 0) return std::nullopt;
  std::optional<ArbBall> ratio =
      ArbBall::div(ArbBall::from_float_at_prec(r.inner(), p), ArbBall::from_float_at_prec(rho.inner(), p));
  if (!ratio) return std::nullopt;
  const BigFloat q = ratio->add_rounding_error().hi();
  const ArbBall qb = ArbBall::from_float_at_prec(q.inner(), p);
  const BigFloat s = ArbBall::sub(exact_small(1, p), qb).add_rounding_error().lo();
  if (s.is_nan() || mpfr_sgn(s.inner()) <= 0) return std::nullopt;
  const BigFloat mm = m.mag_upper();
  std::optional<ArbBall> v =
      ArbBall::div(ArbBall::mul(ArbBall::powi(qb, static_cast<std::int64_t>(big_m)), sym_ball(mm.inner(), p)),
                   ArbBall::from_float_at_prec(s.inner(), p));
  if (!v) return std::nullopt;
  BigFloat out = v->add_rounding_error().hi();
  if (mpfr_number_p(out.inner()) == 0) return std::nullopt;
  return out;
}

TaylorResult taylor_gamma(const TaylorModel& x) {
  auto gf = gamma_frame(x, "gamma",
                        "gamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive "
                        "integer)");
  if (!gf) return err(std::move(gf).error());
  const RuleFrame& f = gf->f;
  const std::uint32_t p = f.p;
  const std::size_t n = f.n;
  auto z = hurwitz_zeta_values(f.c_ball, std::max<std::size_t>(n, 2), p);
  if (!z) return err(std::move(z).error());
  std::vector<ArbBall> big_a;
  big_a.reserve(n);
  big_a.push_back(gamma_guarded(mpfr_digamma, f.c, p));
  for (std::size_t k = 0; k + 2 <= n; ++k) big_a.push_back((k & 1U) == 0 ? (*z)[k] : ArbBall::neg((*z)[k]));
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  c.push_back(gamma_guarded(mpfr_gamma, f.c, p));
  for (std::size_t j = 0; j < n; ++j) {
    ArbBall s = zero_ball(p);
    for (std::size_t k = 0; k <= j; ++k) ArbBall::add_assign(s, ArbBall::mul(big_a[k], c[j - k]));
    auto next = div_or_domain_error(s, exact_small(static_cast<long>(j + 1), p));
    if (!next) return err(std::move(next).error());
    c.push_back(std::move(*next));
  }

  const BigFloat r = f.e_y.mag_upper();
  const ArbBall big_r = exact_ball(f.p_bound, p);
  std::optional<BigFloat> best;
  auto consider = [&best](const BigFloat& cand) {
    if (!gamma_usable(cand)) return;
    if (!best || mpfr_less_p(cand.inner(), best->inner()) != 0) best = cand;
  };
  for (double phi : {0.99, 0.9, 0.75, 0.5, 0.25, 0.1}) {
    const BigFloat rho = gamma_fraction_of(phi, gf->lo, p);
    if (std::optional<ArbBall> m = gamma_max_on_interval(gf->lo, gf->hi, rho, p)) {
      std::optional<ArbBall> t = ArbBall::div(
          *m, ArbBall::powi(ArbBall::from_float_at_prec(rho.inner(), p), static_cast<std::int64_t>(n + 1)));
      if (t) consider(ArbBall::mul(*t, big_r).add_rounding_error().hi());
    }
    const BigFloat rho_pt = gamma_fraction_of(phi, f.c, p);
    if (std::optional<ArbBall> m = gamma_max_on_interval(f.c, f.c, rho_pt, p)) {
      if (std::optional<BigFloat> t = cauchy_tail_bound(*m, r, rho_pt, n + 1, p)) consider(*t);
    }
  }
  if (!best) return err(ValidatedError::not_finite("gamma remainder bound"));
  return gamma_finish(f, c, *best, "gamma");
}

TaylorResult taylor_digamma(const TaylorModel& x) {
  auto gf = gamma_frame(x, "digamma",
                        "digamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive "
                        "integer)");
  if (!gf) return err(std::move(gf).error());
  const RuleFrame& f = gf->f;
  const std::uint32_t p = f.p;
  const std::size_t n = f.n;
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  c.push_back(gamma_guarded(mpfr_digamma, f.c, p));
  auto z = hurwitz_zeta_values(f.c_ball, n + 1, p);
  if (!z) return err(std::move(z).error());
  for (std::size_t j = 1; j <= n; ++j) c.push_back((j & 1U) == 1 ? (*z)[j - 1] : ArbBall::neg((*z)[j - 1]));

  auto k = gamma_zeta_upper(gf->lo, n + 2, p);
  if (!k) return err(std::move(k).error());
  const BigFloat b1 = ArbBall::mul(*k, exact_ball(f.p_bound, p)).add_rounding_error().hi();
  std::optional<BigFloat> b2;
  const ArbBall one = exact_small(1, p);
  std::optional<ArbBall> inv_c = ArbBall::div(one, f.c_ball);
  std::optional<ArbBall> inv_n = ArbBall::div(one, exact_small(static_cast<long>(n + 1), p));
  if (inv_c && inv_n) {
    const BigFloat rho = f.c_ball.add_rounding_error().lo();
    b2 = cauchy_tail_bound(ArbBall::add(*inv_c, *inv_n), f.e_y.mag_upper(), rho, n + 1, p);
  }
  const BigFloat rem = b2 && mpfr_less_p(b2->inner(), b1.inner()) != 0 ? *b2 : b1;
  return gamma_finish(f, c, rem, "digamma");
}

TaylorResult taylor_trigamma(const TaylorModel& x) {
  auto gf = gamma_frame(x, "trigamma",
                        "trigamma of an argument whose enclosure reaches 0 or below (double poles sit at every "
                        "non-positive integer)");
  if (!gf) return err(std::move(gf).error());
  const RuleFrame& f = gf->f;
  const std::uint32_t p = f.p;
  const std::size_t n = f.n;
  auto z = hurwitz_zeta_values(f.c_ball, n + 2, p);
  if (!z) return err(std::move(z).error());
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  for (std::size_t k = 0; k <= n; ++k) {
    ArbBall t = ArbBall::mul((*z)[k], exact_small(static_cast<long>(k + 1), p));
    c.push_back((k & 1U) == 0 ? std::move(t) : ArbBall::neg(t));
  }
  auto k = gamma_zeta_upper(gf->lo, n + 3, p);
  if (!k) return err(std::move(k).error());
  const ArbBall kk = ArbBall::mul(*k, exact_small(static_cast<long>(n + 2), p));
  const BigFloat rem = ArbBall::mul(kk, exact_ball(f.p_bound, p)).add_rounding_error().hi();
  return gamma_finish(f, c, rem, "trigamma");
}

}  // namespace veltrane
