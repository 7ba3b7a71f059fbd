// The Taylor rules of acosh, asinh and atanh.
//
// Each rule expands about the midpoint c of the argument's constant term and
// bounds the truncation remainder twice, keeping the smaller bound:
//   B1  a derivative bound over the argument's whole range (Lagrange form);
//   B2  the tail of the expansion's own series, whose coefficients of order
//       k are at most 1/(k·d^k) with d the distance from c to the nearest
//       singularity (1 for acosh, ±i for asinh, ±1 for atanh), so the tail
//       from N is at most (r/d)^N / (N·(1 − r/d)) for |x − c| ≤ r < d.
// The derivatives of acosh and asinh are (x² ∓ 1)^(−1/2), whose Taylor
// coefficients follow a three-term recurrence; those of atanh are
// ½·(1/(1 − x) + 1/(1 + x)) with explicit coefficients.

#include "ball/functions.hpp"
#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

using taylor_detail::exact_small;
using taylor_detail::rule_frame;
using taylor_detail::RuleFrame;

// Returns g_0 … g_(n−1), the Taylor coefficients of (x² + a)^(−1/2) at x0: the derivative of acosh
// for a = −1, of asinh for a = 1. With q = x0² + a, comparing powers of t in (x² + a)·y′ = −x·y at
// x = x0 + t gives (k + 1)·q·g_(k+1) = −((2k + 1)·x0·g_k + k·g_(k−1)). For x0 = 0, a = 1, n = 3
// the result is 1, 0, −1/2. An n of 0 gives an empty list, which leaves the caller with c_0 alone.
Result<std::vector<ArbBall>, ValidatedError> inv_sqrt_quadratic_coeffs(const ArbBall& x0, int a, std::size_t n,
                                                                       std::uint32_t p) {
  std::vector<ArbBall> g;
  if (n == 0) return g;
  g.reserve(n);
  ArbBall q = ArbBall::add(ArbBall::mul(x0, x0), exact_small(a, p));
  std::optional<ArbBall> s = ArbBall::sqrt(q);
  if (!s) {
    return err(ValidatedError::domain_violation("inverse-hyperbolic expansion point is outside the real domain"));
  }
  auto g0 = div_or_domain_error(exact_small(1, p), *s);
  if (!g0) return err(std::move(g0).error());
  g.push_back(std::move(*g0));
  // Each pass writes g[k + 1], so the last k is n − 2. The test is written as a sum because n − 2
  // would wrap around for n = 1.
  for (std::size_t k = 0; k + 2 <= n; ++k) {
    ArbBall t = ArbBall::mul(ArbBall::mul(exact_small(static_cast<long>(2 * k + 1), p), x0), g[k]);
    if (k >= 1) t = ArbBall::add(t, ArbBall::mul(exact_small(static_cast<long>(k), p), g[k - 1]));
    auto next = div_or_domain_error(t, ArbBall::mul(exact_small(static_cast<long>(k + 1), p), q));
    if (!next) return err(std::move(next).error());
    g.push_back(ArbBall::neg(*next));
  }
  return g;
}

