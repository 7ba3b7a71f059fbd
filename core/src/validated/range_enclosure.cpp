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
// reported as budget_exhausted, never as an error. max_subdivisions caps the
// bisections of both passes of an enclosure together, as the enclosure
// reports them: the passes share one count, and one that finishes early
// leaves the rest to the other.
//
// The halves of a bisection are enclosed as parallel tasks on the fork-join
// pool, and range_enclosure runs its two passes side by side, so that up to
// four boxes are enclosed at once. Each pass still goes through its rounds
// in order, on the calling thread, which alone reads the budget and the
// cancellation flag: the bounds are those of the sequential search whatever
// the number of threads (only a budget shared by the two passes may run out
// at another round).

#include "validated/range_enclosure.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fork_join.hpp"
#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "kernel/children.hpp"
#include "kernel/dag.hpp"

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

namespace {

using RangeBoxResult = Result<std::optional<ArbBall>, ValidatedError>;

// The Taylor order of the derivative enclosures of the monotonicity test:
// only their sign is needed.
constexpr std::size_t kDerivativeOrder = 2;

// The objective and its derivative in each coordinate of the box (none
// where the derivative could not be formed), for the monotonicity test.
struct RangeGradient {
  ExprId expr;
  const ExprPool* pool;
  std::vector<std::optional<ExprId>> derivatives;
};

// One pass of the search, run round by round so that a driver can evaluate
// the boxes of several rounds (and of both passes) together. A round picks
// the entry with the least lb and either ends the pass, drops or retires
// the entry, or bisects its box; the two halves then need their
// enclosures, which the driver hands back in order (left, then right). The
// pass makes every check of the budget and the cancellation flag on the
// driver's thread, once per round, as the sequential search does.
class RangePass {
 public:
  // `total_splits` counts the bisections of every pass run together with
  // this one (its own when it runs alone): max_subdivisions caps that sum.
  RangePass(const BoundOptions& opts, BoundDirection direction, bool sign_stop, double min_width,
            std::uint64_t& total_splits, const RangeGradient* gradient = nullptr)
      : gradient_(gradient),
        opts_(opts),
        direction_(direction),
        sign_stop_(sign_stop),
        min_width_(min_width),
        tol_f_(BigFloat::from_f64(opts.prec, opts.tol)),
        total_splits_(total_splits) {}

  // Queues the starting box with its enclosure.
  Status<ValidatedError> start(std::vector<BoxEntry> box, RangeBoxResult r) {
    return queue(std::move(box), std::move(r));
  }

  // Runs rounds until a bisection needs the enclosures of its halves (true:
  // they are left() and right()) or the pass ends (false).
  bool advance() {
    const std::uint32_t prec = opts_.prec;
    for (;;) {
      if (work_.empty()) return false;
      std::size_t pick = 0;
      for (std::size_t i = 1; i < work_.size(); ++i) {
        if (!range_le(work_[pick].lb, work_[i].lb)) pick = i;
      }
      WorkEntry entry = std::move(work_[pick]);
      if (pick + 1 != work_.size()) work_[pick] = std::move(work_.back());
      work_.pop_back();
      const BigFloat& lb = entry.lb;
      const BigFloat& L = (retired_lower_ && range_lt(*retired_lower_, lb)) ? *retired_lower_ : lb;
      if (sign_stop_ && !L.is_nan() && mpfr_sgn(L.inner()) > 0) {
        work_.push_back(std::move(entry));
        return false;
      }
      if (best_upper_) {
        if (mpfr_greater_p(lb.inner(), best_upper_->inner()) != 0) continue;
        if (!sign_stop_) {
          BigFloat gap(prec);
          mpfr_sub(gap.inner_mut(), best_upper_->inner(), L.inner(), MPFR_RNDN);
          if (range_le(gap, tol_f_)) {
            work_.push_back(std::move(entry));
            return false;
          }
        }
      }
      if (total_splits_ >= opts_.max_subdivisions || is_cancelled() || check_time_and_steps().has_value()) {
        work_.push_back(std::move(entry));
        exhausted_ = true;
        return false;
      }
      if (std::optional<std::vector<BoxEntry>> face = monotone_face(entry.box)) {
        RangeBoxResult r = enclose_box(gradient_->expr, *gradient_->pool, *face, static_cast<std::size_t>(opts_.order),
                                       prec, min_width_);
        if (auto q = queue(std::move(*face), std::move(r)); !q) {
          error_ = std::move(q).error();
          return false;
        }
        continue;
      }
      const double side = range_largest_side(entry.box, prec);
      if (!std::isnan(side) && side <= min_width_) {
        if (!retired_lower_ || range_lt(lb, *retired_lower_)) retired_lower_ = lb;
        continue;
      }
      auto halves = bisect_widest(entry.box, prec);
      ++splits_;
      ++total_splits_;
      left_ = std::move(halves.first);
      right_ = std::move(halves.second);
      return true;
    }
  }

