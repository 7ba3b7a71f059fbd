// The Taylor rule of the principal branch W₀ of the Lambert W function.
//
// Derivatives: W^(k)(x) = e^(−kW)·P_k(W)/(1 + W)^(2k−1) with integer
// polynomials P_1 = 1 and P_(k+1) = (1 + w)·P_k′ − (3k − 1)·P_k − k·w·P_k,
// built exactly. The argument's range must stay above −1/e (W > −1), where
// every derivative is bounded.
//
// Remainder: the range [lw, hw] of W over the box is cut into 48 pieces; on
// a piece with lower end L, e^(−(n+1)W) ≤ e^(−(n+1)L) and (1 + W) ≥ 1 + L, and
// |P_(n+1)(W)| is bounded by Horner's scheme on the piece or by the sum of
// the absolute coefficients times |W|^k, whichever is smaller. The pieces
// chain through shared nodes, node 0 being lw and node 48 hw exactly, so
// their union covers [lw, hw] even where rounding puts two nodes out of
// order (such a piece is taken with its ends swapped).

#include <gmpxx.h>

#include <vector>

#include "ball/functions.hpp"
#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

namespace {

constexpr std::size_t kLambertPieces = 48;

const char* const kLambertBranchText =
    "lambert_w of an argument whose enclosure reaches -1/e or below (the principal branch has a branch point "
    "there, where every derivative is unbounded)";

using LambertPoly = std::vector<mpz_class>;

// P_1 … P_(n+1), index k − 1 holding P_k.
std::vector<LambertPoly> lambert_derivative_polys(std::size_t n) {
  std::vector<LambertPoly> polys;
  polys.reserve(n + 1);
  polys.push_back(LambertPoly{mpz_class(1)});
  for (std::size_t k = 1; k <= n; ++k) {
    const LambertPoly& a = polys.back();
    const std::size_t d = a.size() - 1;
    LambertPoly q(d + 2, mpz_class(0));
    const auto kk = static_cast<unsigned long>(k);
    for (std::size_t j = 0; j <= d; ++j) {
      if (j >= 1) {
        const mpz_class ja = a[j] * static_cast<unsigned long>(j);
        q[j - 1] += ja;
        q[j] += ja;
      }
      q[j] -= a[j] * (3 * kk - 1);
      q[j + 1] -= a[j] * kk;
    }
    while (q.size() >= 2 && q.back() == 0) q.pop_back();
    polys.push_back(std::move(q));
  }
  return polys;
}

// An integer as a ball: exact when it fits in p bits.
ArbBall lambert_int_ball(const mpz_class& v, std::uint32_t p) { return ArbBall::from_rational(BigRat(v), p); }

}  // namespace

BigFloat lambert_grid_node(const BigFloat& lw, const BigFloat& hw, const BigFloat& step, std::uint32_t p,
                           std::size_t j) {
  if (j == 0) return lw;
  if (j >= kLambertPieces) return hw;
  const double frac = static_cast<double>(j) / static_cast<double>(kLambertPieces);
  BigFloat prod(p);
  mpfr_mul_d(prod.inner_mut(), step.inner(), frac, MPFR_RNDN);
  BigFloat out(p);
  mpfr_add(out.inner_mut(), lw.inner(), prod.inner(), MPFR_RNDN);
  out.normalize_nan();
  return out;
}