// Upper bound of the tail from order big_n, (r/d)^N / (N·(1 − r/d)). The caller passes r rounded
// up, d rounded down and big_n at least 1. Nothing is returned when d is not positive, r is not
// finite or r/d may reach 1; that is no error, since the derivative bound still stands. For r = 1,
// d = 2, N = 2 the bound is 0.25 / (0.5·2) = 0.25, up to rounding.
std::optional<BigFloat> log_series_tail_bound(const BigFloat& r, const BigFloat& d, std::size_t big_n,
                                              std::uint32_t p) {
  if (d.is_nan() || mpfr_sgn(d.inner()) <= 0 || mpfr_number_p(r.inner()) == 0) return std::nullopt;
  std::optional<ArbBall> ratio =
      ArbBall::div(ArbBall::from_float_at_prec(r.inner(), p), ArbBall::from_float_at_prec(d.inner(), p));
  if (!ratio) return std::nullopt;
  // The ratio is taken at its upper end and 1 − q at its lower end. Both choices can only enlarge
  // the quotient, so it stays an upper bound.
  BigFloat q = ratio->add_rounding_error().hi();
  const ArbBall qb = ArbBall::from_float_at_prec(q.inner(), p);
  BigFloat s = ArbBall::sub(exact_small(1, p), qb).add_rounding_error().lo();
  if (s.is_nan() || mpfr_sgn(s.inner()) <= 0) return std::nullopt;
  std::optional<ArbBall> v =
      ArbBall::div(ArbBall::powi(qb, static_cast<std::int64_t>(big_n)),
                   ArbBall::mul(ArbBall::from_float_at_prec(s.inner(), p), exact_small(static_cast<long>(big_n), p)));
  if (!v) return std::nullopt;
  return v->add_rounding_error().hi();
}

namespace {

// The shared last steps: the smaller remainder bound, the composition and
// its finiteness check.
TaylorResult inverse_hyperbolic_finish(const RuleFrame& f, const std::vector<ArbBall>& c, const BigFloat& b1,
                                       const std::optional<BigFloat>& b2, const char* result_label) {
  // b1 and b2 bound the same truncation remainder, so either is valid alone and the smaller one
  // may be taken.
  BigFloat rem = min_with_optional(b1, b2);
  TaylorModel out = TaylorModel::compose(f.y, c, rem.inner());
  if (auto s = TaylorModel::check_finite(out, result_label); !s) return err(std::move(s).error());
  return out;
}

// c_0 followed by g_(k−1)/k for k = 1 … n.
Result<std::vector<ArbBall>, ValidatedError> inverse_hyperbolic_coeffs(ArbBall c0, const std::vector<ArbBall>& g,
                                                                       std::uint32_t p) {
  std::vector<ArbBall> c;
  c.reserve(g.size() + 1);
  c.push_back(std::move(c0));
  // g is the series of the derivative, so integrating term by term divides by k. From c_0 = 0 and
  // g = 1, 0, −1/2 come 0, 1, 0, −1/6, the start of asinh x = x − x³/6.
  for (std::size_t k = 1; k <= g.size(); ++k) {
    auto t = div_or_domain_error(g[k - 1], exact_small(static_cast<long>(k), p));
    if (!t) return err(std::move(t).error());
    c.push_back(std::move(*t));
  }
  return c;
}

// ⟨1⟩ / (s^(n+1)·⟨n + 1⟩) · R, its upper end widened.
Result<BigFloat, ValidatedError> inverse_hyperbolic_b1(const ArbBall& s, const RuleFrame& f) {
  // s must be a lower bound, over the whole range, of the distance to the nearest singularity: the
  // coefficient of order n + 1 at a point with that distance is at most 1/((n + 1)·s^(n+1)). A
  // larger s would make the bound too small.
  const std::uint32_t p = f.p;
  ArbBall den =
      ArbBall::mul(ArbBall::powi(s, static_cast<std::int64_t>(f.n + 1)), exact_small(static_cast<long>(f.n + 1), p));
  auto k = div_or_domain_error(exact_small(1, p), den);
  if (!k) return err(std::move(k).error());
  return ArbBall::mul(*k, exact_ball(f.p_bound, p)).hi_widened();
}

}  // namespace

