// verified_sign and verified_no_roots.
//
// verified_sign, in this fixed order: the range enclosure; witness points
// (the centre, the centre moved to each face, and for at most three
// variables every corner), any of which may refute; a branch-and-bound
// search that stops as soon as the objective is proven positive; a work
// check; endpoint collars (one-variable boxes); a work check; and the
// collars once more on the box extended to 0, which may only prove.
//
// verified_no_roots: the enclosure (no 0 in it proves the claim); witness
// points, where an exact root or a sign change between two points (the
// segment between them lies in the convex box, so the intermediate value
// theorem gives a root) refutes; then a breadth-first search of sub-boxes
// that records the signs of those wholly on one side of 0.

#include "validated/sign_proofs.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "budget/budget.hpp"
#include "kernel/subs.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// Turns certified range balls into three-valued verdicts on the sign and the roots of an
// expression. Both provers begin with one enclosure of the whole box, go on to points held as
// zero-width boxes, and only then start a search of their own. Where a ball decides a sign, its
// ends are first widened by the rounding error, and an end of exactly 0 counts for neither strict
// sign. Work limits polled along the way end in Undecided, while a failure of the first enclosure
// is returned as an error.
constexpr std::uint32_t kSignExactBits = 53;
// Relative to the widest side of the starting box: for [0, 1] a sub-box is no longer split once
// its side is 2^-60 or less.
constexpr int kSignMinWidthExponent = -60;
// The corners number 2^n, so this cap keeps them at 8 or fewer.
constexpr std::size_t kSignMaxCornerVars = 3;

// An f64 significand has 53 bits, so box ends survive the conversion unrounded even when a caller
// asks for less, say prec 24.
std::uint32_t sign_exact_prec(std::uint32_t prec) { return std::max(prec, kSignExactBits); }

bool sign_work_tripped() { return is_cancelled() || check_time_and_steps().has_value(); }

// The ends of the ball widened by its rounding error.
std::pair<BigFloat, BigFloat> sign_ends(const ArbBall& b) {
  ArbBall w = b.add_rounding_error();
  return {w.lo(), w.hi()};
}

// mpfr_sgn gives 0 for a NaN, so without the NaN test the two non-strict predicates below would
// hold for an undefined end and settle a claim from nothing.
bool sign_pos(const BigFloat& v) { return !v.is_nan() && mpfr_sgn(v.inner()) > 0; }
bool sign_neg(const BigFloat& v) { return !v.is_nan() && mpfr_sgn(v.inner()) < 0; }
bool sign_nonneg(const BigFloat& v) { return !v.is_nan() && mpfr_sgn(v.inner()) >= 0; }
bool sign_nonpos(const BigFloat& v) { return !v.is_nan() && mpfr_sgn(v.inner()) <= 0; }

// The f64 centre of [lo, hi], kept inside it.
double sign_centre(double lo, double hi) {
  // Halving before adding keeps the sum finite near the f64 limit. Halving the smallest subnormal
  // rounds to 0, so when lo and hi both equal that value c falls below lo and the clamp puts it
  // back.
  double c = 0.5 * lo + 0.5 * hi;
  return std::min(std::max(c, lo), hi);
}

// The witness points of verified_sign, in their fixed order.
std::vector<std::vector<double>> sign_witness_points(const std::vector<BoxBound>& box) {
  std::vector<double> centre;
  for (const BoxBound& b : box) centre.push_back(sign_centre(b.lo, b.hi));
  std::vector<std::vector<double>> pts{centre};
  for (std::size_t i = 0; i < box.size(); ++i) {
    for (double v : {box[i].lo, box[i].hi}) {
      std::vector<double> p = centre;
      p[i] = v;
      pts.push_back(std::move(p));
    }
  }
  if (box.size() <= kSignMaxCornerVars) {
    // Bit j of m picks the end of variable j: with two variables m = 2 gives (lo, hi). In one
    // variable the corners repeat the two face points, which costs time but changes no verdict.
    for (std::size_t m = 0; m < (std::size_t{1} << box.size()); ++m) {
      std::vector<double> p;
      for (std::size_t j = 0; j < box.size(); ++j) p.push_back(((m >> j) & 1U) != 0 ? box[j].hi : box[j].lo);
      pts.push_back(std::move(p));
    }
  }
  return pts;
}

