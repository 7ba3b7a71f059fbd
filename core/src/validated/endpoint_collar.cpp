// Endpoint collars of one-variable sign proofs.
//
// An inequality that is tight at an end a of [lo, hi] (x² ≥ 0 at 0) defeats
// branch and bound, which can never lift its lower bound above 0 next to a.
// A collar writes the objective g near a as its Taylor expansion,
//   g(a ± t) = c(k)·t^k + c(k+1)·t^(k+1) + … + c(k+3)·t^(k+3) + R(t),
//   |R(t)| ≤ M/(k+4)!·t^(k+4),   M ≥ |g^(k+4)| over the whole box,
// where k is the order of the first derivative that is not exactly zero at
// a and c(j) = g^(j)(a)/j!. ball_sign_analysis then finds a width δ on which
// the sign of c(k) dominates; the collars cover [lo, lo + δ] and
// [hi − δ, hi] and branch and bound proves the rest.
//
// The derivatives are symbolic (simplified after each step); the work is
// checked after each one, and a tripped limit means no collar.

#include <cmath>

#include "ball/functions.hpp"
#include "ball/sign_analysis.hpp"
#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "simplify/simplify.hpp"
#include "validated/sign_proofs.hpp"

namespace veltrane {

namespace {

constexpr std::size_t kCollarMaxZeroOrder = 16;
constexpr std::uint32_t kCollarExactBits = 53;

bool collar_work_tripped() { return is_cancelled() || check_time_and_steps().has_value(); }

// Appends simplify(d(last)/d var); false when differentiation fails.
bool push_derivative(std::vector<ExprId>& derivs, ExprPool& pool, ExprId var) {
  if (derivs.empty()) panic("derivs is never empty");
  DiffResult d = diff(derivs.back(), var, pool);
  if (!d) return false;
  derivs.push_back(simplify(d->value, pool).value);
  return true;
}

bool collar_finite(const ArbBall& b) { return !b.is_non_finite(); }

}  // namespace

std::optional<Collar> endpoint_collar(ExprId g, ExprPool& pool, ExprId var, const BigFloat& lo, const BigFloat& hi,
                                      int side, const BoundOptions& opts) {
  const std::uint32_t prec = opts.prec;
  const auto order = static_cast<std::size_t>(opts.order);
  const BigFloat& a = side > 0 ? lo : hi;
  BigFloat w(prec);
  mpfr_sub(w.inner_mut(), hi.inner(), lo.inner(), MPFR_RNDD);
  if (!w.is_nan() && mpfr_sgn(w.inner()) <= 0) return std::nullopt;

  std::vector<ExprId> derivs{g};
  auto ensure = [&](std::size_t j) {
    while (derivs.size() <= j) {
      if (!push_derivative(derivs, pool, var) || collar_work_tripped()) return false;
    }
    return true;
  };
  std::optional<std::size_t> zero_order;
  for (std::size_t j = 0; j <= kCollarMaxZeroOrder; ++j) {
    if (!ensure(j)) return std::nullopt;
    if (!is_exact_zero_at_point(derivs[j], pool, var, a)) {
      zero_order = j;
      break;
    }
    if (!point_enclosure_contains_zero(derivs[j], pool, var, a, order, prec)) return std::nullopt;
  }
  if (!zero_order) return std::nullopt;
  const std::size_t k = *zero_order;
  if (!ensure(k + 4)) return std::nullopt;

  const std::vector<BoxEntry> box{BoxEntry{lo, var, hi}};
  std::optional<ArbBall> top;
  for (std::size_t j = 0; j <= k + 4; ++j) {
    // Below the top order only the existence of a finite enclosure matters:
    // one model over the whole box shows it at once, and the refined search
    // runs only where that model fails.
    if (j < k + 4) {
      auto quick = taylor_range_ball(derivs[j], pool, box, order, prec);
      if (quick && collar_finite(*quick)) continue;
    }
    auto e = range_enclosure(derivs[j], pool, box, opts);
    if (!e || !collar_finite(e->ball) || collar_work_tripped()) return std::nullopt;
    if (j == k + 4) top = std::move(e->ball);
  }
  const BigFloat m = top->mag_upper();

  // Balls of j! (exact while j! fits in prec bits, enclosing it otherwise).
  auto fact_ball = [&](std::size_t j) { return factorial_ball(static_cast<std::uint32_t>(j), prec); };
  const std::vector<BoxEntry> point{BoxEntry{a, var, a}};
  auto coefficient = [&](std::size_t j) -> std::optional<ArbBall> {
    auto t = taylor_range_ball(derivs[j], pool, point, order, prec);
    if (!t) return std::nullopt;
    std::optional<ArbBall> c = ArbBall::div(*t, fact_ball(j));
    if (!c || !collar_finite(*c)) return std::nullopt;
    return c;
  };
  std::optional<ArbBall> lead = coefficient(k);
  if (!lead) return std::nullopt;
  if (side < 0 && (k & 1U) == 1U) lead = ArbBall::neg(*lead);
  std::vector<ArbBall> tail;
  for (std::size_t j = k + 1; j <= k + 3; ++j) {
    std::optional<ArbBall> c = coefficient(j);
    if (!c) return std::nullopt;
    std::optional<ArbBall> mag = ball_abs(*c);
    if (!mag || !collar_finite(*mag)) return std::nullopt;
    tail.push_back(std::move(*mag));
  }
  std::optional<ArbBall> rem = ArbBall::div(ArbBall::from_float_at_prec(m.inner(), prec), fact_ball(k + 4));
  if (!rem || !collar_finite(*rem)) return std::nullopt;
  return Collar{std::move(tail), std::move(w), std::move(*lead), std::move(*rem), k, k + 4};
}

std::optional<std::vector<BoxBound>> extend_box_to_zero(const std::vector<BoxBound>& box) {
  if (box.size() != 1) return std::nullopt;
  const BoxBound& b = box[0];
  if (!(b.lo < b.hi) || !std::isfinite(b.lo) || !std::isfinite(b.hi)) return std::nullopt;
  if (b.lo > 0.0) return std::vector<BoxBound>{BoxBound{0.0, b.var, b.hi}};
  if (b.hi < 0.0) return std::vector<BoxBound>{BoxBound{b.lo, b.var, 0.0}};
  return std::nullopt;
}

std::uint8_t collar_decision(ExprId expr, ExprPool& pool, const std::vector<BoxBound>& box, SignPredicate predicate,
                             const BoundOptions& opts) {
  constexpr std::uint8_t kNoDecision = 255;
  if (box.size() != 1 || !(box[0].lo < box[0].hi) || !std::isfinite(box[0].lo) || !std::isfinite(box[0].hi)) {
    return kNoDecision;
  }
  const ExprId var = box[0].var;
  const bool negate = predicate == SignPredicate::Negative || predicate == SignPredicate::Nonpositive;
  const bool strict = predicate == SignPredicate::Positive || predicate == SignPredicate::Negative;
  const ExprId g = negate ? pool.mul({pool.integer(-1), expr}) : expr;
  const std::uint32_t prec = opts.prec;
  const std::uint32_t xp = std::max(prec, kCollarExactBits);
  const BigFloat lo = BigFloat::from_f64(xp, box[0].lo), hi = BigFloat::from_f64(xp, box[0].hi);

  std::optional<Collar> ca = endpoint_collar(g, pool, var, lo, hi, +1, opts);
  std::optional<Collar> cb = endpoint_collar(g, pool, var, lo, hi, -1, opts);
  std::optional<BigFloat> da, db;
  for (int i = 0; i < 2; ++i) {
    const std::optional<Collar>& c = i == 0 ? ca : cb;
    if (!c) continue;
    SignExpansion e{c->tail,
                    c->width,
                    c->lead,
                    c->remainder,
                    static_cast<std::int64_t>(c->zero_order),
                    static_cast<std::int64_t>(c->degree)};
    std::optional<SignStep> s = ball_sign_analysis(e, prec);
    if (s && s->sign == 0) return 1;
    if (s) (i == 0 ? da : db) = std::move(s->step);
  }
  if (strict && ((ca && ca->zero_order > 0) || (cb && cb->zero_order > 0))) return 1;
  if (!da && !db) return kNoDecision;
  BigFloat left = lo, right = hi;
  if (da) mpfr_add(left.inner_mut(), lo.inner(), da->inner(), MPFR_RNDD);
  if (db) mpfr_sub(right.inner_mut(), hi.inner(), db->inner(), MPFR_RNDU);
  if (mpfr_greaterequal_p(left.inner(), right.inner()) != 0) return 0;
  auto d = branch_and_bound(g, pool, {BoxEntry{left, var, right}}, opts, BoundDirection::Lower, true);
  if (!d || d->bound.is_nan() || mpfr_sgn(d->bound.inner()) <= 0) return kNoDecision;
  return 0;
}

}  // namespace veltrane
