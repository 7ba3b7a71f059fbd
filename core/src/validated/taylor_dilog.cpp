// The Taylor rule of the real dilogarithm Li₂ (branch point 1, cut [1, ∞)).
//
// Li₂′(x) = g(x) = −log(1 − x)/x. The Taylor coefficients a_k of g about c
// satisfy c·a_k + a_(k−1) = u^k/k (u = 1/(1 − c)), from x·g(x) = −log(1 − x).
// Forward, a_k = (u^k/k − a_(k−1))/c, is stable for c ≥ 0.4; below that the
// recurrence runs backward, a_(k−1) = u^k/k − c·a_k, from a Cauchy bound
// 0 ± M/ρ^N of a_N at some N past the order, each step shrinking the error.
//
// Remainder: |log(1 − z)/z| on a complex neighbourhood of an interval is at
// most 2·(|log|1 − z|| + π) where |z| ≥ 1/2 and 2 ln 2 where |z| < 1/2; with
// that bound Cauchy's estimate gives a Lagrange bound over the whole range
// and a geometric tail at c, for four fractions of the gap to 1. The tail
// is used only beside a whole-range bound.

#include <cmath>

#include "ball/kernels_mp.hpp"
#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

namespace {

// φ·v at p bits, to nearest.
BigFloat dilog_fraction_of(double phi, const BigFloat& v, std::uint32_t p) {
  BigFloat out(p);
  // Rounding to nearest is enough here: the result is only a trial radius, and
  // dilog_derivative_bound checks with its own rounding that the circle stays clear of 1.
  mpfr_mul_d(out.inner_mut(), v.inner(), phi, MPFR_RNDN);
  out.normalize_nan();
  return out;
}

// The NaN test comes first because mpfr_sgn gives 0 for NaN and raises a flag. +∞ counts as
// positive here, so bounds are tested with dilog_finite as well.
bool dilog_positive(const BigFloat& v) { return !v.is_nan() && mpfr_sgn(v.inner()) > 0; }

bool dilog_finite(const BigFloat& v) { return mpfr_number_p(v.inner()) != 0; }

}  // namespace

// Bounds |g| at distance up to ρ from [lo, hi]. There |1 − z| lies between dmin = 1 − hi − ρ,
// rounded down, and dmax = 1 − lo + ρ, rounded up. For [0.2, 0.6] and ρ = 0.2 these are 0.2 and 1,
// so the bound is 2·(1.609 + π) ≈ 9.50. An empty result means that this radius gives no bound;
// taylor_dilog then goes on to its next candidate.
std::optional<ArbBall> dilog_derivative_bound(const BigFloat& lo, const BigFloat& hi, const BigFloat& rho,
                                              std::uint32_t p) {
  const ArbBall big_p = ArbBall::from_float_at_prec(rho.inner(), p);
  const ArbBall one = exact_small(1, p);
  const BigFloat dmin =
      ArbBall::sub(ArbBall::sub(one, ArbBall::from_float_at_prec(hi.inner(), p)), big_p).add_rounding_error().lo();
  if (!dilog_positive(dmin)) return std::nullopt;
  const BigFloat dmax =
      ArbBall::add(ArbBall::sub(one, ArbBall::from_float_at_prec(lo.inner(), p)), big_p).add_rounding_error().hi();
  std::optional<ArbBall> l1 = ArbBall::log(ArbBall::from_float_at_prec(dmin.inner(), p));
  std::optional<ArbBall> l2 = ArbBall::log(ArbBall::from_float_at_prec(dmax.inner(), p));
  if (!l1 || !l2) return std::nullopt;
  // log is monotone, so |log| between dmin and dmax is largest at one of the two ends.
  const BigFloat m1 = l1->mag_upper();
  const BigFloat m2 = l2->mag_upper();
  const BigFloat& lmag = mpfr_greater_p(m1.inner(), m2.inner()) != 0 ? m1 : m2;
  BigFloat piv(ball_guard_prec(p, 32));
  mpfr_const_pi(piv.inner_mut(), MPFR_RNDN);
  const ArbBall pi = ArbBall::from_float_at_prec(piv.inner(), p);
  const ArbBall w = ArbBall::mul(ArbBall::add(ArbBall::from_float_at_prec(lmag.inner(), p), pi), exact_small(2, p));
  // 2 ln 2 as a double; the added 1e-15 exceeds the spacing of doubles near it (about 2.2e-16),
  // which keeps the sum above the true value.
  const ArbBall s = ArbBall::add(ArbBall::from_f64(1.386294361119891, p), ArbBall::from_f64(1e-15, p));
  const BigFloat wm = w.mag_upper();
  const BigFloat sm = s.mag_upper();
  ArbBall out = mpfr_greater_p(wm.inner(), sm.inner()) != 0 ? w : s;
  if (out.is_non_finite()) return std::nullopt;
  return out;
}