  const std::vector<BoxEntry>& left() const { return left_; }
  const std::vector<BoxEntry>& right() const { return right_; }

  // Queues the halves of the last bisection; the first error (left first)
  // ends the pass.
  Status<ValidatedError> take_halves(RangeBoxResult l, RangeBoxResult r) {
    if (auto s = queue(std::move(left_), std::move(l)); !s) return s;
    return queue(std::move(right_), std::move(r));
  }

  // The pass's bound: the least lower bound among the boxes left and the
  // retired ones.
  Result<DirectedBound, ValidatedError> finish() {
    if (error_) return err(*error_);
    const BigFloat* final_ptr = retired_lower_ ? &*retired_lower_ : nullptr;
    for (const WorkEntry& w : work_) {
      if (final_ptr == nullptr || !range_le(*final_ptr, w.lb)) final_ptr = &w.lb;
    }
    // Every pass that evaluated its box keeps at least one entry or one
    // retired bound; an empty answer would mean the search lost its cover
    // of the box.
    if (final_ptr == nullptr) return err(ValidatedError::invalid_request("no enclosure was produced"));
    BigFloat final_bound = *final_ptr;
    bool exhausted = exhausted_;
    if (work_.empty() && retired_lower_) exhausted = true;
    if (best_upper_ && mpfr_greater_p(final_bound.inner(), best_upper_->inner()) != 0) final_bound = *best_upper_;
    if (mpfr_number_p(final_bound.inner()) == 0) return err(ValidatedError::not_finite("range enclosure"));
    if (direction_ == BoundDirection::Upper) mpfr_neg(final_bound.inner_mut(), final_bound.inner(), MPFR_RNDN);
    return DirectedBound{std::move(final_bound), splits_, exhausted};
  }

 private:
  // Queues one evaluated box and updates best_upper from its enclosure.
  Status<ValidatedError> queue(std::vector<BoxEntry> b, RangeBoxResult r) {
    if (!r) return err(std::move(r).error());
    if (!r->has_value()) {
      work_.push_back(WorkEntry{range_neg_infinity(opts_.prec), std::move(b)});
      return Unit{};
    }
    const ArbBall& ball = **r;
    BigFloat ub = directed_upper(direction_, ball);
    if (!best_upper_ || range_lt(ub, *best_upper_)) best_upper_ = std::move(ub);
    work_.push_back(WorkEntry{directed_lower(direction_, ball), std::move(b)});
    return Unit{};
  }

  // The face of `box` the objective's least value lies on, when the
  // derivative in some coordinate of positive width keeps a certified sign
  // over the box (for the least value of an increasing f the coordinate is
  // set to its lower end, of a decreasing one to its upper end; the other
  // way round for −f); nothing otherwise or without a gradient.
  std::optional<std::vector<BoxEntry>> monotone_face(const std::vector<BoxEntry>& box) const {
    if (gradient_ == nullptr) return std::nullopt;
    std::optional<std::vector<BoxEntry>> face;
    for (std::size_t i = 0; i < box.size() && i < gradient_->derivatives.size(); ++i) {
      if (!gradient_->derivatives[i] || mpfr_less_p(box[i].lo.inner(), box[i].hi.inner()) == 0) continue;
      Result<ArbBall, ValidatedError> d =
          taylor_range_ball(*gradient_->derivatives[i], *gradient_->pool, box, kDerivativeOrder, opts_.prec);
      if (!d || d->is_non_finite()) continue;
      const ArbBall w = d->add_rounding_error();
      int sign = 0;
      if (mpfr_sgn(w.lo().inner()) > 0) sign = 1;
      if (mpfr_sgn(w.hi().inner()) < 0) sign = -1;
      if (sign == 0) continue;
      if (direction_ == BoundDirection::Upper) sign = -sign;
      if (!face) face = box;
      if (sign > 0) {
        (*face)[i].hi = (*face)[i].lo;
      } else {
        (*face)[i].lo = (*face)[i].hi;
      }
    }
    return face;
  }

