// The verified integral: adaptive panels, each enclosed by the integral of
// a Taylor model, by the quotient route or by width × range.
//
// A panel [lo, hi] has the model's coordinate x = m + r·t with the ball of
// the panel (m ± r, widened by its rounding, so r may exceed (hi − lo)/2).
// Its integral is r·∫ over the exact preimage [τ_lo, τ_hi] = [(lo − m)/r,
// (hi − m)/r] (as balls), not over all of [−1, 1], which would integrate over
// a slightly larger interval.
//
// Panels are split at the midpoint while their enclosure is wider than their
// share of tol (width / (b − a) of it) and a work limit allows; a stop
// (cancellation, the budget, max_subdivisions, the minimum width 2^−60 of
// the interval) accepts the panels as they are, flagged budget_exhausted. A
// panel with no enclosure at all ends the call: with the failure report, or,
// after a cancellation, with the cancellation itself.

#include "validated/verified_integral.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "simplify/simplify.hpp"
#include "validated/interval_eval.hpp"
#include "validated/sign_proofs.hpp"
#include "validated/taylor_expr.hpp"

namespace veltrane {

namespace {

constexpr int kIntegralMinWidthExponent = -60;
constexpr std::uint32_t kIntegralExactBits = 53;
constexpr int kQuotientLevels = 4;
constexpr int kQuotientNewtonSteps = 6;

// One differentiation level: n and d are the j-th derivatives of numerator and denominator, taken
// separately, so r is not the derivative of the quotient.
struct QuotientLevel {
  ExprId n;
  ExprId d;
  ExprId r;  // n · d^(−1)
};

// The undifferentiated halves sit in n and d. levels[j − 1] holds the j-th derivatives, so
// levels[0].d is D′, which the Newton search also uses.
struct QuotientData {
  ExprId n;
  ExprId d;
  std::vector<QuotientLevel> levels;  // j = 1 … 4
};

// The split depends on the integrand alone, so it is tried at most once per integral.
// NotApplicable remembers a failed attempt, which would otherwise be repeated on every panel that
// has no Taylor model.
enum class QuotientState : std::uint8_t { NotComputed, NotApplicable, Present };

// The N/D split of the integrand, with four levels of derivatives.
std::optional<QuotientData> quotient_data(ExprId expr, ExprPool& pool, ExprId var) {
  // Only a product or a single power is split. A sum such as 1 + x^(−1) gives nothing, because its
  // terms are not brought over a common denominator.
  std::vector<ExprId> factors;
  const ExprNode& n = pool.get(expr);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    factors = m->args;
  } else if (std::holds_alternative<node::Pow>(n)) {
    factors = {expr};
  } else {
    return std::nullopt;
  }
  std::vector<ExprId> num, den;
  for (ExprId f : factors) {
    const auto* pw = std::get_if<node::Pow>(&pool.get(f));
    const node::Integer* k = pw != nullptr ? std::get_if<node::Integer>(&pool.get(pw->exp)) : nullptr;
    // A factor with a negative integer exponent moves to the denominator with the sign flipped: x
    // · sin(x)^(−2) gives N = x and D = sin(x)^2. Any other factor, including one with a negative
    // non-integer exponent, stays in the numerator.
    if (k != nullptr && k->value < 0) {
      const BigInt e = -k->value;
      den.push_back(pool.pow(pw->base, pool.intern(node::Integer{e})));
    } else {
      num.push_back(f);
    }
  }
  if (den.empty()) return std::nullopt;
  // An empty numerator stands for 1, so x^(−1) alone gives N = 1 and D = x^1.
  auto product = [&](std::vector<ExprId>& v) {
    if (v.empty()) return pool.integer(1);
    if (v.size() == 1) return v[0];
    return pool.mul(v);
  };
  QuotientData q{product(num), product(den), {}};
  ExprId nj = q.n, dj = q.d;
  // Each pass differentiates the simplified result of the pass before, so nj and dj are the j-th
  // derivatives. If any derivative fails the whole split is dropped, even when lower levels were
  // already built.
  for (int j = 1; j <= kQuotientLevels; ++j) {
    DiffResult dn = diff(nj, var, pool);
    if (!dn) return std::nullopt;
    nj = simplify(dn->value, pool).value;
    DiffResult dd = diff(dj, var, pool);
    if (!dd) return std::nullopt;
    dj = simplify(dd->value, pool).value;
    q.levels.push_back(QuotientLevel{nj, dj, pool.mul({nj, pool.pow(dj, pool.integer(-1))})});
  }
  return q;
}

// The midpoint of the range ball over [x, x], if finite.
std::optional<BigFloat> point_value(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x, std::size_t order,
                                    std::uint32_t prec) {
  // The box is the single point x. Only the midpoint of the ball is kept, so the value is an
  // approximation: good enough to steer the Newton search, but not a bound to prove anything with.
  auto r = taylor_range_ball(expr, pool, {BoxEntry{x, var, x}}, order, prec);
  if (!r || mpfr_number_p(r->mid.inner()) == 0) return std::nullopt;
  return r->mid;
}

bool integral_is_finite(const ArbBall& b) { return !b.is_non_finite(); }

// The ball of hi − lo with the subtraction's rounding.
ArbBall integral_width_ball(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) {
  // Rounding the difference once down and once up brackets the exact hi − lo, which a single
  // rounded subtraction could miss.
  BigFloat wl(prec), wh(prec);
  mpfr_sub(wl.inner_mut(), hi.inner(), lo.inner(), MPFR_RNDD);
  mpfr_sub(wh.inner_mut(), hi.inner(), lo.inner(), MPFR_RNDU);
  return ArbBall::from_endpoints_at_prec(wl.inner(), wh.inner(), prec);
}

// The quotient route on [lo, hi]: a candidate or nothing.
std::optional<ArbBall> quotient_candidate(const QuotientData& q, ExprPool& pool, ExprId var, const BigFloat& lo,
                                          const BigFloat& hi, const BoundOptions& opts) {
  // If N and D both vanish at a point p of the panel, Cauchy's theorem gives N(x)/D(x) =
  // N′(ξ)/D′(ξ) with ξ between p and x. The range of N′/D′ over the panel therefore bounds the
  // integrand, and width × range bounds the integral. When D′ may vanish too, the argument is
  // repeated one level up, as long as both derivatives are also zero at p.
  const std::uint32_t prec = opts.prec;
  const auto order = static_cast<std::size_t>(opts.order);
  const std::uint32_t xp = std::max(prec, kIntegralExactBits);
  // Places where the common zero may lie: both ends, the midpoint, then the Newton iterates for a
  // root of D. Splitting often puts a zero at an end or midpoint, where no iteration is needed.
  std::vector<BigFloat> points{lo, hi};
  BigFloat m(xp);
  mpfr_add(m.inner_mut(), lo.inner(), hi.inner(), MPFR_RNDN);
  mpfr_div_2ui(m.inner_mut(), m.inner(), 1, MPFR_RNDN);
  points.push_back(m);
  BigFloat x = m;
  for (int step = 0; step < kQuotientNewtonSteps; ++step) {
    std::optional<BigFloat> v = point_value(q.d, pool, var, x, order, prec);
    std::optional<BigFloat> d = point_value(q.levels[0].d, pool, var, x, order, prec);
    // mpfr_regular_p is false for zero, NaN and infinity, so the division below has a usable
    // divisor.
    if (!v || !d || mpfr_regular_p(d->inner()) == 0) break;
    BigFloat next(xp), ratio(xp);
    mpfr_div(ratio.inner_mut(), v->inner(), d->inner(), MPFR_RNDN);
    mpfr_sub(next.inner_mut(), x.inner(), ratio.inner(), MPFR_RNDN);
    // The search ends when the iterate is not finite, leaves the panel or repeats itself. A point
    // outside [lo, hi] is of no use, since ξ would no longer be confined to the panel.
    if (mpfr_number_p(next.inner()) == 0 || mpfr_less_p(next.inner(), lo.inner()) != 0 ||
        mpfr_greater_p(next.inner(), hi.inner()) != 0 || mpfr_equal_p(next.inner(), x.inner()) != 0) {
      break;
    }
    points.push_back(next);
    x = std::move(next);
  }
  // The theorem needs a true zero, not a small value, so a point counts only if the exact test and
  // the enclosure test both agree. An inexact Newton iterate is thus rejected here and costs
  // nothing but time.
  auto vanishes = [&](ExprId e, const BigFloat& at) {
    return is_exact_zero_at_point(e, pool, var, at) && point_enclosure_contains_zero(e, pool, var, at, order, prec);
  };
  // This points into points, which must not grow from here on, as a reallocation would leave the
  // pointer dangling.
  const BigFloat* removable = nullptr;
  for (const BigFloat& pt : points) {
    if (vanishes(q.d, pt) && vanishes(q.n, pt)) {
      removable = &pt;
      break;
    }
  }
  if (removable == nullptr) return std::nullopt;
  const std::vector<BoxEntry> box{BoxEntry{lo, var, hi}};
  // The two balls are discarded; what matters is that they exist. If either half has no range on
  // the whole panel, the mean value argument cannot start.
  if (!range_enclosure(q.n, pool, box, opts) || !range_enclosure(q.d, pool, box, opts)) return std::nullopt;
  for (const QuotientLevel& level : q.levels) {
    auto en = range_enclosure(level.n, pool, box, opts);
    auto ed = range_enclosure(level.d, pool, box, opts);
    if (!en || !ed) return std::nullopt;
    // With the j-th derivative of D free of zeros on the panel the chain ends, and this level's
    // ratio bounds the integrand. For (1 − cos x)·x^(−2) on [0, 1], level 1 is sin x over 2x,
    // whose denominator reaches 0, so the loop goes on; level 2 is cos x over 2, with range about
    // [0.27, 0.5], and multiplying by the width 1 gives the candidate.
    if (!ed->ball.contains_zero()) {
      auto er = range_enclosure(level.r, pool, box, opts);
      if (!er) return std::nullopt;
      ArbBall c = ArbBall::mul(integral_width_ball(lo, hi, prec), er->ball);
      if (!integral_is_finite(c)) return std::nullopt;
      return c;
    }
    // Going up a level applies the theorem to these derivatives, so both must vanish at the same
    // point as N and D did.
    if (!vanishes(level.n, *removable) || !vanishes(level.d, *removable)) return std::nullopt;
  }
  return std::nullopt;
}

// The Taylor-model candidate of a panel.
Result<ArbBall, ValidatedError> taylor_panel_candidate(ExprId expr, const ExprPool& pool, ExprId var,
                                                       const BigFloat& lo, const BigFloat& hi,
                                                       const BoundOptions& opts) {
  // Failures keep their kind on the way out, because integrate_panels decides by the kind whether
  // a fallback or a split is worth trying.
  const std::uint32_t prec = opts.prec;
  auto ctx = TaylorContext::new_(pool, {BoxEntry{lo, var, hi}}, static_cast<std::size_t>(opts.order), prec);
  if (!ctx) return err(std::move(ctx).error());
  auto model = taylor_model_of_expr(*ctx, expr);
  if (!model) return err(std::move(model).error());
  const ArbBall mb = exact_ball(ctx->mids[0], prec);
  const ArbBall rb = exact_ball(ctx->rads[0], prec);
  std::optional<ArbBall> t_lo = ArbBall::div(ArbBall::sub(exact_ball(lo, prec), mb), rb);
  std::optional<ArbBall> t_hi = ArbBall::div(ArbBall::sub(exact_ball(hi, prec), mb), rb);
  ArbBall candidate = zero_ball(prec);
  if (t_lo && t_hi) {
    auto j = integrate_model_between(*model, *t_lo, *t_hi);
    if (!j) return err(std::move(j).error());
    // The factor r comes from the substitution x = m + r·t, where dx = r·dt.
    candidate = ArbBall::mul(rb, *j);
  } else {
    // A point panel (r = 0): its integral is 0, and the model says nothing
    // more.
    candidate = ArbBall::mul(integral_width_ball(lo, hi, prec),
                             ArbBall::add(TaylorModel::poly_bound(*model), model->remainder));
  }
  if (!integral_is_finite(candidate)) return err(ValidatedError::not_finite("integral piece"));
  return candidate;
}

// The shortest decimal text that reads back as the same double. to_chars writes no terminating
// null, so the string is built from the returned end pointer; 64 characters are ample for this
// form.
std::string integral_shortest(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace

// Over the symmetric interval an odd power integrates to 0 and an even power t^k to 2/(k + 1), so
// 3·t² contributes 3·2/3 = 2. The remainder ball bounds the error at every t, hence it is
// multiplied by the interval's length, 2.
Result<ArbBall, ValidatedError> integrate_normalized_1d(const TaylorModel& model) {
  if (model.nvars != 1) {
    return err(ValidatedError::invalid_request("integrate_normalized_1d requires a univariate Taylor model"));
  }
  const std::uint32_t p = model.prec;
  const ArbBall two = ArbBall::exact_int(2, p);
  ArbBall sum = zero_ball(p);
  for (const auto& [e, c] : model.terms) {
    if ((e[0] & 1U) == 1U) continue;
    auto t = div_or_domain_error(ArbBall::mul(two, c), ArbBall::from_f64(static_cast<double>(e[0]) + 1.0, p));
    if (!t) return err(std::move(t).error());
    sum = ArbBall::add(sum, *t);
  }
  return ArbBall::add(sum, ArbBall::mul(two, model.remainder));
}

// A term c·t^e contributes c·(t_hi^(e+1) − t_lo^(e+1))/(e + 1): for 3·t² from −1 to 0.5 that is
// 3·(0.125 + 1)/3 = 1.125. Odd powers no longer cancel, so none is skipped. Both ends must lie in
// [−1, 1], where the model's remainder holds.
Result<ArbBall, ValidatedError> integrate_model_between(const TaylorModel& model, const ArbBall& t_lo,
                                                        const ArbBall& t_hi) {
  if (model.nvars != 1) {
    return err(ValidatedError::invalid_request("integrate_normalized_1d requires a univariate Taylor model"));
  }
  const std::uint32_t p = model.prec;
  ArbBall sum = zero_ball(p);
  for (const auto& [e, c] : model.terms) {
    const auto k = static_cast<std::int64_t>(e[0]) + 1;
    ArbBall diff_pow = ArbBall::sub(ArbBall::powi(t_hi, k), ArbBall::powi(t_lo, k));
    auto t = div_or_domain_error(ArbBall::mul(c, diff_pow), ArbBall::from_f64(static_cast<double>(k), p));
    if (!t) return err(std::move(t).error());
    sum = ArbBall::add(sum, *t);
  }
  return ArbBall::add(sum, ArbBall::mul(ArbBall::sub(t_hi, t_lo), model.remainder));
}

ValidatedError enclosure_failure_report(const ValidatedError& error, const BigFloat& lo, const BigFloat& hi,
                                        const BigFloat& a_start, const BigFloat& b_end) {
  if (error.kind != ValidatedError::Kind::DomainViolation) return error;
  // The left end is tested first, so a failing panel that spans the whole interval is reported as
  // the left endpoint. The position in the text is the panel's midpoint, not the exact place of
  // the singularity.
  const char* where = mpfr_lessequal_p(lo.inner(), a_start.inner()) != 0    ? "the left endpoint"
                      : mpfr_greaterequal_p(hi.inner(), b_end.inner()) != 0 ? "the right endpoint"
                                                                            : "an interior point";
  BigFloat m(lo.prec());
  mpfr_add(m.inner_mut(), lo.inner(), hi.inner(), MPFR_RNDN);
  mpfr_div_2ui(m.inner_mut(), m.inner(), 1, MPFR_RNDN);
  return ValidatedError::domain_violation(
      "no rigorous enclosure of the integrand could be built near " + std::string(where) + " x \u2248 " +
      integral_shortest(m.to_f64()) + ". The Taylor-model rule that stopped there was: " + error.detail +
      "; and the derivative-free fallback (width \u00D7 range over the sub-interval, by interval arithmetic) "
      "found no *bounded* range there either, which is what a genuine pole or an unbounded integrable "
      "singularity looks like. A bounded integrand whose Taylor model merely runs out of domain \u2014 asin or "
      "sqrt at the end of its domain \u2014 is closed by that fallback and never reaches this message. Quotients "
      "N(x)/D(x) whose two halves vanish exactly at the same point, to the same order, with some D\u207D\u1D48\u207E "
      "non-vanishing, are handled by an iterated Cauchy mean value theorem (their continuous extension is "
      "integrated); this one is not of that form. None of this says the integral fails to exist: an integrable "
      "singularity such as -log(x) on [0, 1] has a finite integral that this routine still cannot certify");
}

namespace {

ValidatedError order_refused() {
  return ValidatedError::invalid_request("Taylor order must be in 1..=" + std::to_string(MAX_TAYLOR_ORDER));
}

// The panels of [big_a, big_b] (a < b, both held exactly at xp bits).
Result<Enclosure, ValidatedError> integrate_panels(ExprId expr, ExprPool& pool, ExprId var, const BoundOptions& opts,
                                                   const BigFloat& big_a, const BigFloat& big_b, std::uint32_t xp) {
  const std::uint32_t prec = opts.prec;
  BigFloat big_w(prec);
  mpfr_sub(big_w.inner_mut(), big_b.inner(), big_a.inner(), MPFR_RNDN);
  // Rounding the width upwards before scaling means the limit is not set too low by the
  // conversion. For a width of 1 it is 2^−60, about 8.7e−19.
  const double min_width = std::ldexp(mpfr_get_d(big_w.inner(), MPFR_RNDU), kIntegralMinWidthExponent);
  const BigFloat tol_f = BigFloat::from_f64(prec, opts.tol);

  // The stack is last in, first out. Each split pushes the right half before the left, so panels
  // are worked through from left to right and together always partition what is still to be
  // enclosed.
  std::vector<std::pair<BigFloat, BigFloat>> stack{{big_a, big_b}};
  std::optional<ArbBall> total;
  std::uint64_t splits = 0;
  bool exhausted = false, stop = false, cancelled = false;
  QuotientState qstate = QuotientState::NotComputed;
  std::optional<QuotientData> qdata;

  while (!stack.empty()) {
    auto [lo, hi] = std::move(stack.back());
    stack.pop_back();
    // Once set, stop stays set, and the remaining panels are each enclosed once without further
    // splitting. cancelled is kept apart because it changes the error returned when a panel has no
    // enclosure.
    if (!stop) {
      if (is_cancelled()) {
        stop = cancelled = true;
      } else if (check_time_and_steps().has_value()) {
        stop = true;
      }
    }
    // t is this panel's share of the tolerance: with tol = 1e−6 on [0, 1], a panel of width 0.25
    // may be 2.5e−7 wide. Shares in proportion to width add up to tol over the interval, apart
    // from rounding.
    BigFloat w(prec), t(prec);
    mpfr_sub(w.inner_mut(), hi.inner(), lo.inner(), MPFR_RNDN);
    mpfr_div(t.inner_mut(), w.inner(), big_w.inner(), MPFR_RNDN);
    mpfr_mul(t.inner_mut(), t.inner(), tol_f.inner(), MPFR_RNDN);
    const double w_up = mpfr_get_d(w.inner(), MPFR_RNDU);
    BigFloat mid(xp);
    mpfr_add(mid.inner_mut(), lo.inner(), hi.inner(), MPFR_RNDN);
    mpfr_div_2ui(mid.inner_mut(), mid.inner(), 1, MPFR_RNDN);
    // A panel whose midpoint rounds to one of its ends cannot be split.
    const bool splittable = w_up > min_width && splits < opts.max_subdivisions &&
                            mpfr_less_p(lo.inner(), mid.inner()) != 0 && mpfr_less_p(mid.inner(), hi.inner()) != 0;

    std::optional<ArbBall> candidate;
    auto model = taylor_panel_candidate(expr, pool, var, lo, hi, opts);
    if (model) {
      candidate = std::move(*model);
    } else {
      const ValidatedError& e = model.error();
      // A missing rule, an unbound symbol or an invalid request would fail the same way on any
      // smaller panel, so these end the call at once. A domain violation or an overflow may
      // disappear on another route or after a split.
      if (e.kind != ValidatedError::Kind::DomainViolation && e.kind != ValidatedError::Kind::NotFinite) {
        return err(std::move(model).error());
      }
      if (mpfr_less_p(lo.inner(), hi.inner()) != 0) {
        if (qstate == QuotientState::NotComputed) {
          qdata = quotient_data(expr, pool, var);
          qstate = qdata ? QuotientState::Present : QuotientState::NotApplicable;
        }
        if (qstate == QuotientState::Present) candidate = quotient_candidate(*qdata, pool, var, lo, hi, opts);
      }
      // Width × range comes after the quotient route, since interval arithmetic has no finite
      // range for a quotient whose denominator encloses 0.
      if (!candidate) candidate = interval_integral_enclosure(expr, pool, var, lo, hi, prec);
      if (!candidate) {
        if (cancelled) {
          return err(ValidatedError::invalid_request("cancelled before every panel of the integral was enclosed"));
        }
        // A wide panel without an enclosure may still have enclosable halves, so the refusal waits
        // until splitting is no longer possible.
        if (stop || !splittable) return err(enclosure_failure_report(model.error(), lo, hi, big_a, big_b));
        stack.emplace_back(mid, std::move(hi));
        stack.emplace_back(std::move(lo), std::move(mid));
        ++splits;
        continue;
      }
    }
    BigFloat cw = candidate->width_upper();
    // The candidate is wider than its share, so width × range is tried before paying for a split.
    // Both enclose the same integral, so the narrower one may simply replace the other.
    if (mpfr_greater_p(cw.inner(), t.inner()) != 0) {
      std::optional<ArbBall> alt = interval_integral_enclosure(expr, pool, var, lo, hi, prec);
      if (alt) {
        BigFloat aw = alt->width_upper();
        if (mpfr_less_p(aw.inner(), cw.inner()) != 0) {
          candidate = std::move(alt);
          cw = std::move(aw);
        }
      }
    }
    // mpfr_greater_p is false for NaN, so without the separate test a NaN width would pass as
    // narrow enough.
    const bool too_wide = mpfr_greater_p(cw.inner(), t.inner()) != 0 || cw.is_nan();
    if (!too_wide || stop || !splittable) {
      // One panel accepted above its share sets the flag for good. The total is still an
      // enclosure; the flag only says that the tolerance was not met everywhere.
      exhausted = exhausted || too_wide;
      total = total ? ArbBall::add(*total, *candidate) : std::move(*candidate);
      continue;
    }
    // mid is copied into the right half first and moved into the left half second. In the opposite
    // order the right half would receive a moved-from value.
    stack.emplace_back(mid, std::move(hi));
    stack.emplace_back(std::move(lo), std::move(mid));
    ++splits;
  }
  if (!total) return err(ValidatedError::invalid_request("no enclosure was produced"));
  if (!integral_is_finite(*total)) return err(ValidatedError::not_finite("integral enclosure"));
  return Enclosure{std::move(*total), splits, exhausted};
}

// The significant bits of a dyadic rational (its numerator without the
// trailing zeros), or nothing for any other rational.
std::optional<std::uint64_t> dyadic_bits(const BigRat& q) {
  // In lowest terms a denominator with a single set bit is a power of two. For 3/8 the numerator 3
  // needs 2 bits; 12 is 1100 in binary, so 4 digits less 2 trailing zeros also gives 2.
  if (mpz_popcount(q.get_den_mpz_t()) != 1) return std::nullopt;
  // Zero has no set bit for mpz_scan1 to find, so it is answered before the subtraction below.
  if (sgn(q) == 0) return 1;
  const mpz_srcptr n = q.get_num_mpz_t();
  return mpz_sizeinbase(n, 2) - mpz_scan1(n, 0);
}

BigFloat rational_at(const BigRat& q, std::uint32_t prec, mpfr_rnd_t direction) {
  BigFloat out(prec);
  mpfr_set_q(out.inner_mut(), q.get_mpq_t(), direction);
  return out;
}

}  // namespace

Result<Enclosure, ValidatedError> verified_integral(ExprId expr, ExprPool& pool, ExprId var, const BoundOptions& opts,
                                                    double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) {
    return err(ValidatedError::invalid_request(
        "integration bounds must be finite; infinite-limit improper integrals are not supported"));
  }
  if (a > b) return err(ValidatedError::invalid_request("verified_integral requires a <= b"));
  if (opts.order < 1 || opts.order > MAX_TAYLOR_ORDER) return err(order_refused());
  // An empty interval gives exactly 0 without evaluating the integrand, even where that is
  // undefined, but only after the order has been checked.
  if (a == b) return Enclosure{zero_ball(opts.prec), 0, false};
  // The ends are read exactly, so the panels cover the caller's interval.
  const std::uint32_t xp = std::max(opts.prec, kIntegralExactBits);
  return integrate_panels(expr, pool, var, opts, BigFloat::from_f64(xp, a), BigFloat::from_f64(xp, b), xp);
}

Result<Enclosure, ValidatedError> verified_integral(ExprId expr, ExprPool& pool, ExprId var, const BoundOptions& opts,
                                                    const IntegralLimit& a, const IntegralLimit& b) {
  // Certainly a ≤ b: exact limits in order, or intervals that do not cross.
  if (a.lo > a.hi || b.lo > b.hi || a.hi > b.lo) {
    // Limits in [0.3, 0.5] and [0.4, 1] are refused, because the lower one might exceed the upper.
    // Touching intervals, with a.hi = b.lo, are accepted.
    return err(ValidatedError::invalid_request("verified_integral requires a <= b"));
  }
  if (opts.order < 1 || opts.order > MAX_TAYLOR_ORDER) return err(order_refused());
  const std::uint32_t prec = opts.prec;
  if (a.lo == a.hi && b.lo == b.hi && a.lo == b.lo) return Enclosure{zero_ball(prec), 0, false};
  // A precision that holds every exact dyadic limit.
  std::uint32_t xp = std::max(prec, kIntegralExactBits);
  for (const IntegralLimit* l : {&a, &b}) {
    // A limit known only as an interval gets a slice whatever the precision, so only exact limits
    // may raise it. The cap keeps a limit with a very long numerator from setting the cost of the
    // whole integral.
    if (l->lo != l->hi) continue;
    if (const std::optional<std::uint64_t> bits = dyadic_bits(l->lo); bits && *bits <= kIntegralMaxLimitBits) {
      xp = std::max(xp, static_cast<std::uint32_t>(*bits));
    }
  }
  // The outer ends enclose the limits, the inner ends lie within them.
  const BigFloat a_out = rational_at(a.lo, xp, MPFR_RNDD), a_in = rational_at(a.hi, xp, MPFR_RNDU);
  // An exact limit that fits in xp bits rounds to itself both ways, so its outer and inner ends
  // coincide. For 1/3 they are the two neighbouring numbers on either side of it.
  const BigFloat b_in = rational_at(b.lo, xp, MPFR_RNDD), b_out = rational_at(b.hi, xp, MPFR_RNDU);
  // The integral over a slice [lo, hi] from a point of it to one of its
  // ends: (that part's width) × f(ξ), in the hull of 0 and width × range.
  std::optional<ArbBall> total;
  auto add_slice = [&](const BigFloat& lo, const BigFloat& hi) -> std::optional<ValidatedError> {
    // Coinciding ends leave nothing to add, and the integrand is not evaluated there, which
    // matters when a limit sits on a singularity.
    if (mpfr_equal_p(lo.inner(), hi.inner()) != 0) return std::nullopt;
    std::optional<ArbBall> slice = interval_integral_enclosure(expr, pool, var, lo, hi, prec);
    if (!slice) {
      return enclosure_failure_report(ValidatedError::domain_violation("no finite range near an inexact limit"), lo, hi,
                                      a_out, b_out);
    }
    if (!total) total = zero_ball(prec);
    ArbBall::add_zero_hull_assign(*total, *slice, prec);
    return std::nullopt;
  };
  Enclosure out{zero_ball(prec), 0, false};
  if (mpfr_less_p(a_in.inner(), b_in.inner()) != 0) {
    Result<Enclosure, ValidatedError> core = integrate_panels(expr, pool, var, opts, a_in, b_in, xp);
    if (!core) return core;
    out = std::move(core).value();
    if (std::optional<ValidatedError> e = add_slice(a_out, a_in)) return err(std::move(*e));
    if (std::optional<ValidatedError> e = add_slice(b_in, b_out)) return err(std::move(*e));
  } else if (std::optional<ValidatedError> e = add_slice(a_out, b_out)) {
    // No point the working precision holds lies between the inner ends: the
    // whole integral is one slice.
    return err(std::move(*e));
  }
  // The slices widen the ball only. The split count and the flag still describe the panels between
  // the inner ends.
  if (total) out.ball = ArbBall::add(out.ball, *total);
  if (!integral_is_finite(out.ball)) return err(ValidatedError::not_finite("integral enclosure"));
  return out;
}

}  // namespace veltrane