std::vector<BoxBound> sign_point_box(const std::vector<BoxBound>& box, const std::vector<double>& pt) {
  std::vector<BoxBound> out;
  for (std::size_t i = 0; i < box.size(); ++i) out.push_back(BoxBound{pt[i], box[i].var, pt[i]});
  return out;
}

double sign_largest_side(const std::vector<BoxEntry>& box, std::uint32_t prec) {
  double w = 0.0;
  BigFloat side(prec);
  for (const BoxEntry& b : box) {
    mpfr_sub(side.inner_mut(), b.hi.inner(), b.lo.inner(), MPFR_RNDN);
    // fmax ignores a NaN side, such as inf − inf, and keeps the widest side so far. The result
    // steers where splitting stops and is no part of a proof.
    w = std::fmax(w, mpfr_get_d(side.inner(), MPFR_RNDU));
  }
  return w;
}

}  // namespace

const char* verdict_text(Verdict v) {
  switch (v) {
    case Verdict::True: return "true";
    case Verdict::False: return "false";
    case Verdict::Undecided: return "undecided";
  }
  return "undecided";
}

std::vector<BoxEntry> exact_box_entries(const std::vector<BoxBound>& box, std::uint32_t prec) {
  const std::uint32_t p = sign_exact_prec(prec);
  std::vector<BoxEntry> out;
  out.reserve(box.size());
  for (const BoxBound& b : box)
    out.push_back(BoxEntry{BigFloat::from_f64(p, b.lo), b.var, BigFloat::from_f64(p, b.hi)});
  return out;
}

Result<DirectedBound, ValidatedError> sign_search(ExprId expr, const ExprPool& pool, const std::vector<BoxBound>& box,
                                                  const BoundOptions& opts, BoundDirection direction) {
  // The final true is sign_stop: the pass may end at the first proof of sign, so the returned
  // bound is good for its sign and need not be close to the extremum.
  return branch_and_bound(expr, pool, exact_box_entries(box, opts.prec), opts, direction, true);
}

std::uint8_t sign_class(const ArbBall& ball) {
  auto [lo, hi] = sign_ends(ball);
  if (sign_pos(lo)) return 1;
  if (sign_neg(hi)) return 0;
  // Reached when the ball straddles 0, when it only touches it, as [0, 3] does, or when NaN ends
  // fail both tests.
  return 2;
}

// Both ends must be exactly 0, which proves the expression is 0 over the whole box; a tiny ball
// such as [−1e-30, 1e-30] does not qualify.
bool is_zero_ball(const ArbBall& ball) {
  auto [lo, hi] = sign_ends(ball);
  return mpfr_zero_p(lo.inner()) != 0 && mpfr_zero_p(hi.inner()) != 0;
}

bool is_exact_zero_at(ExprId expr, ExprPool& pool, const std::vector<BoxEntry>& box) {
  SubsMapping map;
  for (const BoxEntry& b : box) {
    // An infinity or NaN has no rational value, and a single substituted number can stand for an
    // entry only when its two ends are equal.
    if (mpfr_number_p(b.lo.inner()) == 0 || mpfr_equal_p(b.lo.inner(), b.hi.inner()) == 0) return false;
    BigRat q;
    // The conversion is exact: the f64 nearest 0.1 becomes its own binary fraction and not 1/10,
    // so 10·x − 1 is not zero there.
    mpfr_get_q(q.get_mpq_t(), b.lo.inner());
    map[b.var] = pool.rational(BigInt(q.get_num()), BigInt(q.get_den()));
  }
  const ExprId v = simplify(subs(expr, map, pool), pool).value;
  const ExprNode& n = pool.get(v);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value == 0;
  // A result that is still symbolic or a float lands here, so false means "not shown to be zero"
  // and proves nothing about a non-zero value.
  return false;
}

bool is_exact_zero_at_point(ExprId expr, ExprPool& pool, ExprId var, const BigFloat& x) {
  return is_exact_zero_at(expr, pool, {BoxEntry{x, var, x}});
}

bool point_enclosure_contains_zero(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x, std::size_t order,
                                   std::uint32_t prec) {
  auto r = taylor_range_ball(expr, pool, {BoxEntry{x, var, x}}, order, prec);
  // A failed enclosure also gives false, so false alone does not prove that x is no root.
  return r && r->contains_zero();
}

