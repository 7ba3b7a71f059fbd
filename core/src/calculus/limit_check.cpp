// The check every outermost limit value passes before it is returned: the
// expression is enclosed with ball arithmetic along a sequence of points
// that approach the limit point, each point at rising precision until its
// ball is narrow (its radius at most 2^-30 of its midpoint, so that a tiny
// ball around 0 does not pass for the size of a value tending to 0). At a
// finite point a the points are a ± 2^-k for
// k = 8, 16, …, 256 on each side asked for; at ±∞ they are ±2^k for k
// growing geometrically from 3 to 65536, so that a form which turns only
// far out (log(x)^log(x)/x⁴ falls until x ≈ 2^79 and grows after) is seen
// to turn. The sequence ends at the first point whose ball is not narrow
// (an exponential past the float range, an argument beyond the precision),
// and the points before it are read:
//
//   a finite value L is contradicted when the three deepest balls exclude
//   L and the values have settled elsewhere (each step moves them by less
//   than 2^-10 of their distance from L, the second by at most half the
//   first) or run away from L (the distance grows sixteenfold at each
//   step);
//   a claimed ±∞ is contradicted when the values collapse (|f| falls
//   sixteenfold at each step), or settle at a finite value (as above, with
//   their size in place of the distance), or are all of the other sign and
//   grow in size.
//
// A value is confirmed only when the enclosures converge towards it: for a
// finite L the distance from L falls at each of the last steps, the deepest
// ball is the closest of all and lies within 10^-6 of L; for ±∞ the values
// have its sign, grow at each of the last steps without their growth dying
// away, and the deepest is the largest of all and past 8 in size. A slowly
// growing form is therefore never confirmed as 0. Points beyond 2^-64 from
// a, or beyond 2^128 at ±∞, are taken only while the value is not yet
// confirmed.
//
// Anything else leaves the value as it is: slowly converging, oscillating or
// unenclosable expressions are undecided, never refused. The balls bound
// the values rigorously, so a contradiction is never an artefact of
// rounding; what the check assumes is only that the deepest points already
// show how the function behaves at the limit. Magnitudes are compared as
// base-2 logarithms, so values far beyond the range of doubles (e^(2^20))
// are read as well. It runs only on expressions whose one symbol besides
// the variable is pi, polls the budget between evaluations and gives up
// (undecided) when it runs out.

#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "calculus/limit_internal.hpp"
#include "calculus/series.hpp"
#include "eval/eval_ball.hpp"
#include "kernel/walk.hpp"
#include "kernel/dag.hpp"