  const RangeGradient* gradient_;
  std::optional<ValidatedError> error_;
  const BoundOptions& opts_;
  BoundDirection direction_;
  bool sign_stop_;
  double min_width_;
  BigFloat tol_f_;
  std::vector<WorkEntry> work_;
  std::optional<BigFloat> best_upper_;
  std::optional<BigFloat> retired_lower_;
  std::uint64_t splits_ = 0;
  std::uint64_t& total_splits_;
  bool exhausted_ = false;
  std::vector<BoxEntry> left_, right_;
};

// The enclosures of several boxes, evaluated as parallel tasks on the
// fork-join pool (each box in a walk of its own); the i-th result is that
// of boxes[i], whatever the number of threads.
std::vector<RangeBoxResult> range_enclose_all(ExprId expr, const ExprPool& pool,
                                              const std::vector<const std::vector<BoxEntry>*>& boxes,
                                              const BoundOptions& opts, double min_width) {
  const std::size_t order = static_cast<std::size_t>(opts.order);
  std::vector<std::optional<RangeBoxResult>> slots(boxes.size());
  auto one = [&](std::size_t i) { slots[i] = enclose_box(expr, pool, *boxes[i], order, opts.prec, min_width); };
  if (boxes.size() == 1) {
    one(0);
  } else {
    fork_join_for(boxes.size(), one);
  }
  std::vector<RangeBoxResult> out;
  out.reserve(boxes.size());
  for (std::optional<RangeBoxResult>& r : slots) out.push_back(std::move(*r));
  return out;
}

double range_min_width(const std::vector<BoxEntry>& box, std::uint32_t prec) {
  return std::ldexp(range_largest_side(box, prec), kMinWidthExponent);
}

}  // namespace

Result<DirectedBound, ValidatedError> branch_and_bound(ExprId expr, const ExprPool& pool,
                                                       const std::vector<BoxEntry>& box, const BoundOptions& opts,
                                                       BoundDirection direction, bool sign_stop) {
  const double min_width = range_min_width(box, opts.prec);
  std::uint64_t splits = 0;
  RangePass pass(opts, direction, sign_stop, min_width, splits);
  auto first = enclose_box(expr, pool, box, static_cast<std::size_t>(opts.order), opts.prec, min_width);
  if (auto s = pass.start(box, std::move(first)); !s) return err(std::move(s).error());
  while (pass.advance()) {
    std::vector<RangeBoxResult> r = range_enclose_all(expr, pool, {&pass.left(), &pass.right()}, opts, min_width);
    if (auto s = pass.take_halves(std::move(r[0]), std::move(r[1])); !s) return err(std::move(s).error());
  }
  return pass.finish();
}