// Returns a_0 … a_(n−1), one fewer than the model's n + 1 coefficients, because the constant term
// Li₂(c) is computed separately. For n = 0 the vector is empty.
Result<std::vector<ArbBall>, ValidatedError> dilog_derivative_coefficients(const ArbBall& x0, std::size_t n,
                                                                           std::uint32_t p) {
  const ArbBall one = exact_small(1, p);
  const ArbBall v = ArbBall::sub(one, x0);
  if (!dilog_positive(v.add_rounding_error().lo())) {
    return err(ValidatedError::domain_violation("dilog expansion point at or past the branch point 1"));
  }
  auto u_res = div_or_domain_error(one, v);
  if (!u_res) return err(std::move(u_res).error());
  const ArbBall u = std::move(*u_res);
  std::optional<ArbBall> lam = ArbBall::log(v);
  if (!lam) return err(ValidatedError::domain_violation("log of a non-positive interval in the dilog expansion"));
  const ArbBall nl = ArbBall::neg(*lam);
  // The double only picks the direction of the recurrence and its number of steps; the enclosures
  // come from the ball arithmetic on x0.
  const double xd = x0.mid.to_f64();
  std::vector<ArbBall> a;
  if (n == 0) return a;
  a.reserve(n);
  // This direction divides by x0, which is impossible once the ball contains 0. At c = 0.5, u = 2:
  // a_0 = 2 ln 2 ≈ 1.386 and a_1 = (2 − 1.386)/0.5 ≈ 1.227.
  if (xd >= 0.4) {
    auto a0 = div_or_domain_error(nl, x0);
    if (!a0) return err(std::move(a0).error());
    a.push_back(std::move(*a0));
    ArbBall pw = u;
    for (std::size_t k = 1; k < n; ++k) {
      auto t = div_or_domain_error(pw, exact_small(static_cast<long>(k), p));
      if (!t) return err(std::move(t).error());
      auto ak = div_or_domain_error(ArbBall::sub(*t, a[k - 1]), x0);
      if (!ak) return err(std::move(ak).error());
      a.push_back(std::move(*ak));
      pw = ArbBall::mul(pw, u);
    }
    return a;
  }
  // Backward recurrence (also for a NaN midpoint).
  std::size_t extra = 32;
  // A backward step multiplies the error by |c|, while the starting bound grows like (1 − c)^(−N),
  // so each extra step gains a factor of about (1 − c)/|c|. q is the number of steps that gain p
  // bits: p = 53 and c = 0.25 give 53·ln 2/ln 3 ≈ 33.4, hence 34. At c = 0 the ratio is infinite
  // and 32 stays. The cap of 2048 can cost tightness but not enclosure, since the start bounds a_N
  // for any N.
  const double ratio = (1.0 - xd) / std::fabs(xd);
  if (std::isfinite(ratio) && ratio > 1.0) {
    const double q = static_cast<double>(p) * 0.6931471805599453 / std::log(ratio);
    if (std::isfinite(q)) {
      const double qc = std::ceil(q);
      extra = qc < 32.0 ? 32 : qc > 2048.0 ? 2048 : static_cast<std::size_t>(qc);
    }
  }
  const std::size_t big_n = n + extra;
  // ρ stops just short of the distance to 1. For N = 50, κ = 0.99 and κ^N ≈ 0.605, so ρ^N loses
  // only a factor of about 1.65, while the small gap left enters M through a logarithm.
  const double kappa = 1.0 - 0.5 / static_cast<double>(big_n);
  const BigFloat rho = ArbBall::mul(v, ArbBall::from_f64(kappa, p)).add_rounding_error().lo();
  if (!dilog_positive(rho)) {
    return err(ValidatedError::domain_violation("dilog expansion point too close to the branch cut"));
  }
  const BigFloat x0p = BigFloat::from_mpfr(p, x0.mid.inner());
  std::optional<ArbBall> big_m = dilog_derivative_bound(x0p, x0p, rho, p);
  if (!big_m) return err(ValidatedError::domain_violation("dilog expansion point too close to the branch cut"));
  auto cb = div_or_domain_error(
      *big_m, ArbBall::powi(ArbBall::from_float_at_prec(rho.inner(), p), static_cast<std::int64_t>(big_n)));
  if (!cb) return err(std::move(cb).error());
  const BigFloat cbm = cb->mag_upper();
  ArbBall acc = sym_ball(cbm.inner(), p);
  ArbBall pw = ArbBall::powi(u, static_cast<std::int64_t>(big_n));
  a.assign(n, zero_ball(p));
  // On entry acc encloses a_k and pw encloses u^k; multiplying by v = 1/u lowers the power without
  // a division. Steps with k > n only shrink the starting error and store nothing. At c = 0 the
  // stored values are 1, 1/2, 1/3, …, the series of −log(1 − x)/x.
  for (std::size_t k = big_n; k >= 1; --k) {
    auto t = div_or_domain_error(pw, exact_small(static_cast<long>(k), p));
    if (!t) return err(std::move(t).error());
    acc = ArbBall::sub(*t, ArbBall::mul(x0, acc));
    if (k - 1 < n) a[k - 1] = acc;
    pw = ArbBall::mul(pw, v);
  }
  return a;
}