namespace veltrane {

namespace {

// The precision of a point is the first of 128, 256, 512, 1024 bits that
// holds its abscissa and what the point before it needed, and rises through
// them while the ball is wide, at once to the step that the radius says
// covers the bits lost to cancellation (a numerator that cancels to order n
// at 2^-k loses about n·k bits). Fixed steps let MPFR reuse its constants.
constexpr std::uint32_t kMinCheckBits = 128;
constexpr std::uint32_t kMaxCheckBits = 1024;
// A ball is narrow enough when its radius is at most 2^-30 of its midpoint.
constexpr double kNarrowLog2 = -30.0;
// Settled: a step moves the values by at most 2^-10 of their distance from
// the value (or of their size, for a claimed infinity).
constexpr double kSettledLog2 = -10.0;
// Running away, collapsing: the distance grows, the size falls, sixteenfold
// at each step.
constexpr double kRunawayLog2 = 4.0;
// Confirmed: the deepest ball lies within this share of 1 + |L| of L.
constexpr double kConfirmed = 1e-6;
// Refused only beyond this share of 1 + |L| from L.
constexpr double kFloatMargin = 1e-9;
// A distance below this share of 1 + |L| is no distance: the balls hold L
// (a value holding a Float, itself rounded, is held to the wider share).
constexpr double kAtValue = 0x1p-60;
constexpr double kAtRoundedValue = 1e-12;
// A claimed infinity is confirmed only past this size.
constexpr double kLargeLog2 = 3.0;
// The growth towards a claimed infinity has not died away when each
// increase is at least this share of the one before.
constexpr double kSustainedGrowth = 0.75;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The exponents k of the points a ± 2^-k and ±2^k.
constexpr std::array<std::uint32_t, 6> kFiniteDepths{8, 16, 32, 64, 128, 256};
constexpr std::array<std::uint32_t, 19> kInfiniteDepths{3,   4,   6,    8,    11,   16,   23,    32,    64,   128,
                                                        256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

bool lck_is_pi(ExprId s, const ExprPool& pool) {
  const auto* sym = std::get_if<node::Symbol>(&pool.get(s));
  return sym != nullptr && sym->name == "pi";
}

// True when every symbol of e is pi (or var, when var is given).
bool lck_only_pi(ExprId e, std::optional<ExprId> var, const ExprPool& pool) {
  std::set<ExprId> symbols;
  collect_symbols(pool, e, symbols);
  for (ExprId s : symbols) {
    if ((!var || s != *var) && !lck_is_pi(s, pool)) return false;
  }
  return true;
}

// log2 |v|: -∞ for 0, +∞ for ±∞ or NaN.
double lck_log2(const BigFloat& v) {
  if (v.is_zero()) return -kInf;
  if (v.is_inf() || v.is_nan()) return kInf;
  long e = 0;
  const double m = mpfr_get_d_2exp(&e, v.inner(), MPFR_RNDN);
  return std::log2(std::fabs(m)) + static_cast<double>(e);
}

// log2 of the bounds of |b| over the ball.
double lck_mag_lo(const ArbBall& b) { return lck_log2(b.mag_lower()); }
double lck_mag_hi(const ArbBall& b) { return lck_log2(b.mag_upper()); }

// The sign of every point of the ball: +1, -1, or 0 when it holds 0.
int lck_sign(const ArbBall& b) {
  if (mpfr_sgn(b.lo().inner()) > 0) return 1;
  if (mpfr_sgn(b.hi().inner()) < 0) return -1;
  return 0;
}

// log2 of 1 + |b| (an upper bound's worth).
double lck_scale_log2(const ArbBall& b) {
  const double m = lck_mag_hi(b);
  return m <= 0 ? std::log2(1.0 + std::exp2(m)) : m + std::log2(1.0 + std::exp2(-m));
}

// The three samples from `first` on have settled: each of the two steps
// moves them by at most 2^-10 of the size that `size_lo` gives (log2 of a
// lower bound), and the second moves them by at most half the first (or by
// nothing measurable), so that a slow steady drift does not read as rest.
bool lck_settled(const std::vector<ArbBall>& w, std::size_t first, const std::vector<double>& size_lo) {
  double before = kInf;
  for (std::size_t i = first + 1; i < first + 3; ++i) {
    const double motion = lck_mag_hi(ArbBall::sub(w[i], w[i - 1]));
    if (!(motion <= kSettledLog2 + size_lo[i])) return false;
    const double floor = std::log2(kAtValue) + lck_scale_log2(w[i]);
    if (i == first + 2 && !(motion <= before - 1.0) && motion > floor) return false;
    before = motion;
  }
  return true;
}

class LimitSampler {
 public:
  LimitSampler(ExprId expr, ExprId var, ExprId point, int at_infinity, const ExprPool& pool)
      : expr_(expr), var_(var), point_(point), at_infinity_(at_infinity), pool_(pool) {
    std::set<ExprId> symbols;
    collect_symbols(pool, expr, symbols);
    collect_symbols(pool, point, symbols);
    for (ExprId s : symbols) {
      if (lck_is_pi(s, pool)) pi_ = s;
    }
  }

  // The narrow enclosure of f at the point of depth k on side s, starting
  // at `bits` of precision (updated to the precision that served); none
  // when f has no narrow enclosure there. `stopped` is set when the budget
  // ran out.
  std::optional<ArbBall> at(int s, std::uint32_t k, std::uint32_t& bits, bool& stopped) const {
    std::uint32_t p = kMinCheckBits;
    while (p < kMaxCheckBits && (p < bits || p < offset_bits(k))) p *= 2;
    bool retried_empty = false;
    while (true) {
      if (is_cancelled() || check_time_and_steps()) {
        stopped = true;
        return std::nullopt;
      }
      BallBindings ctx(p);
      if (pi_) insert_ball_binding(ctx, *pi_, ArbBall::pi(p));
      std::optional<ArbBall> x = abscissa(ctx, s, k);
      if (!x) return std::nullopt;
      insert_ball_binding(ctx, var_, std::move(*x));
      std::optional<ArbBall> b = eval_ball(ctx, expr_, pool_);
      double wanted = 2.0 * p;
      if (!b || b->is_non_finite()) {
        // Outside a domain, an overflow, or a divisor that a wider ball
        // cannot tell from 0: one try at four times the precision.
        if (retried_empty) return std::nullopt;
        retried_empty = true;
        wanted = 4.0 * p;
      } else {
        // Narrow relative to the value itself, so that a ball around 0 of a
        // tiny radius does not pass for the size of a value that tends to 0.
        const double excess = lck_log2(b->rad) - (kNarrowLog2 + lck_log2(b->mid));
        if (excess <= 0.0 || b->rad.is_zero()) {
          bits = p;
          return std::move(*b);
        }
        // The bits lost to cancellation show in the radius: ask at once for
        // a precision that covers them (one step when the midpoint is 0).
        if (std::isfinite(excess)) wanted = std::fmax(wanted, p + excess + 8.0);
      }
      if (p >= kMaxCheckBits) return std::nullopt;
      if (wanted > kMaxCheckBits) {
        if (b && !b->is_non_finite()) return std::nullopt;  // more cancellation than any step covers
        wanted = kMaxCheckBits;
      }
      while (p < wanted) p *= 2;
    }
  }

 private:
  // What the abscissa needs: at a point a ≠ 0, a + 2^-k keeps 96 bits of
  // the offset; 2^-k and 2^k are exact at every precision.
  std::uint32_t offset_bits(std::uint32_t k) const {
    return at_infinity_ != 0 || is_integer_zero(point_, pool_) ? kMinCheckBits : k + 96;
  }

  std::optional<ArbBall> abscissa(const BallBindings& ctx, int s, std::uint32_t k) const {
    const long e = static_cast<long>(k);
    BigFloat power(ctx.precision);
    mpfr_set_si_2exp(power.inner_mut(), at_infinity_ != 0 ? at_infinity_ : s, at_infinity_ != 0 ? e : -e, MPFR_RNDN);
    ArbBall offset(std::move(power), BigFloat(ctx.precision), ctx.precision);
    if (at_infinity_ != 0) return offset;
    std::optional<ArbBall> a = eval_ball(ctx, point_, pool_);
    if (!a || a->is_non_finite()) return std::nullopt;
    return ArbBall::add(*a, offset);
  }

  ExprId expr_;
  ExprId var_;
  ExprId point_;
  int at_infinity_;
  const ExprPool& pool_;
  std::optional<ExprId> pi_;
};

// The claimed value: ±∞ (sign), or the ball of a finite constant.
struct Claim {
  int infinite = 0;
  std::optional<ArbBall> value;
  bool rounded = false;  // the value holds a Float
};

bool lck_has_float(ExprId e, const ExprPool& pool) {
  // Each distinct node once: a shared chain is a tree of exponential size.
  return search_dag(pool, e, [](ExprId /*id*/, const ExprNode& n) {
    if (std::holds_alternative<node::Float>(n)) return Search::Found;
    if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n) ||
        std::holds_alternative<node::Func>(n) || std::holds_alternative<node::Pow>(n)) {
      return Search::Descend;
    }
    return Search::Skip;
  });
}

std::optional<Claim> lck_claim(ExprId w, const ExprPool& pool) {
  if (is_pos_infinity(w, pool)) return Claim{1, std::nullopt};
  if (is_neg_infinity(w, pool)) return Claim{-1, std::nullopt};
  if (!lck_only_pi(w, std::nullopt, pool)) return std::nullopt;
  constexpr std::uint32_t kBits = kMinCheckBits;
  BallBindings ctx(kBits);
  std::set<ExprId> symbols;
  collect_symbols(pool, w, symbols);
  for (ExprId s : symbols) insert_ball_binding(ctx, s, ArbBall::pi(kBits));
  std::optional<ArbBall> b = eval_ball(ctx, w, pool);
  if (!b || b->is_non_finite()) return std::nullopt;
  return Claim{0, std::move(*b), lck_has_float(w, pool)};
}

// What the samples of one side say of a finite value L.
class FiniteReading {
 public:
  FiniteReading(const std::vector<ArbBall>& w, const ArbBall& l, bool rounded) : w_(w) {
    const double scale = lck_scale_log2(l);
    margin_ = std::log2(kFloatMargin) + scale;
    confirmed_ = std::log2(kConfirmed) + scale;
    at_value_ = std::log2(rounded ? kAtRoundedValue : kAtValue) + scale;
    for (const ArbBall& f : w) {
      const ArbBall d = ArbBall::sub(f, l);
      lo_.push_back(lck_mag_lo(d));
      hi_.push_back(std::fmax(lck_mag_hi(d), at_value_));
    }
  }

