// The Taylor rules of the exponential-integral family.
//
// All six members rest on one series about 0 in the argument itself,
// Σ_{i≥1} c_i x^i with |c_i| ≤ 1/(i·i!):
//   Ein  Σ x^i/(i·i!)                 Ei(x) = γ + log|x| + Ein(x)
//   Si   odd powers, alternating      Ci(x) = γ + log x + (even, alternating)
//   Shi  odd powers                   Chi(x) = γ + log x + (even powers)
// and li(x) = Ei(log x). The series is evaluated on the argument's model by
// Horner's scheme with model arithmetic; terms are taken while the majorant
// m^i/(i·i!) (m a bound of |x| over the box) is above max(e^m, 1)·2^(−p−4)
// or i < 2m + 2. From i ≥ 2m + 2 on each majorant term is at most half the
// one before, so the terms left out sum to at most twice the first of them;
// that bound, widened for the rounding of the majorant, enters as the
// constant 0 ± t. An expansion about 0 does not improve when the box is
// split, so more than 256 terms are refused.

#include <gmpxx.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {

namespace {

ArbBall expint_range(const TaylorModel& x) { return ArbBall::add(TaylorModel::poly_bound(x), x.remainder); }

// c_i of the kind's series, exactly as a ball at p bits.
ArbBall expint_coefficient(ExpIntSeriesKind kind, std::size_t i, const mpz_class& i_fac, std::uint32_t p) {
  const bool odd = (i & 1U) == 1;
  int sign = 1;
  switch (kind) {
    case ExpIntSeriesKind::Ein: break;
    case ExpIntSeriesKind::Si:
      if (!odd) return zero_ball(p);
      sign = ((i - 1) / 2) % 2 == 0 ? 1 : -1;
      break;
    case ExpIntSeriesKind::Ci:
      if (odd) return zero_ball(p);
      sign = (i / 2) % 2 == 0 ? 1 : -1;
      break;
    case ExpIntSeriesKind::Shi:
      if (!odd) return zero_ball(p);
      break;
    case ExpIntSeriesKind::Chi:
      if (odd) return zero_ball(p);
      break;
  }
  mpz_class den = i_fac * static_cast<unsigned long>(i);
  BigRat q(mpz_class(sign), den);
  q.canonicalize();
  return ArbBall::from_rational(q, p);
}

std::string expint_magnitude_text(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3e", x);
  // Rust-style exponent: no '+' sign and no leading zeros ("3.150e2").
  std::string s(buf);
  const std::size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  std::string ex = s.substr(e + 1);
  bool neg = false;
  std::size_t k = 0;
  if (k < ex.size() && (ex[k] == '+' || ex[k] == '-')) {
    neg = ex[k] == '-';
    ++k;
  }
  while (k + 1 < ex.size() && ex[k] == '0') ++k;
  return mant + "e" + (neg ? "-" : "") + ex.substr(k);
}

}  // namespace

TaylorResult expint_series(const TaylorModel& x, ExpIntSeriesKind kind) {
  const std::uint32_t p = x.prec;
  const std::uint32_t w = ball_guard_prec(p, 32);
  const ArbBall e = expint_range(x);
  if (e.is_non_finite()) return err(ValidatedError::not_finite("exponential-integral argument"));
  const BigFloat m = e.mag_upper();
  const double xd = BigFloat::from_mpfr(53, m.inner()).to_f64();
  if (!std::isfinite(xd)) return err(ValidatedError::not_finite("exponential-integral argument enclosure"));

  BigFloat tol(w);
  mpfr_set_d(tol.inner_mut(), xd, MPFR_RNDN);
  mpfr_exp(tol.inner_mut(), tol.inner(), MPFR_RNDN);
  if (!tol.is_nan() && mpfr_cmp_ui(tol.inner(), 1) < 0) mpfr_set_ui(tol.inner_mut(), 1, MPFR_RNDN);
  mpfr_div_2ui(tol.inner_mut(), tol.inner(), p + 4, MPFR_RNDN);

  const BigFloat mw = BigFloat::from_mpfr(w, m.inner());
  BigFloat pw(w);
  mpfr_set_ui(pw.inner_mut(), 1, MPFR_RNDN);
  mpz_class fac = 1;
  std::vector<ArbBall> coeffs;
  BigFloat t(w);
  for (std::size_t i = 1;; ++i) {
    fac *= static_cast<unsigned long>(i);
    mpfr_mul(pw.inner_mut(), pw.inner(), mw.inner(), MPFR_RNDN);
    const mpz_class d = fac * static_cast<unsigned long>(i);
    BigFloat dw(w);
    mpfr_set_z(dw.inner_mut(), d.get_mpz_t(), MPFR_RNDN);
    mpfr_div(t.inner_mut(), pw.inner(), dw.inner(), MPFR_RNDN);
    if (mpfr_number_p(t.inner()) == 0) return err(ValidatedError::not_finite("exponential-integral series term"));
    if (i >= 2 && static_cast<double>(i) >= xd + xd + 2 && mpfr_lessequal_p(t.inner(), tol.inner()) != 0) break;
    if (i == 257) {
      return err(ValidatedError::not_finite(
          "exponential-integral series over an argument enclosure of magnitude " + expint_magnitude_text(xd) +
          ": the origin-centred expansion would need more than 256 terms, and subdividing the box does not reduce "
          "|x|"));
    }
    coeffs.push_back(expint_coefficient(kind, i, fac, p));
  }
  // The neglected terms: at most 2T(1 + 2^−16), rounded up to p bits.
  BigFloat tail(w);
  mpfr_mul_2ui(tail.inner_mut(), t.inner(), 1, MPFR_RNDN);
  BigFloat extra(w);
  mpfr_div_2ui(extra.inner_mut(), tail.inner(), 16, MPFR_RNDN);
  mpfr_add(tail.inner_mut(), tail.inner(), extra.inner(), MPFR_RNDN);
  BigFloat tail_p(p);
  mpfr_set(tail_p.inner_mut(), tail.inner(), MPFR_RNDU);

  const std::size_t big_k = coeffs.size();
  // acc ← acc·x + c_(j−1), each product written into the storage of the one
  // before it, B(x) formed once.
  TaylorModel acc = TaylorModel::constant(coeffs[big_k - 1], x.nvars, x.order, p);
  TaylorModel next = TaylorModel::zero(x.nvars, x.order, p);
  TaylorBound x_bound(x);
  for (std::size_t j = big_k - 1; j >= 1; --j) {
    TaylorModel::mul_into(next, acc, x, &x_bound);
    std::swap(acc, next);
    TaylorModel::accumulate_term(acc.terms, Exponents(acc.nvars, 0), coeffs[j - 1]);
  }
  TaylorModel::mul_into(next, acc, x, &x_bound);
  std::swap(acc, next);
  return TaylorModel::add(std::move(acc), TaylorModel::constant(sym_ball(tail_p.inner(), p), x.nvars, x.order, p));
}