SignClass box_sign_class(ExprId expr, ExprPool& pool, const std::vector<BoxEntry>& box, std::size_t order,
                         std::uint32_t prec, bool exact_zero_test) {
  auto r = taylor_range_ball(expr, pool, box, order, prec);
  if (!r) return SignClass::Unknown;
  const std::uint8_t s = sign_class(*r);
  if (s == 1) return SignClass::Positive;
  if (s == 0) return SignClass::Negative;
  if (is_zero_ball(*r)) return SignClass::Zero;
  // A ball with 0 inside cannot tell a root from a near miss, so exact substitution decides. It
  // comes last because it simplifies and adds rationals to the pool, and it can succeed only on a
  // point box.
  if (exact_zero_test && r->contains_zero() && is_exact_zero_at(expr, pool, box)) return SignClass::Zero;
  return SignClass::Unknown;
}

Result<Verdict, ValidatedError> verified_sign(ExprId expr, ExprPool& pool, const std::vector<BoxBound>& box,
                                              SignPredicate predicate, const BoundOptions& opts) {
  auto enc = range_enclosure(expr, pool, exact_box_entries(box, opts.prec), opts);
  if (!enc) return err(std::move(enc).error());
  {
    auto [lo, hi] = sign_ends(enc->ball);
    switch (predicate) {
      case SignPredicate::Positive:
        // A ball of [0, 2] leaves Positive open, since 0 may be attained, yet proves Nonnegative.
        // A ball of [−1, 0] refutes Positive, as no point of the box exceeds 0.
        if (sign_pos(lo)) return Verdict::True;
        if (sign_nonpos(hi)) return Verdict::False;
        break;
      case SignPredicate::Negative:
        if (sign_neg(hi)) return Verdict::True;
        if (sign_nonneg(lo)) return Verdict::False;
        break;
      case SignPredicate::Nonnegative:
        if (sign_nonneg(lo)) return Verdict::True;
        if (sign_neg(hi)) return Verdict::False;
        break;
      default:
        if (sign_nonpos(hi)) return Verdict::True;
        if (sign_pos(lo)) return Verdict::False;
        break;
    }
  }
  for (const std::vector<double>& pt : sign_witness_points(box)) {
    auto e = range_enclosure(expr, pool, exact_box_entries(sign_point_box(box, pt), opts.prec), opts);
    // A point without an enclosure is evidence for neither side, so it is skipped, unlike a
    // failure on the whole box.
    if (!e) continue;
    auto [lo, hi] = sign_ends(e->ball);
    bool refutes = false;
    switch (predicate) {
      case SignPredicate::Positive: refutes = sign_nonpos(hi); break;
      case SignPredicate::Negative: refutes = sign_nonneg(lo); break;
      case SignPredicate::Nonnegative: refutes = sign_neg(hi); break;
      default: refutes = sign_pos(lo); break;
    }
    if (refutes) return Verdict::False;
  }
  const bool lower = predicate == SignPredicate::Positive || predicate == SignPredicate::Nonnegative;
  auto d = sign_search(expr, pool, box, opts, lower ? BoundDirection::Lower : BoundDirection::Upper);
  if (!d) return err(std::move(d).error());
  // The test is strict for the non-strict predicates too: a bound of exactly 0 is left to the
  // collars.
  if (lower ? sign_pos(d->bound) : sign_neg(d->bound)) return Verdict::True;
  if (sign_work_tripped()) return Verdict::Undecided;
  const std::uint8_t v = collar_decision(expr, pool, box, predicate, opts);
  if (v == 0) return Verdict::True;
  if (v == 1) return Verdict::False;
  if (sign_work_tripped()) return Verdict::Undecided;
  // A box [0.001, 1] becomes [0, 1], which lets a collar start at 0 itself.
  std::optional<std::vector<BoxBound>> wider = extend_box_to_zero(box);
  if (!wider) return Verdict::Undecided;
  // A proof on the larger box holds on the smaller one; a refutation there
  // may come from outside the caller's box and proves nothing.
  return collar_decision(expr, pool, *wider, predicate, opts) == 0 ? Verdict::True : Verdict::Undecided;
}