TaylorResult taylor_acosh(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "acosh argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const std::uint32_t p = f.p;
  // The lower end of x − 1 serves twice: it must be positive for the range to lie inside the
  // domain, and it is the least distance to the singularity at 1 that B1 needs.
  BigFloat q = ArbBall::sub(f.e_x, exact_small(1, p)).add_rounding_error().lo();
  if (q.is_nan() || mpfr_sgn(q.inner()) <= 0) {
    return err(ValidatedError::domain_violation(
        "acosh of an argument whose enclosure reaches 1 or below (the domain is x > 1; the derivative is "
        "unbounded at 1)"));
  }
  auto g = inv_sqrt_quadratic_coeffs(f.c_ball, -1, f.n, p);
  if (!g) return err(std::move(g).error());
  std::optional<ArbBall> c0 = ball_acosh(f.c_ball);
  if (!c0) return err(ValidatedError::domain_violation("acosh expansion point is below 1"));
  auto c = inverse_hyperbolic_coeffs(std::move(*c0), *g, p);
  if (!c) return err(std::move(c).error());
  auto b1 = inverse_hyperbolic_b1(ArbBall::from_float_at_prec(q.inner(), p), f);
  if (!b1) return err(std::move(b1).error());
  const BigFloat r = f.e_y.mag_upper();
  // B2 measures the distance from the centre, B1 from the low end of the range, so B2 can be much
  // smaller. For the range [2, 4] and n = 1, B1 is 1/(1²·2) = 0.5 times R, while B2 with r = 1 and
  // d = 2 is 0.25.
  std::optional<BigFloat> b2 =
      log_series_tail_bound(r, ArbBall::sub(f.c_ball, ArbBall::from_f64(1.0, p)).lo_widened(), f.n + 1, p);
  return inverse_hyperbolic_finish(f, *c, *b1, b2, "acosh result");
}

TaylorResult taylor_asinh(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "asinh argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const std::uint32_t p = f.p;
  // asinh is defined on the whole real line, so a non-finite range is refused here where acosh and
  // atanh test their domain.
  if (f.e_x.is_non_finite()) return err(ValidatedError::not_finite("asinh argument"));
  auto g = inv_sqrt_quadratic_coeffs(f.c_ball, 1, f.n, p);
  if (!g) return err(std::move(g).error());
  std::optional<ArbBall> c0 = ball_asinh(f.c_ball);
  if (!c0) return err(ValidatedError::not_finite("asinh argument"));
  auto c = inverse_hyperbolic_coeffs(std::move(*c0), *g, p);
  if (!c) return err(std::move(c).error());
  const ArbBall one = exact_small(1, p);
  // The distance from a real x to ±i is √(1 + x²), least where |x| is least. A range starting at
  // 0.75 gives 1.25; one that holds 0 gives 1.
  const BigFloat u = f.e_x.mag_lower();
  const ArbBall ub = ArbBall::from_float_at_prec(u.inner(), p);
  std::optional<ArbBall> s = ArbBall::sqrt(ArbBall::add(one, ArbBall::mul(ub, ub)));
  if (!s) return err(ValidatedError::not_finite("asinh derivative bound"));
  auto b1 = inverse_hyperbolic_b1(*s, f);
  if (!b1) return err(std::move(b1).error());
  // The same distance taken at the centre is the radius of convergence, which the tail bound needs
  // in place of the least distance over the range.
  std::optional<ArbBall> s0 = ArbBall::sqrt(ArbBall::add(one, ArbBall::mul(f.c_ball, f.c_ball)));
  if (!s0) return err(ValidatedError::not_finite("asinh convergence radius"));
  const BigFloat r = f.e_y.mag_upper();
  std::optional<BigFloat> b2 = log_series_tail_bound(r, s0->lo_widened(), f.n + 1, p);
  return inverse_hyperbolic_finish(f, *c, *b1, b2, "asinh result");
}

