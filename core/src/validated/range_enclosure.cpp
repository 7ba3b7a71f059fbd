// Range enclosure over boxes by branch and bound on Taylor-model bounds.
//
// One pass minimises the objective g (g = f for the lower bound of f, g = −f
// for its upper bound). Every work-list entry carries lb, a certified lower
// bound of g over its box (−∞ while the box has no enclosure). best_upper is
// the smallest upper bound of g seen on any evaluated box, so it bounds min g
// from above; a box whose lb exceeds it cannot hold the minimum and is
// dropped. Boxes too small to split (the largest side at most 2^−60 of the
// starting box's) are retired with their lb kept in retired_lower. The boxes
// in the list and the retired ones together cover every point of the
// starting box except those of dropped boxes, so the least lb among them is
// a lower bound of min g over the whole box: that is the pass's answer.
//
// The pass picks the entry with the least lb by a linear scan (ties keep the
// earliest) and removes it by swapping the last entry into its place; it
// stops when best_upper − L ≤ tol, L the least lb including retired_lower,
// or at a work limit (max_subdivisions, cancellation, the budget), which is
// reported as budget_exhausted, never as an error.

#include "validated/range_enclosure.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "budget/budget.hpp"

namespace veltrane {

namespace {

constexpr int kMinWidthExponent = -60;  // min_width = largest side · 2^−60

struct WorkEntry {
  BigFloat lb;
  std::vector<BoxEntry> box;
};

// The largest side hi − lo (at prec bits to nearest, then rounded up to
// f64); NaN sides are ignored, an empty box gives 0.
double range_largest_side(const std::vector<BoxEntry>& box, std::uint32_t prec) {
  double w = 0.0;
  BigFloat side(prec);
  for (const BoxEntry& b : box) {
    mpfr_sub(side.inner_mut(), b.hi.inner(), b.lo.inner(), MPFR_RNDN);
    w = std::fmax(w, mpfr_get_d(side.inner(), MPFR_RNDU));
  }
  return w;
}

BigFloat range_neg_infinity(std::uint32_t prec) {
  BigFloat v(prec);
  mpfr_set_inf(v.inner_mut(), -1);
  return v;
}

bool range_lt(const BigFloat& a, const BigFloat& b) { return mpfr_less_p(a.inner(), b.inner()) != 0; }
bool range_le(const BigFloat& a, const BigFloat& b) { return mpfr_lessequal_p(a.inner(), b.inner()) != 0; }

}  // namespace

BigFloat directed_lower(BoundDirection direction, const ArbBall& ball) {
  ArbBall w = ball.add_rounding_error();
  if (direction == BoundDirection::Lower) return w.lo();
  BigFloat h = w.hi();
  mpfr_neg(h.inner_mut(), h.inner(), MPFR_RNDN);
  return h;
}

BigFloat directed_upper(BoundDirection direction, const ArbBall& ball) {
  ArbBall w = ball.add_rounding_error();
  if (direction == BoundDirection::Lower) return w.hi();
  BigFloat l = w.lo();
  mpfr_neg(l.inner_mut(), l.inner(), MPFR_RNDN);
  return l;
}

Result<std::optional<ArbBall>, ValidatedError> enclose_box(ExprId expr, const ExprPool& pool,
                                                           const std::vector<BoxEntry>& box, std::size_t order,
                                                           std::uint32_t prec, double min_width) {
  Result<ArbBall, ValidatedError> r = taylor_range_ball(expr, pool, box, order, prec);
  if (r) return std::optional<ArbBall>(std::move(*r));
  const ValidatedError& e = r.error();
  if (e.kind == ValidatedError::Kind::DomainViolation || e.kind == ValidatedError::Kind::NotFinite) {
    const double w = range_largest_side(box, prec);
    if (std::isnan(w) || w > min_width) return std::optional<ArbBall>();
  }
  return err(std::move(r).error());
}

std::pair<std::vector<BoxEntry>, std::vector<BoxEntry>> bisect_widest(const std::vector<BoxEntry>& box,
                                                                      std::uint32_t prec) {
  std::size_t split = 0;
  BigFloat widest(prec), side(prec);
  for (std::size_t i = 0; i < box.size(); ++i) {
    mpfr_sub(side.inner_mut(), box[i].hi.inner(), box[i].lo.inner(), MPFR_RNDN);
    // A NaN side never compares greater, so it never wins.
    if (i == 0 || range_lt(widest, side)) {
      split = i;
      widest = side;
    }
  }
  std::vector<BoxEntry> left = box, right = box;
  if (!box.empty()) {
    // At least the ends' own precision, so the midpoint stays between them.
    BigFloat mid(std::max({prec, box[split].lo.prec(), box[split].hi.prec()}));
    mpfr_add(mid.inner_mut(), box[split].lo.inner(), box[split].hi.inner(), MPFR_RNDN);
    mpfr_div_2ui(mid.inner_mut(), mid.inner(), 1, MPFR_RNDN);
    left[split].hi = mid;
    right[split].lo = std::move(mid);
  }
  return {std::move(left), std::move(right)};
}

Result<DirectedBound, ValidatedError> branch_and_bound(ExprId expr, const ExprPool& pool,
                                                       const std::vector<BoxEntry>& box, const BoundOptions& opts,
                                                       BoundDirection direction, bool sign_stop) {
  const std::uint32_t prec = opts.prec;
  const std::size_t order = static_cast<std::size_t>(opts.order);
  const double min_width = std::ldexp(range_largest_side(box, prec), kMinWidthExponent);
  const BigFloat tol_f = BigFloat::from_f64(prec, opts.tol);
  std::vector<WorkEntry> work;
  std::optional<BigFloat> best_upper;
  std::optional<BigFloat> retired_lower;
  std::uint64_t splits = 0;
  bool exhausted = false;

  // Evaluates one box and queues it; updates best_upper from its enclosure.
  auto evaluate = [&](std::vector<BoxEntry> b, bool first) -> Status<ValidatedError> {
    auto r = enclose_box(expr, pool, b, order, prec, min_width);
    if (!r) return err(std::move(r).error());
    if (!r->has_value()) {
      work.push_back(WorkEntry{range_neg_infinity(prec), std::move(b)});
      return Unit{};
    }
    const ArbBall& ball = **r;
    BigFloat ub = directed_upper(direction, ball);
    if (first || !best_upper || range_lt(ub, *best_upper)) best_upper = std::move(ub);
    work.push_back(WorkEntry{directed_lower(direction, ball), std::move(b)});
    return Unit{};
  };

  if (auto s = evaluate(box, true); !s) return err(std::move(s).error());
  for (;;) {
    if (work.empty()) break;
    std::size_t pick = 0;
    for (std::size_t i = 1; i < work.size(); ++i) {
      if (!range_le(work[pick].lb, work[i].lb)) pick = i;
    }
    WorkEntry entry = std::move(work[pick]);
    if (pick + 1 != work.size()) work[pick] = std::move(work.back());
    work.pop_back();
    const BigFloat& lb = entry.lb;
    const BigFloat& L = (retired_lower && range_lt(*retired_lower, lb)) ? *retired_lower : lb;
    if (sign_stop && !L.is_nan() && mpfr_sgn(L.inner()) > 0) {
      work.push_back(std::move(entry));
      break;
    }
    if (best_upper) {
      if (mpfr_greater_p(lb.inner(), best_upper->inner()) != 0) continue;
      if (!sign_stop) {
        BigFloat gap(prec);
        mpfr_sub(gap.inner_mut(), best_upper->inner(), L.inner(), MPFR_RNDN);
        if (range_le(gap, tol_f)) {
          work.push_back(std::move(entry));
          break;
        }
      }
    }
    if (splits >= opts.max_subdivisions || is_cancelled() || check_time_and_steps().has_value()) {
      work.push_back(std::move(entry));
      exhausted = true;
      break;
    }
    const double side = range_largest_side(entry.box, prec);
    if (!std::isnan(side) && side <= min_width) {
      if (!retired_lower || range_lt(lb, *retired_lower)) retired_lower = lb;
      continue;
    }
    auto [left, right] = bisect_widest(entry.box, prec);
    ++splits;
    if (auto s = evaluate(std::move(left), false); !s) return err(std::move(s).error());
    if (auto s = evaluate(std::move(right), false); !s) return err(std::move(s).error());
  }

  // The least lower bound among the boxes left and the retired ones.
  const BigFloat* final_ptr = retired_lower ? &*retired_lower : nullptr;
  for (const WorkEntry& w : work) {
    if (final_ptr == nullptr || !range_le(*final_ptr, w.lb)) final_ptr = &w.lb;
  }
  // Every pass that evaluated its box keeps at least one entry or one retired
  // bound; an empty answer would mean the search lost its cover of the box.
  if (final_ptr == nullptr) return err(ValidatedError::invalid_request("no enclosure was produced"));
  BigFloat final_bound = *final_ptr;
  if (work.empty() && retired_lower) exhausted = true;
  if (best_upper && mpfr_greater_p(final_bound.inner(), best_upper->inner()) != 0) final_bound = *best_upper;
  if (mpfr_number_p(final_bound.inner()) == 0) return err(ValidatedError::not_finite("range enclosure"));
  if (direction == BoundDirection::Upper) mpfr_neg(final_bound.inner_mut(), final_bound.inner(), MPFR_RNDN);
  return DirectedBound{std::move(final_bound), splits, exhausted};
}

Result<Enclosure, ValidatedError> range_enclosure(ExprId expr, const ExprPool& pool, const std::vector<BoxEntry>& box,
                                                  const BoundOptions& opts) {
  if (box.empty()) return err(ValidatedError::invalid_request("the box must constrain at least one variable"));
  if (opts.order < 1 || opts.order > MAX_TAYLOR_ORDER) {
    return err(ValidatedError::invalid_request("Taylor order must be in 1..=" + std::to_string(MAX_TAYLOR_ORDER)));
  }
  auto lower = branch_and_bound(expr, pool, box, opts, BoundDirection::Lower, false);
  if (!lower) return err(std::move(lower).error());
  auto upper = branch_and_bound(expr, pool, box, opts, BoundDirection::Upper, false);
  if (!upper) return err(std::move(upper).error());
  ArbBall ball = ArbBall::from_endpoints_at_prec(lower->bound.inner(), upper->bound.inner(), opts.prec);
  if (ball.is_non_finite()) return err(ValidatedError::not_finite("range enclosure"));
  return Enclosure{std::move(ball), lower->subdivisions + upper->subdivisions,
                   lower->budget_exhausted || upper->budget_exhausted};
}

Result<Enclosure, ValidatedError> bound_on_box(ExprId expr, const ExprPool& pool, const std::vector<BoxBound>& box,
                                               const BoundOptions& opts) {
  std::vector<BoxEntry> entries;
  entries.reserve(box.size());
  for (const BoxBound& b : box) {
    // Read exactly (at least 53 bits), so that the box is the caller's own.
    const std::uint32_t p = std::max<std::uint32_t>(opts.prec, 53);
    entries.push_back(BoxEntry{BigFloat::from_f64(p, b.lo), b.var, BigFloat::from_f64(p, b.hi)});
  }
  return range_enclosure(expr, pool, entries, opts);
}

}  // namespace veltrane
