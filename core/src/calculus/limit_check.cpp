// The check every outermost limit value passes before it is returned: the
// expression is enclosed with ball arithmetic at points that approach the
// limit point (a ± 2^-k for k = 16, 32, 64 on each side asked for, ±2^k
// for k = 8, 16, 32 at ±∞), each point at rising precision until its ball
// is narrow. The three balls are read together:
//
//   a finite value L is contradicted when every ball excludes L and the
//   values have settled elsewhere (each step moves them by less than 2^-10
//   of their distance from L) or run away from L (the distance grows
//   sixteenfold at each step);
//   a claimed ±∞ is contradicted when the values collapse (|f| falls
//   sixteenfold at each step), or are all of the other sign and either have
//   settled or grow in size.
//
// Anything else leaves the value as it is: slowly converging, oscillating or
// unenclosable expressions are undecided, never refused. The balls bound
// the values rigorously, so a contradiction is never an artefact of
// rounding; what the check assumes is only that the deepest points already
// show how the function behaves at the limit. It runs only on expressions
// whose one symbol besides the variable is pi, polls the budget between
// evaluations and gives up (undecided) when it runs out. A value is
// confirmed when the last two balls lie within 10^-6 of it, or, for ±∞,
// when the three have its sign and grow past 8 in size.

#include <array>
#include <cmath>
#include <optional>
#include <set>

#include "calculus/limit_internal.hpp"
#include "calculus/series.hpp"
#include "eval/eval_ball.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

namespace {

// Rigorous bounds of f at one point, as doubles rounded outwards.
struct Enclosure {
  double lo;
  double hi;
  double magnitude_lo() const { return lo > 0 ? lo : (hi < 0 ? -hi : 0.0); }
  double magnitude_hi() const { return std::fmax(std::fabs(lo), std::fabs(hi)); }
};

// The precision of a point is the first of 128, 256, 512, 1024 bits that
// holds its abscissa and what the point before it needed, and rises through
// them while the ball is wide, at once to the step that the radius says
// covers the bits lost to cancellation (a numerator that cancels to order n
// at 2^-k loses about n·k bits). Fixed steps let MPFR reuse its constants.
constexpr std::uint32_t kMinCheckBits = 128;
constexpr std::uint32_t kMaxCheckBits = 1024;
// A ball is narrow enough when its radius is at most this share of its
// magnitude (plus one).
constexpr double kNarrow = 0x1p-30;
// Settled: a step moves the values by at most this share of their distance
// from the value (or of their size, for a claimed infinity).
constexpr double kSettled = 0x1p-10;
// Running away, collapsing: the distance grows, the size falls, this many
// times at each step.
constexpr double kRunaway = 16.0;
// Confirmed: the deepest ball lies within this share of 1 + |L| of L.
constexpr double kConfirmed = 1e-6;
// Refused only beyond this share of 1 + |L| from L.
constexpr double kFloatMargin = 1e-9;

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
  std::optional<Enclosure> at(int s, std::uint32_t k, std::uint32_t& bits, bool& stopped) const {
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
        const Enclosure e{b->lo_f64(), b->hi_f64()};
        if (!std::isfinite(e.lo) || !std::isfinite(e.hi)) return std::nullopt;
        const double excess = b->rad_f64() / (kNarrow * (1.0 + std::fabs(b->mid_f64())));
        if (excess <= 1.0) {
          bits = p;
          return e;
        }
        // The bits lost to cancellation show in the radius: ask at once for
        // a precision that covers them.
        wanted = std::fmax(wanted, p + std::log2(excess) + 8.0);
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
    const int e = static_cast<int>(k);
    if (at_infinity_ != 0) return ArbBall::from_f64(std::ldexp(static_cast<double>(at_infinity_), e), ctx.precision);
    std::optional<ArbBall> a = eval_ball(ctx, point_, pool_);
    if (!a || a->is_non_finite()) return std::nullopt;
    return ArbBall::add(*a, ArbBall::from_f64(std::ldexp(static_cast<double>(s), -e), ctx.precision));
  }

  ExprId expr_;
  ExprId var_;
  ExprId point_;
  int at_infinity_;
  const ExprPool& pool_;
  std::optional<ExprId> pi_;
};

// The claimed value: ±∞ (sign), or the bounds of a finite constant.
struct Claim {
  int infinite = 0;
  Enclosure value{0, 0};
};

std::optional<Claim> lck_claim(ExprId w, const ExprPool& pool) {
  if (is_pos_infinity(w, pool)) return Claim{1, {0, 0}};
  if (is_neg_infinity(w, pool)) return Claim{-1, {0, 0}};
  if (!lck_only_pi(w, std::nullopt, pool)) return std::nullopt;
  constexpr std::uint32_t kBits = kMinCheckBits;
  BallBindings ctx(kBits);
  std::set<ExprId> symbols;
  collect_symbols(pool, w, symbols);
  for (ExprId s : symbols) insert_ball_binding(ctx, s, ArbBall::pi(kBits));
  std::optional<ArbBall> b = eval_ball(ctx, w, pool);
  if (!b || b->is_non_finite()) return std::nullopt;
  const Claim c{0, {b->lo_f64(), b->hi_f64()}};
  if (!std::isfinite(c.value.lo) || !std::isfinite(c.value.hi)) return std::nullopt;
  return c;
}