TaylorResult taylor_atanh(const TaylorModel& x) {
  if (auto s = TaylorModel::check_finite(x, "atanh argument"); !s) return err(std::move(s).error());
  RuleFrame f = rule_frame(x);
  const std::uint32_t p = f.p;
  const ArbBall one = exact_small(1, p);
  // a and b are lower bounds of 1 + x and 1 − x over the range, the distances to −1 and 1. Both
  // must be positive here, and both are divided by in B1 below.
  BigFloat a = ArbBall::add(f.e_x, one).add_rounding_error().lo();
  BigFloat b = ArbBall::sub(one, f.e_x).add_rounding_error().lo();
  if (a.is_nan() || mpfr_sgn(a.inner()) <= 0 || b.is_nan() || mpfr_sgn(b.inner()) <= 0) {
    return err(ValidatedError::domain_violation("atanh of an argument whose enclosure leaves or touches (-1, 1)"));
  }
  const ArbBall u = ArbBall::sub(one, f.c_ball);
  const ArbBall v = ArbBall::add(one, f.c_ball);
  std::optional<ArbBall> c0 = ball_atanh(f.c_ball);
  if (!c0) return err(ValidatedError::domain_violation("atanh expansion point is outside (-1, 1)"));
  std::vector<ArbBall> c;
  c.reserve(f.n + 1);
  c.push_back(std::move(*c0));
  // c_k = (1/u^k ± 1/v^k)/(2k), with plus for odd k and minus for even k, as atanh x = ½·(ln(1 +
  // x) − ln(1 − x)). At c = 1/2, u = 1/2 and v = 3/2 give c_1 = (2 + 2/3)/2 = 4/3 and c_2 = (4 −
  // 4/9)/4 = 8/9.
  for (std::size_t k = 1; k <= f.n; ++k) {
    auto ak = div_or_domain_error(one, ArbBall::powi(u, static_cast<std::int64_t>(k)));
    if (!ak) return err(std::move(ak).error());
    auto bk = div_or_domain_error(one, ArbBall::powi(v, static_cast<std::int64_t>(k)));
    if (!bk) return err(std::move(bk).error());
    ArbBall sk = (k & 1U) == 1 ? ArbBall::add(*ak, *bk) : ArbBall::sub(*ak, *bk);
    auto ck = div_or_domain_error(sk, ArbBall::from_f64(2.0 * static_cast<double>(k), p));
    if (!ck) return err(std::move(ck).error());
    c.push_back(std::move(*ck));
  }
  const auto n1 = static_cast<std::int64_t>(f.n + 1);
  auto ib = div_or_domain_error(one, ArbBall::powi(ArbBall::from_float_at_prec(b.inner(), p), n1));
  if (!ib) return err(std::move(ib).error());
  auto ia = div_or_domain_error(one, ArbBall::powi(ArbBall::from_float_at_prec(a.inner(), p), n1));
  if (!ia) return err(std::move(ia).error());
  // The two parts are added whatever the parity of n + 1, since a bound of the absolute value
  // cannot count on their cancelling.
  auto kb = div_or_domain_error(ArbBall::add(*ib, *ia), ArbBall::from_f64(2.0 * static_cast<double>(f.n + 1), p));
  if (!kb) return err(std::move(kb).error());
  BigFloat b1 = ArbBall::mul(*kb, exact_ball(f.p_bound, p)).hi_widened();
  const BigFloat r = f.e_y.mag_upper();
  // Each logarithm has its own singularity and so its own tail; half the sum of the two bounds
  // covers their half difference. With c = 1/2, r = 1/4 and n = 1 the tails are 1/4 and 1/60,
  // giving 2/15.
  std::optional<BigFloat> t1 = log_series_tail_bound(r, u.lo_widened(), f.n + 1, p);
  std::optional<BigFloat> t2 = log_series_tail_bound(r, v.lo_widened(), f.n + 1, p);
  std::optional<BigFloat> b2;
  // Both tails are needed. If r may reach either distance, b2 stays empty and the remainder rests
  // on b1.
  if (t1 && t2) {
    auto half_sum = div_or_domain_error(
        ArbBall::add(ArbBall::from_float_at_prec(t1->inner(), p), ArbBall::from_float_at_prec(t2->inner(), p)),
        exact_small(2, p));
    if (!half_sum) return err(std::move(half_sum).error());
    b2 = half_sum->hi_widened();
  }
  return inverse_hyperbolic_finish(f, c, b1, b2, "atanh result");
}

}  // namespace veltrane