ArbBall euler_gamma_ball(std::uint32_t p) {
  const std::uint32_t w = ball_guard_prec(p, 32);
  BigFloat gw(w);
  mpfr_const_euler(gw.inner_mut(), MPFR_RNDN);
  BigFloat mid = BigFloat::from_mpfr(p, gw.inner());
  BigFloat diff(w);
  mpfr_sub(diff.inner_mut(), gw.inner(), mid.inner(), MPFR_RNDN);
  mpfr_abs(diff.inner_mut(), diff.inner(), MPFR_RNDN);
  BigFloat slack(w);
  mpfr_div_2ui(slack.inner_mut(), gw.inner(), p + 30, MPFR_RNDN);
  mpfr_abs(slack.inner_mut(), slack.inner(), MPFR_RNDN);
  mpfr_add(diff.inner_mut(), diff.inner(), slack.inner(), MPFR_RNDN);
  BigFloat rad(p);
  mpfr_set(rad.inner_mut(), diff.inner(), MPFR_RNDU);
  return ArbBall(std::move(mid), std::move(rad), p);
}

namespace {

TaylorResult expint_log_of_positive(const TaylorModel& x, const char* name) {
  const BigFloat l = expint_range(x).lo();
  if (!l.is_nan() && mpfr_sgn(l.inner()) <= 0) {
    return err(ValidatedError::domain_violation(std::string(name) + "(x) is complex for x \u2264 0"));
  }
  return taylor_log(x);
}

TaylorResult expint_gamma_log_plus(const TaylorModel& x, const char* name, ExpIntSeriesKind kind) {
  const ArbBall g = euler_gamma_ball(x.prec);
  TaylorResult l = expint_log_of_positive(x, name);
  if (!l) return l;
  TaylorModel a = TaylorModel::add_const(std::move(*l), g);
  TaylorResult s = expint_series(x, kind);
  if (!s) return s;
  return TaylorModel::add(std::move(a), *s);
}

}  // namespace

TaylorResult taylor_chi(const TaylorModel& x) { return expint_gamma_log_plus(x, "Chi", ExpIntSeriesKind::Chi); }

TaylorResult taylor_ci(const TaylorModel& x) { return expint_gamma_log_plus(x, "Ci", ExpIntSeriesKind::Ci); }

TaylorResult taylor_ei(const TaylorModel& x) {
  const ArbBall g = euler_gamma_ball(x.prec);
  const ArbBall e = expint_range(x);
  const BigFloat l = e.lo();
  TaylorResult lg = err(ValidatedError::no_rule("Ei"));
  if (!l.is_nan() && mpfr_sgn(l.inner()) > 0) {
    lg = taylor_log(x);
  } else {
    const BigFloat h = e.hi();
    if (!h.is_nan() && mpfr_sgn(h.inner()) < 0) {
      lg = taylor_log(TaylorModel::neg(x));
    } else {
      return err(ValidatedError::domain_violation("Ei has a logarithmic singularity the box straddles"));
    }
  }
  if (!lg) return lg;
  TaylorModel a = TaylorModel::add_const(std::move(*lg), g);
  TaylorResult s = expint_series(x, ExpIntSeriesKind::Ein);
  if (!s) return s;
  return TaylorModel::add(std::move(a), *s);
}

TaylorResult taylor_li(const TaylorModel& x) {
  const ArbBall e = expint_range(x);
  const BigFloat l = e.lo();
  if (!l.is_nan() && mpfr_sgn(l.inner()) <= 0) {
    return err(ValidatedError::domain_violation("li(x) is complex for x < 0"));
  }
  const BigFloat h = e.hi();
  if (!l.is_nan() && mpfr_cmp_ui(l.inner(), 1) <= 0 && !h.is_nan() && mpfr_cmp_ui(h.inner(), 1) >= 0) {
    return err(ValidatedError::domain_violation("li has a logarithmic singularity at x = 1 that the box straddles"));
  }
  TaylorResult lg = taylor_log(x);
  if (!lg) return lg;
  return taylor_ei(*lg);
}

}  // namespace veltrane
