// The Taylor rules of the Bessel functions J0 and J1.
//
// J_ν^(k)(c)/k! = Σ_{j=0..k} (−1)^j·C(k, j)·J_(ν−k+2j)(c) / (2^k·k!), so every
// coefficient comes from the values of the orders ν − n … ν + n at the
// expansion point alone. Each of those values and every derivative of J_ν on
// the real line is at most 1 in magnitude, so the remainder after degree n
// is |x − c|^(n+1)/(n + 1)!, with no evaluation over the range: every finite
// argument is accepted.

#include <gmpxx.h>

#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {

using taylor_detail::bounded_by_one_when_far;
using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

TaylorResult taylor_bessel_j(const TaylorModel& x, bool order1) {
  if (auto s = TaylorModel::check_finite(x, "bessel argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const std::uint32_t p = f.p;
  const std::size_t n = f.n;
  if (f.e_x.is_non_finite()) return err(ValidatedError::not_finite("bessel argument"));
  if (std::optional<TaylorModel> far = bounded_by_one_when_far(f, x)) return std::move(*far);
  const long nu = order1 ? 1 : 0;
  const std::uint32_t g = ball_guard_prec(p, 32);
  const BigFloat xg = BigFloat::from_mpfr(g, f.c.inner());
  std::vector<ArbBall> jv;
  jv.reserve(2 * n + 1);
  for (std::size_t m = 0; m <= 2 * n; ++m) {
    // A negative order through J_(−k) = (−1)^k·J_k: MPFR's own negative
    // orders exhaust memory at large arguments (J_(−1) at 10^12 asks for
    // hundreds of gigabytes).
    const long order = static_cast<long>(m) + nu - static_cast<long>(n);
    BigFloat v(g);
    mpfr_jn(v.inner_mut(), order < 0 ? -order : order, xg.inner(), MPFR_RNDN);
    if (order < 0 && (-order) % 2 == 1) mpfr_neg(v.inner_mut(), v.inner(), MPFR_RNDN);
    v.normalize_nan();
    jv.push_back(ArbBall::from_float_at_prec(v.inner(), p));
  }
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  mpz_class bin, fac;
  for (std::size_t k = 0; k <= n; ++k) {
    ArbBall s = zero_ball(p);
    for (std::size_t j = 0; j <= k; ++j) {
      mpz_bin_uiui(bin.get_mpz_t(), k, j);
      // The integers as balls: exact when they fit in p bits.
      ArbBall t = ArbBall::mul(ArbBall::from_rational(BigRat(bin), p), jv[n + 2 * j - k]);
      s = (j & 1U) == 1 ? ArbBall::sub(s, t) : ArbBall::add(s, t);
    }
    mpz_fac_ui(fac.get_mpz_t(), k);
    mpz_mul_2exp(fac.get_mpz_t(), fac.get_mpz_t(), k);
    auto ck = div_or_domain_error(s, ArbBall::from_rational(BigRat(fac), p));
    if (!ck) return err(std::move(ck).error());
    c.push_back(std::move(*ck));
  }
  auto inv = div_or_domain_error(exact_small(1, p), factorial_ball(static_cast<std::uint32_t>(n + 1), p));
  if (!inv) return err(std::move(inv).error());
  const BigFloat rem = ArbBall::mul(*inv, exact_ball(f.p_bound, p)).add_rounding_error().hi();
  TaylorModel out = TaylorModel::compose(f.y, c, rem.inner());
  if (auto s = TaylorModel::check_finite(out, "bessel result"); !s) return err(std::move(s).error());
  return out;
}

}  // namespace veltrane