namespace {

Result<Enclosure, ValidatedError> range_enclosure_with(ExprId expr, const ExprPool& pool,
                                                       const std::vector<BoxEntry>& box, const BoundOptions& opts,
                                                       const RangeGradient* gradient) {
  if (box.empty()) return err(ValidatedError::invalid_request("the box must constrain at least one variable"));
  if (opts.order < 1 || opts.order > MAX_TAYLOR_ORDER) {
    return err(ValidatedError::invalid_request("Taylor order must be in 1..=" + std::to_string(MAX_TAYLOR_ORDER)));
  }
  // The two passes run side by side, the halves of a round of each
  // evaluated together. They share only the enclosure of the starting box,
  // which both would compute alike; each pass goes through the very rounds
  // it would go through alone, so the bounds do not depend on the number of
  // threads. The lower pass's error comes first, as if it had run first.
  const double min_width = range_min_width(box, opts.prec);
  std::uint64_t splits = 0;
  RangePass lower(opts, BoundDirection::Lower, false, min_width, splits, gradient);
  RangePass upper(opts, BoundDirection::Upper, false, min_width, splits, gradient);
  auto first = enclose_box(expr, pool, box, static_cast<std::size_t>(opts.order), opts.prec, min_width);
  if (auto s = lower.start(box, first); !s) return err(std::move(s).error());
  if (auto s = upper.start(box, std::move(first)); !s) return err(std::move(s).error());
  bool lower_running = true, upper_running = true;
  std::optional<ValidatedError> upper_error;
  while (lower_running || upper_running) {
    lower_running = lower_running && lower.advance();
    upper_running = upper_running && upper.advance();
    std::vector<const std::vector<BoxEntry>*> boxes;
    if (lower_running) boxes.insert(boxes.end(), {&lower.left(), &lower.right()});
    if (upper_running) boxes.insert(boxes.end(), {&upper.left(), &upper.right()});
    if (boxes.empty()) break;
    std::vector<RangeBoxResult> r = range_enclose_all(expr, pool, boxes, opts, min_width);
    std::size_t next = 0;
    if (lower_running) {
      if (auto s = lower.take_halves(std::move(r[0]), std::move(r[1])); !s) return err(std::move(s).error());
      next = 2;
    }
    if (upper_running) {
      if (auto s = upper.take_halves(std::move(r[next]), std::move(r[next + 1])); !s) {
        upper_error = std::move(s).error();
        upper_running = false;
      }
    }
  }
  auto lo = lower.finish();
  if (!lo) return err(std::move(lo).error());
  if (upper_error) return err(std::move(*upper_error));
  auto hi = upper.finish();
  if (!hi) return err(std::move(hi).error());
  ArbBall ball = ArbBall::from_endpoints_at_prec(lo->bound.inner(), hi->bound.inner(), opts.prec);
  if (ball.is_non_finite()) return err(ValidatedError::not_finite("range enclosure"));
  return Enclosure{std::move(ball), lo->subdivisions + hi->subdivisions, lo->budget_exhausted || hi->budget_exhausted};
}

std::vector<BoxEntry> box_entries(const std::vector<BoxBound>& box, const BoundOptions& opts) {
  std::vector<BoxEntry> entries;
  entries.reserve(box.size());
  for (const BoxBound& b : box) {
    // Read exactly (at least 53 bits), so that the box is the caller's own.
    const std::uint32_t p = std::max<std::uint32_t>(opts.prec, 53);
    entries.push_back(BoxEntry{BigFloat::from_f64(p, b.lo), b.var, BigFloat::from_f64(p, b.hi)});
  }
  return entries;
}

// e with every power whose exponent is not an Integer written as
// exp(exponent·log(base)), which diff takes (it refuses x**y). Where the
// base is positive both are the same function; elsewhere the logarithm's
// enclosure fails and the derivative's sign is never certified. Each
// distinct node is rewritten once (a shared chain of 40 squarings is a tree
// of 2^40 paths), the budget polled as the walk goes; nothing when a poll
// stops it.
class ExpLogPowers {
 public:
  explicit ExpLogPowers(ExprPool& pool) : pool_(pool) {}

  std::optional<ExprId> rewrite(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    if (poll_()) return std::nullopt;
    const Children kids = children(pool_, e);
    ExprId r = e;
    if (!kids.empty()) {
      std::vector<ExprId> rewritten;
      rewritten.reserve(kids.size());
      for (const Child& k : kids) {
        std::optional<ExprId> c = rewrite(k.id);
        if (!c) return std::nullopt;
        rewritten.push_back(*c);
      }
      r = rebuild(pool_, e, rewritten);
      const auto* p = std::get_if<node::Pow>(&pool_.get(r));
      if (p != nullptr && !std::holds_alternative<node::Integer>(pool_.get(p->exp))) {
        const ExprId base = p->base;
        const ExprId exponent = p->exp;
        r = pool_.func("exp", {pool_.mul({exponent, pool_.func("log", {base})})});
      }
    }
    memo_.emplace(e, r);
    return r;
  }

 private:
  ExprPool& pool_;
  NodeMemo<ExprId> memo_;
  NodePoll poll_;
};

}  // namespace

Result<Enclosure, ValidatedError> range_enclosure(ExprId expr, const ExprPool& pool, const std::vector<BoxEntry>& box,
                                                  const BoundOptions& opts) {
  return range_enclosure_with(expr, pool, box, opts, nullptr);
}

Result<Enclosure, ValidatedError> bound_on_box(ExprId expr, const ExprPool& pool, const std::vector<BoxBound>& box,
                                               const BoundOptions& opts) {
  return range_enclosure(expr, pool, box_entries(box, opts), opts);
}

Result<Enclosure, ValidatedError> bound_on_box(ExprId expr, ExprPool& pool, const std::vector<BoxBound>& box,
                                               const BoundOptions& opts) {
  RangeGradient gradient{expr, &pool, {}};
  for (const BoxBound& b : box) {
    // A derivative stopped by the budget is not tried again on the
    // rewritten expression: the search then stops at its first round.
    std::optional<ExprId> d = diff_value(expr, b.var, pool);
    if (!d && !poll_budget()) {
      if (std::optional<ExprId> rewritten = ExpLogPowers(pool).rewrite(expr)) d = diff_value(*rewritten, b.var, pool);
    }
    gradient.derivatives.push_back(d);
  }
  return range_enclosure_with(expr, pool, box_entries(box, opts), opts, &gradient);
}

}  // namespace veltrane