TaylorResult taylor_dilog(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "dilog argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const std::uint32_t p = f.p;
  const std::size_t n = f.n;
  if (f.e_x.is_non_finite()) return err(ValidatedError::not_finite("dilog argument"));
  const ArbBall wx = f.e_x.add_rounding_error();
  const BigFloat lo = wx.lo();
  const BigFloat hi = wx.hi();
  // The gap from the range to the branch point. Its sign decides the refusal; after that it only
  // scales the trial radii.
  BigFloat g_own(hi.prec());
  mpfr_ui_sub(g_own.inner_mut(), 1, hi.inner(), MPFR_RNDN);
  const BigFloat g = BigFloat::from_mpfr(p, g_own.inner());
  if (!dilog_positive(g)) {
    return err(ValidatedError::domain_violation(
        "dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs along [1, \u221E))"));
  }
  std::optional<ArbBall> c0 = dilog_mpfr(f.c.inner(), p);
  if (!c0) return err(ValidatedError::domain_violation("dilog expansion point past the branch point 1"));
  auto a = dilog_derivative_coefficients(f.c_ball, n, p);
  if (!a) return err(std::move(a).error());
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  c.push_back(std::move(*c0));
  // Integrating the series of g term by term gives c_k = a_(k−1)/k.
  for (std::size_t k = 1; k <= n; ++k) {
    auto ck = div_or_domain_error((*a)[k - 1], exact_small(static_cast<long>(k), p));
    if (!ck) return err(std::move(ck).error());
    c.push_back(std::move(*ck));
  }
  const BigFloat g0 = ArbBall::sub(exact_small(1, p), f.c_ball).hi_widened();
  const BigFloat r = f.e_y.mag_upper();
  const ArbBall big_r = exact_ball(f.p_bound, p);
  const BigFloat x0p = BigFloat::from_mpfr(p, f.c.inner());
  std::optional<BigFloat> best_a, best_b;
  // A larger φ raises ρ^n but also M, as the circle nears 1. Each candidate is a bound by itself,
  // so the smallest is kept. For the range [0.2, 0.6], c = 0.4 and n = 2, the whole-range
  // candidates are about 0.634, 0.323, 0.262 and 0.295, so φ = 0.9 wins.
  for (double phi : {0.5, 0.75, 0.9, 0.99}) {
    const BigFloat rho = dilog_fraction_of(phi, g, p);
    if (dilog_positive(rho)) {
      if (std::optional<ArbBall> m = dilog_derivative_bound(lo, hi, rho, p)) {
        // |f^(n+1)|/(n + 1)! = |g^(n)|/(n!·(n + 1)) ≤ M/(ρ^n·(n + 1)), hence the power n and not n
        // + 1.
        std::optional<ArbBall> t = ArbBall::div(
            *m, ArbBall::mul(ArbBall::powi(ArbBall::from_float_at_prec(rho.inner(), p), static_cast<std::int64_t>(n)),
                             exact_small(static_cast<long>(n + 1), p)));
        if (t) {
          const BigFloat cand = ArbBall::mul(*t, big_r).add_rounding_error().hi();
          // A NaN kept as the first candidate would never be replaced, because mpfr_less_p is
          // false whenever an operand is NaN.
          if (dilog_finite(cand) && (!best_a || mpfr_less_p(cand.inner(), best_a->inner()) != 0)) best_a = cand;
        }
      }
    }
    const BigFloat rho_pt = dilog_fraction_of(phi, g0, p);
    if (dilog_positive(rho_pt)) {
      if (std::optional<ArbBall> m = dilog_derivative_bound(x0p, x0p, rho_pt, p)) {
        // The coefficients of Li₂ at c satisfy |c_k| ≤ M/(k·ρ^(k−1)) ≤ (M·ρ)/ρ^k for k ≥ 1, so M·ρ
        // is the constant of the geometric tail that starts at degree n + 1.
        const ArbBall k = ArbBall::mul(*m, ArbBall::from_float_at_prec(rho_pt.inner(), p));
        std::optional<BigFloat> cand = cauchy_tail_bound(k, r, rho_pt, n + 1, p);
        if (cand && dilog_finite(*cand) && (!best_b || mpfr_less_p(cand->inner(), best_b->inner()) != 0)) {
          best_b = *cand;
        }
      }
    }
  }
  if (!best_a) return err(ValidatedError::not_finite("dilog remainder bound"));
  const BigFloat rem = min_with_optional(*best_a, best_b);
  TaylorModel out = TaylorModel::compose(f.y, c, rem.inner());
  if (auto s = TaylorModel::check_finite(out, "dilog result"); !s) return err(std::move(s).error());
  return out;
}

}  // namespace veltrane