TaylorResult taylor_lambert_w(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "lambert_w argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const std::uint32_t p = f.p;
  const std::size_t n = f.n;
  if (f.e_x.is_non_finite()) return err(ValidatedError::not_finite("lambert_w argument"));
  std::optional<ArbBall> wx = ball_lambert_w(f.e_x);
  if (!wx) return err(ValidatedError::domain_violation(kLambertBranchText));
  const ArbBall wxw = wx->add_rounding_error();
  const BigFloat lw = wxw.lo();
  const BigFloat hw = wxw.hi();
  const ArbBall one = exact_small(1, p);
  const BigFloat gap = ArbBall::add(ArbBall::from_float_at_prec(lw.inner(), p), one).add_rounding_error().lo();
  if (gap.is_nan() || mpfr_sgn(gap.inner()) <= 0) return err(ValidatedError::domain_violation(kLambertBranchText));
  std::optional<ArbBall> w0 = ball_lambert_w(f.c_ball);
  if (!w0) return err(ValidatedError::domain_violation(kLambertBranchText));

  const std::vector<LambertPoly> polys = lambert_derivative_polys(n);
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  c.push_back(*w0);
  const ArbBall e = ArbBall::exp(ArbBall::neg(*w0));
  const ArbBall o = ArbBall::add(one, *w0);
  for (std::size_t i = 1; i <= n; ++i) {
    ArbBall s = zero_ball(p);
    const LambertPoly& pi = polys[i - 1];
    for (std::size_t j = 0; j < pi.size(); ++j) {
      ArbBall::add_assign(s,
                          ArbBall::mul(lambert_int_ball(pi[j], p), ArbBall::powi(*w0, static_cast<std::int64_t>(j))));
    }
    const ArbBall num = ArbBall::mul(s, ArbBall::powi(e, static_cast<std::int64_t>(i)));
    const ArbBall den = ArbBall::mul(ArbBall::powi(o, static_cast<std::int64_t>(2 * i - 1)),
                                     factorial_ball(static_cast<std::uint32_t>(i), p));
    auto ci = div_or_domain_error(num, den);
    if (!ci) return err(std::move(ci).error());
    c.push_back(std::move(*ci));
  }

  // The (n+1)-th derivative over the range of W, piece by piece.
  const LambertPoly& top = polys[n];
  const BigFloat step =
      ArbBall::sub(ArbBall::from_float_at_prec(hw.inner(), p), ArbBall::from_float_at_prec(lw.inner(), p)).hi_widened();
  const ArbBall fac = factorial_ball(static_cast<std::uint32_t>(n + 1), p);
  const ArbBall n1 = exact_small(static_cast<long>(n + 1), p);
  ArbBall big_m = ArbBall::exact_int(0, p);
  BigFloat a = lambert_grid_node(lw, hw, step, p, 0);
  for (std::size_t j = 0; j < kLambertPieces; ++j) {
    BigFloat b = lambert_grid_node(lw, hw, step, p, j + 1);
    const bool ordered = mpfr_lessequal_p(a.inner(), b.inner()) != 0;
    const BigFloat& lo_end = ordered ? a : b;
    const BigFloat& hi_end = ordered ? b : a;
    const ArbBall wj = ArbBall::from_endpoints_at_prec(lo_end.inner(), hi_end.inner(), p);
    const ArbBall l = ArbBall::from_float_at_prec(lo_end.inner(), p);
    const BigFloat hmag = wj.mag_upper();
    const ArbBall h = ArbBall::from_float_at_prec(hmag.inner(), p);
    ArbBall s1 = zero_ball(p);
    for (std::size_t k = 0; k < top.size(); ++k) {
      const mpz_class absk = abs(top[k]);
      ArbBall::add_assign(s1, ArbBall::mul(lambert_int_ball(absk, p), ArbBall::powi(h, static_cast<std::int64_t>(k))));
    }
    ArbBall s2 = zero_ball(p);
    for (std::size_t k = top.size(); k-- > 0;) s2 = ArbBall::add(ArbBall::mul(s2, wj), lambert_int_ball(top[k], p));
    const BigFloat m1 = s1.mag_upper();
    const BigFloat m2 = s2.mag_upper();
    const BigFloat& pmag = mpfr_less_p(m2.inner(), m1.inner()) != 0 ? m2 : m1;
    const ArbBall pb = sym_ball(pmag.inner(), p);
    const ArbBall num = ArbBall::mul(ArbBall::exp(ArbBall::mul(ArbBall::neg(l), n1)), pb);
    const ArbBall den = ArbBall::mul(ArbBall::powi(ArbBall::add(one, l), static_cast<std::int64_t>(2 * n + 1)), fac);
    auto q = div_or_domain_error(num, den);
    if (!q) return err(std::move(q).error());
    const BigFloat qm = q->mag_upper();
    const BigFloat mm = big_m.mag_upper();
    // A piece without a finite bound leaves no finite remainder (the result
    // check then refuses), rather than being passed over.
    if (mpfr_number_p(qm.inner()) == 0) {
      big_m = ArbBall::whole_line(p);
    } else if (mpfr_greater_p(qm.inner(), mm.inner()) != 0) {
      big_m = sym_ball(qm.inner(), p);
    }
    a = std::move(b);
  }
  const BigFloat rem = ArbBall::mul(big_m, exact_ball(f.p_bound, p)).hi_widened();
  TaylorModel out = TaylorModel::compose(f.y, c, rem.inner());
  if (auto s = TaylorModel::check_finite(out, "lambert_w result"); !s) return err(std::move(s).error());
  return out;
}

}  // namespace veltrane