// The distance between the enclosure and the claimed finite value: a lower
// and an upper bound.
double lck_gap_lo(const Enclosure& f, const Enclosure& l) {
  return std::fmax(0.0, std::fmax(f.lo - l.hi, l.lo - f.hi));
}
double lck_gap_hi(const Enclosure& f, const Enclosure& l) { return std::fmax(f.hi - l.lo, l.hi - f.lo); }
// How far f can have moved between two points.
double lck_motion(const Enclosure& a, const Enclosure& b) { return std::fmax(b.hi - a.lo, a.hi - b.lo); }

// Contradicted or undecided, from the three enclosures in order of depth.
LimitCheck lck_judge_finite(const Enclosure (&w)[3], const Enclosure& l) {
  // Within this much of L no value is refused: a Float in the value may
  // round what the balls enclose exactly.
  const double margin = kFloatMargin * (1.0 + std::fmax(std::fabs(l.lo), std::fabs(l.hi)));
  bool settled = true, runaway = true;
  for (int i = 0; i < 3; ++i) {
    if (!(lck_gap_lo(w[i], l) > margin)) return LimitCheck::Undecided;
    if (i == 0) continue;
    settled = settled && lck_motion(w[i - 1], w[i]) <= kSettled * lck_gap_lo(w[i], l);
    runaway = runaway && lck_gap_lo(w[i], l) >= kRunaway * lck_gap_hi(w[i - 1], l);
  }
  return settled || runaway ? LimitCheck::Contradicted : LimitCheck::Undecided;
}

LimitCheck lck_judge_infinite(const Enclosure (&w)[3], int sign) {
  bool collapse = true, opposite = true, settled = true, growing = true;
  for (int i = 0; i < 3; ++i) {
    opposite = opposite && (sign > 0 ? w[i].hi < 0 : w[i].lo > 0);
    if (i == 0) continue;
    collapse = collapse && w[i].magnitude_hi() * kRunaway <= w[i - 1].magnitude_lo();
    settled = settled && lck_motion(w[i - 1], w[i]) <= kSettled * w[i].magnitude_lo();
    growing = growing && w[i].magnitude_lo() >= w[i - 1].magnitude_hi();
  }
  return collapse || (opposite && (settled || growing)) ? LimitCheck::Contradicted : LimitCheck::Undecided;
}

// The verdict of one side. The deepest point comes first: when it agrees
// with the value (a ball within 10^-6 of L, or of the claimed sign and at
// least 8 in size) the value is confirmed and nothing more is evaluated;
// when it does not yet decide, the two shallower points complete the three.
// Undecided unless every point needed has a narrow enclosure.
LimitCheck lck_side(const LimitSampler& f, int s, const std::array<std::uint32_t, 3>& depths, const Claim& claim,
                    bool& stopped) {
  Enclosure w[3];
  std::uint32_t bits = 0;
  std::optional<Enclosure> deepest = f.at(s, depths[2], bits, stopped);
  if (!deepest) return LimitCheck::Undecided;
  w[2] = *deepest;
  const Enclosure& l = claim.value;
  if (claim.infinite != 0) {
    if ((claim.infinite > 0 ? w[2].lo : -w[2].hi) >= 8.0) return LimitCheck::Confirmed;
  } else {
    const double size = 1.0 + std::fmax(std::fabs(l.lo), std::fabs(l.hi));
    if (lck_gap_hi(w[2], l) <= kConfirmed * size) return LimitCheck::Confirmed;
    if (!(lck_gap_lo(w[2], l) > kFloatMargin * size)) return LimitCheck::Undecided;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    std::optional<Enclosure> e = f.at(s, depths[i], bits, stopped);
    if (!e) return LimitCheck::Undecided;
    w[i] = *e;
  }
  return claim.infinite != 0 ? lck_judge_infinite(w, claim.infinite) : lck_judge_finite(w, l);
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
  static constexpr std::array<std::uint32_t, 3> kFiniteDepths{16, 32, 64};
  static constexpr std::array<std::uint32_t, 3> kInfiniteDepths{8, 16, 32};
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
    const LimitCheck v = lck_side(f, s, at_infinity != 0 ? kInfiniteDepths : kFiniteDepths, *claim, stopped);
    if (stopped) return LimitCheck::Undecided;
    if (v == LimitCheck::Contradicted) return v;
    confirmed = confirmed && v == LimitCheck::Confirmed;
  }
  return confirmed ? LimitCheck::Confirmed : LimitCheck::Undecided;
}

}  // namespace veltrane