  LimitCheck verdict() const {
    const std::size_t n = w_.size();
    if (n < 3) return LimitCheck::Undecided;
    if (contradicted(n - 3)) return LimitCheck::Contradicted;
    return confirmed() ? LimitCheck::Confirmed : LimitCheck::Undecided;
  }

 private:
  // The three samples from `first` on exclude L and have settled elsewhere
  // or run away from it. Within the margin of L no value is refused: a
  // Float in the value may round what the balls enclose exactly.
  bool contradicted(std::size_t first) const {
    bool runaway = true;
    for (std::size_t i = first; i < first + 3; ++i) {
      if (!(lo_[i] > margin_)) return false;
      if (i > first) runaway = runaway && lo_[i] >= kRunawayLog2 + hi_[i - 1];
    }
    return runaway || lck_settled(w_, first, lo_);
  }

  // The distance falls at each of the last two steps, the deepest ball is
  // the closest of all and lies within 10^-6 of L.
  bool confirmed() const {
    const std::size_t n = w_.size();
    const double last = hi_[n - 1];
    if (!(last <= confirmed_)) return false;
    for (std::size_t i = n - 2; i < n; ++i) {
      if (!(hi_[i] <= hi_[i - 1]) && hi_[i] > at_value_) return false;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (hi_[i] < last && last > at_value_) return false;
    }
    return true;
  }