Result<Verdict, ValidatedError> verified_no_roots(ExprId expr, ExprPool& pool, const std::vector<BoxBound>& box,
                                                  const BoundOptions& opts) {
  const std::vector<BoxEntry> entries = exact_box_entries(box, opts.prec);
  auto enc = range_enclosure(expr, pool, entries, opts);
  if (!enc) return err(std::move(enc).error());
  if (!enc->ball.contains_zero()) return Verdict::True;
  const std::uint32_t prec = opts.prec;
  const std::uint32_t xp = sign_exact_prec(prec);
  const auto order = static_cast<std::size_t>(opts.order);
  const double min_width = std::ldexp(sign_largest_side(entries, prec), kSignMinWidthExponent);

  // These flags outlive the witness loop, so a positive witness and a negative sub-box found much
  // later together refute the claim.
  bool seen_positive = false, seen_negative = false;
  // Records a sign; true once both signs have been seen.
  auto note = [&](SignClass c) {
    // Zero and Unknown leave the flags alone, which is why callers test for Zero before calling
    // note.
    if (c == SignClass::Positive) seen_positive = true;
    if (c == SignClass::Negative) seen_negative = true;
    return seen_positive && seen_negative;
  };
  auto point_box = [&](const std::vector<BigFloat>& pt) {
    std::vector<BoxEntry> b;
    for (std::size_t i = 0; i < entries.size(); ++i) b.push_back(BoxEntry{pt[i], entries[i].var, pt[i]});
    return b;
  };
  auto centre_of = [&](const std::vector<BoxEntry>& b) {
    std::vector<BigFloat> c;
    for (const BoxEntry& e : b) {
      BigFloat m(xp);
      mpfr_add(m.inner_mut(), e.lo.inner(), e.hi.inner(), MPFR_RNDN);
      mpfr_div_2ui(m.inner_mut(), m.inner(), 1, MPFR_RNDN);
      // Kept inside [lo, hi] should the sum have overflowed or rounded out.
      if (mpfr_less_p(m.inner(), e.lo.inner()) != 0 || m.is_nan()) m = e.lo;
      if (mpfr_greater_p(m.inner(), e.hi.inner()) != 0) m = e.hi;
      c.push_back(std::move(m));
    }
    return c;
  };

  std::vector<std::vector<BigFloat>> pts;
  // Points stay BigFloats here because a centre at xp bits need not be an f64.
  const std::vector<BigFloat> centre = centre_of(entries);
  pts.push_back(centre);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const BigFloat* v : {&entries[i].lo, &entries[i].hi}) {
      std::vector<BigFloat> p = centre;
      p[i] = *v;
      pts.push_back(std::move(p));
    }
  }
  if (entries.size() <= kSignMaxCornerVars) {
    for (std::size_t m = 0; m < (std::size_t{1} << entries.size()); ++m) {
      std::vector<BigFloat> p;
      for (std::size_t j = 0; j < entries.size(); ++j)
        p.push_back(((m >> j) & 1U) != 0 ? entries[j].hi : entries[j].lo);
      pts.push_back(std::move(p));
    }
  }
  for (const std::vector<BigFloat>& pt : pts) {
    // The exact test catches roots without a sign change: x² on [−1, 1] is never negative, but its
    // centre 0 is an exact root.
    const SignClass c = box_sign_class(expr, pool, point_box(pt), order, prec, true);
    if (c == SignClass::Zero || note(c)) return Verdict::False;
  }

  std::deque<std::vector<BoxEntry>> queue{entries};
  // Counts boxes taken from the queue, not splits, and bounds the loop. A limit of 0 gives
  // Undecided straight after the witness points.
  std::uint64_t counter = opts.max_subdivisions;
  while (!queue.empty()) {
    if (counter == 0 || sign_work_tripped()) return Verdict::Undecided;
    std::vector<BoxEntry> b = std::move(queue.front());
    queue.pop_front();
    auto r = taylor_range_ball(expr, pool, b, order, prec);
    const std::uint8_t s = r ? sign_class(*r) : 2;
    // A sub-box with a proven sign holds no root, so it is noted and not split further.
    if (s != 2) {
      if (note(s == 1 ? SignClass::Positive : SignClass::Negative)) return Verdict::False;
    } else {
      if (r && is_zero_ball(*r)) return Verdict::False;
      // The exact test is off here, which spares a simplification and new pool nodes for each
      // undecided sub-box.
      const SignClass c = box_sign_class(expr, pool, point_box(centre_of(b)), order, prec, false);
      if (c == SignClass::Zero || note(c)) return Verdict::False;
      const double side = sign_largest_side(b, prec);
      // A sub-box at the width floor is dropped with its sign still open, so an emptied queue does
      // not show that the whole box was settled.
      if (side > min_width) {
        auto [left, right] = bisect_widest(b, xp);
        queue.push_back(std::move(left));
        queue.push_back(std::move(right));
      }
    }
    --counter;
  }
  return Verdict::Undecided;
}

}  // namespace veltrane