  const std::vector<ArbBall>& w_;
  std::vector<double> lo_, hi_;
  double margin_ = 0, confirmed_ = 0, at_value_ = 0;
};

// What the samples of one side say of a claimed infinity of the given sign.
LimitCheck lck_judge_infinite(const std::vector<ArbBall>& w, int sign) {
  const std::size_t n = w.size();
  if (n < 3) return LimitCheck::Undecided;
  std::vector<double> lo, hi;
  for (const ArbBall& f : w) {
    lo.push_back(lck_mag_lo(f));
    hi.push_back(lck_mag_hi(f));
  }
  bool collapse = true, opposite = true, same = true, growing = true;
  for (std::size_t i = n - 3; i < n; ++i) {
    const int s = lck_sign(w[i]);
    opposite = opposite && s == -sign;
    same = same && s == sign;
    if (i == n - 3) continue;
    collapse = collapse && hi[i] + kRunawayLog2 <= lo[i - 1];
    growing = growing && lo[i] > hi[i - 1];
  }
  const bool settled = (opposite || same) && lck_settled(w, n - 3, lo);
  if (collapse || settled || (opposite && growing)) return LimitCheck::Contradicted;
  if (!same || !growing || !(lo[n - 1] >= kLargeLog2)) return LimitCheck::Undecided;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (hi[i] > lo[n - 1]) return LimitCheck::Undecided;
  }
  // The increases of |f| over the last two steps, while they are doubles.
  if (hi[n - 1] < 1000.0) {
    auto size_lo = [&](std::size_t i) { return std::exp2(lo[i]); };
    auto size_hi = [&](std::size_t i) { return std::exp2(hi[i]); };
    const double before = size_hi(n - 2) - size_lo(n - 3);
    const double after = size_lo(n - 1) - size_hi(n - 2);
    if (!(after >= kSustainedGrowth * before)) return LimitCheck::Undecided;
  }
  return LimitCheck::Confirmed;
}

// The verdict on the samples of one side.
LimitCheck lck_verdict(const std::vector<ArbBall>& w, const Claim& claim) {
  return claim.infinite != 0 ? lck_judge_infinite(w, claim.infinite)
                             : FiniteReading(w, *claim.value, claim.rounded).verdict();
}

// The verdict on the samples of one side, taken shallowest first up to the
// first point without a narrow enclosure. Once the points are deep (2^-64
// from a, 2^128 out at ±∞: past where the slowly turning forms have turned)
// a value they already confirm needs no deeper point.
LimitCheck lck_side(const LimitSampler& f, int s, bool at_infinity, const Claim& claim, bool& stopped) {
  std::vector<ArbBall> w;
  std::uint32_t bits = 0;
  const std::uint32_t deep = at_infinity ? 128 : 64;
  auto take = [&](const auto& depths) {
    for (std::uint32_t k : depths) {
      std::optional<ArbBall> b = f.at(s, k, bits, stopped);
      if (!b) return;
      w.push_back(std::move(*b));
      if (k >= deep && lck_verdict(w, claim) == LimitCheck::Confirmed) return;
    }
  };
  if (at_infinity) {
    take(kInfiniteDepths);
  } else {
    take(kFiniteDepths);
  }
  return lck_verdict(w, claim);
}

}  // namespace

LimitCheck check_limit_value(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprId value,
                             const ExprPool& pool) {
  if (!lck_only_pi(expr, var, pool)) return LimitCheck::Undecided;
  const int at_infinity = is_pos_infinity(point, pool) ? 1 : (is_neg_infinity(point, pool) ? -1 : 0);
  if (at_infinity == 0 && !lck_only_pi(point, std::nullopt, pool)) return LimitCheck::Undecided;
  const std::optional<Claim> claim = lck_claim(value, pool);
  if (!claim) return LimitCheck::Undecided;
  const LimitSampler f(expr, var, point, at_infinity, pool);
  std::vector<int> sides;
  if (at_infinity != 0) {
    sides = {1};
  } else {
    if (direction != LimitDirection::Minus) sides.push_back(1);
    if (direction != LimitDirection::Plus) sides.push_back(-1);
  }
  bool stopped = false;
  bool confirmed = true;
  for (int s : sides) {
    const LimitCheck v = lck_side(f, s, at_infinity != 0, *claim, stopped);
    if (stopped) return LimitCheck::Undecided;
    if (v == LimitCheck::Contradicted) return v;
    confirmed = confirmed && v == LimitCheck::Confirmed;
  }
  return confirmed ? LimitCheck::Confirmed : LimitCheck::Undecided;
}

}  // namespace veltrane
