// The interval evaluator.
//
// Every end is the correctly rounded MPFR result at the working precision in
// the outward direction (MPFR rounds each elementary function correctly in
// every direction), never a nearest value re-rounded, which could land on
// the wrong side of the true end. Sine and cosine use a mean-value form with
// slope bound 1 around the midpoint m: sin(m) is computed to nearest at
// p + 32 bits, and its rounding error (at most 2^−(p+32), since |sin| ≤ 1) is
// added to the radius before the outward ends are taken.
//
// Shared subexpressions are evaluated once per call: the memo keeps each
// node's interval together with the height of its evaluated subtree, so a
// node met again deeper down still fails the depth limit exactly when a
// fresh walk would. Every none propagates to the whole walk, so the memo
// needs to hold successes only.

#include "validated/interval_eval.hpp"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <string_view>

#include "budget/budget.hpp"

namespace veltrane {

namespace {

// Encloses the values of a one-variable expression over an interval, and from that its integral.
// interval_eval_expr sets up an IvWalk and starts iv_walk, which applies the depth limit, the memo
// and the cancellation poll before iv_walk_node combines the intervals of the children by node
// kind. The rules work on interval ends, lower ends rounded down and upper ends up, and iv_checked
// turns a NaN or reversed pair into none. A none means that no enclosure was found, not that the
// expression has no value. interval_integral_enclosure multiplies the enclosed range by the width
// of the integration interval.
constexpr unsigned kIntervalMaxDepth = 256;
constexpr std::uint32_t kIntervalGuardBits = 32;
constexpr unsigned kIntervalCancelPollNodes = 64;
// The largest absolute exponent powi accepts, 2^32 − 1. It fits an unsigned long of any permitted
// width, so the cast before mpfr_pow_ui loses nothing.
constexpr std::uint64_t kIntervalMaxExponent = 4294967295ULL;

using IntervalOpt = std::optional<Interval>;

BigFloat iv_inf(std::uint32_t prec, int sign) {
  BigFloat v(prec);
  mpfr_set_inf(v.inner_mut(), sign);
  return v;
}

// The final check of every rule: no NaN end and lo ≤ hi.
IntervalOpt iv_checked(BigFloat lo, BigFloat hi, std::uint32_t prec) {
  // NaN needs its own test because mpfr_greater_p is false when either side is NaN. Equal ends
  // pass, so single points are valid intervals, and so are infinite ends.
  if (lo.is_nan() || hi.is_nan() || mpfr_greater_p(lo.inner(), hi.inner()) != 0) return std::nullopt;
  return Interval{std::move(lo), std::move(hi), prec};
}

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

BigFloat iv_apply(MpfrUnary f, const BigFloat& x, mpfr_rnd_t rnd, std::uint32_t prec) {
  BigFloat out(prec);
  f(out.inner_mut(), x.inner(), rnd);
  return out;
}

// mpfr_cmp_d returns 0 for a NaN, which would satisfy both this test and iv_le, so each rules NaN
// out separately.
bool iv_ge(const BigFloat& a, double v) { return mpfr_cmp_d(a.inner(), v) >= 0 && !a.is_nan(); }
bool iv_le(const BigFloat& a, double v) { return mpfr_cmp_d(a.inner(), v) <= 0 && !a.is_nan(); }

// The mean-value form of sin or cos over [l, h].
IntervalOpt iv_sin_cos(const Interval& x, bool is_sin) {
  const std::uint32_t p = x.prec;
  // An infinite end leaves no finite midpoint to expand around, so the answer is none, not [−1,
  // 1].
  if (mpfr_number_p(x.lo.inner()) == 0 || mpfr_number_p(x.hi.inner()) == 0) return std::nullopt;
  const std::uint32_t g = ball_guard_prec(p, kIntervalGuardBits);
  BigFloat sum(g), m(p), d1(p), d2(p), v(g);
  mpfr_add(sum.inner_mut(), x.lo.inner(), x.hi.inner(), MPFR_RNDN);
  mpfr_div_2ui(sum.inner_mut(), sum.inner(), 1, MPFR_RNDN);
  mpfr_set(m.inner_mut(), sum.inner(), MPFR_RNDN);
  // The distances are taken from the rounded midpoint and rounded up, so r reaches both ends even
  // when m is not the exact centre. Over [0, 1], m = 0.5 and r = 0.5, so sin gives about [−0.021,
  // 0.979], which contains the true range [0, 0.842].
  mpfr_sub(d1.inner_mut(), m.inner(), x.lo.inner(), MPFR_RNDU);
  mpfr_sub(d2.inner_mut(), x.hi.inner(), m.inner(), MPFR_RNDU);
  BigFloat r = mpfr_greater_p(d1.inner(), d2.inner()) != 0 ? d1 : d2;
  // A half-width of 2 or more clips to [−1, 1] whatever the midpoint value:
  // not computed, since far out the argument reduction alone needs π to as
  // many bits as the midpoint's exponent.
  if (mpfr_cmp_ui(r.inner(), 2) >= 0) return iv_checked(BigFloat::from_f64(p, -1.0), BigFloat::from_f64(p, 1.0), p);
  if (is_sin) {
    mpfr_sin(v.inner_mut(), m.inner(), MPFR_RNDN);
  } else {
    mpfr_cos(v.inner_mut(), m.inner(), MPFR_RNDN);
  }
  // The rounding error of v.
  BigFloat guard(p);
  mpfr_set_ui_2exp(guard.inner_mut(), 1, -static_cast<long>(g), MPFR_RNDU);
  mpfr_add(r.inner_mut(), r.inner(), guard.inner(), MPFR_RNDU);
  BigFloat lo(p), hi(p);
  mpfr_sub(lo.inner_mut(), v.inner(), r.inner(), MPFR_RNDD);
  mpfr_add(hi.inner_mut(), v.inner(), r.inner(), MPFR_RNDU);
  // The sum can pass ±1 but sine and cosine cannot, so clipping tightens the enclosure without
  // losing a value.
  if (mpfr_cmp_si(lo.inner(), -1) < 0) mpfr_set_si(lo.inner_mut(), -1, MPFR_RNDN);
  if (mpfr_cmp_si(hi.inner(), 1) > 0) mpfr_set_si(hi.inner_mut(), 1, MPFR_RNDN);
  return iv_checked(std::move(lo), std::move(hi), p);
}

IntervalOpt iv_log(const Interval& x) {
  const std::uint32_t p = x.prec;
  if (!iv_ge(x.lo, 0.0)) return std::nullopt;
  // A lower end of 0 is allowed and maps to −∞. This lets the general power rule accept bases that
  // touch 0.
  BigFloat lo = mpfr_sgn(x.lo.inner()) > 0 ? iv_apply(mpfr_log, x.lo, MPFR_RNDD, p) : iv_inf(p, -1);
  BigFloat hi = mpfr_sgn(x.hi.inner()) > 0 ? iv_apply(mpfr_log, x.hi, MPFR_RNDU, p) : iv_inf(p, -1);
  return iv_checked(std::move(lo), std::move(hi), p);
}

IntervalOpt iv_exp(const Interval& x) {
  return iv_checked(iv_apply(mpfr_exp, x.lo, MPFR_RNDD, x.prec), iv_apply(mpfr_exp, x.hi, MPFR_RNDU, x.prec), x.prec);
}

IntervalOpt iv_cosh(const Interval& x) {
  const std::uint32_t p = x.prec;
  if (iv_ge(x.lo, 0.0))
    return iv_checked(iv_apply(mpfr_cosh, x.lo, MPFR_RNDD, p), iv_apply(mpfr_cosh, x.hi, MPFR_RNDU, p), p);
  if (iv_le(x.hi, 0.0))
    return iv_checked(iv_apply(mpfr_cosh, x.hi, MPFR_RNDD, p), iv_apply(mpfr_cosh, x.lo, MPFR_RNDU, p), p);
  // With 0 inside the interval the minimum is cosh(0) = 1 and the maximum lies at the end farther
  // from 0. Both candidates are rounded up because either may become the upper end.
  BigFloat a = iv_apply(mpfr_cosh, x.lo, MPFR_RNDU, p), b = iv_apply(mpfr_cosh, x.hi, MPFR_RNDU, p);
  BigFloat one = BigFloat::from_f64(p, 1.0);
  return iv_checked(std::move(one), mpfr_greater_p(a.inner(), b.inner()) != 0 ? std::move(a) : std::move(b), p);
}

IntervalOpt iv_abs(const Interval& x) {
  const std::uint32_t p = x.prec;
  if (iv_ge(x.lo, 0.0)) return x;
  BigFloat nlo(p), nhi(p);
  mpfr_neg(nlo.inner_mut(), x.lo.inner(), MPFR_RNDN);
  mpfr_neg(nhi.inner_mut(), x.hi.inner(), MPFR_RNDN);
  if (iv_le(x.hi, 0.0)) return iv_checked(std::move(nhi), std::move(nlo), p);
  // Zero lies inside here, so the lower end is 0 and the upper end is the larger magnitude: [−3,
  // 2] gives [0, 3].
  BigFloat top = mpfr_greater_p(nlo.inner(), x.hi.inner()) != 0 ? std::move(nlo) : x.hi;
  return iv_checked(BigFloat(p), std::move(top), p);
}

// Special marks the functions that iv_function handles by name before it searches the table. The
// search treats any shape other than Decreasing as increasing, so a new function that is not
// monotone needs its own branch ahead of the loop.
enum class IvShape : std::uint8_t { Increasing, Decreasing, Special };

struct IvRule {
  std::string_view name;
  MpfrUnary f;
  IvShape shape;
  double min_lo;  // the domain: min_lo ≤ l and h ≤ max_hi
  double max_hi;
};

constexpr double kIvInf = __builtin_inf();

const std::array<IvRule, 15>& iv_rules() {
  static const std::array<IvRule, 15> rules{{
      {"exp", mpfr_exp, IvShape::Special, -kIvInf, kIvInf},
      {"log", mpfr_log, IvShape::Special, -kIvInf, kIvInf},
      {"ln", mpfr_log, IvShape::Special, -kIvInf, kIvInf},
      {"sqrt", mpfr_sqrt, IvShape::Increasing, 0.0, kIvInf},
      {"erf", mpfr_erf, IvShape::Increasing, -kIvInf, kIvInf},
      {"erfc", mpfr_erfc, IvShape::Decreasing, -kIvInf, kIvInf},
      {"atan", mpfr_atan, IvShape::Increasing, -kIvInf, kIvInf},
      {"sinh", mpfr_sinh, IvShape::Increasing, -kIvInf, kIvInf},
      {"tanh", mpfr_tanh, IvShape::Increasing, -kIvInf, kIvInf},
      {"asinh", mpfr_asinh, IvShape::Increasing, -kIvInf, kIvInf},
      {"asin", mpfr_asin, IvShape::Increasing, -1.0, 1.0},
      {"acos", mpfr_acos, IvShape::Decreasing, -1.0, 1.0},
      {"atanh", mpfr_atanh, IvShape::Increasing, -1.0, 1.0},
      {"acosh", mpfr_acosh, IvShape::Increasing, 1.0, kIvInf},
      {"cosh", mpfr_cosh, IvShape::Special, -kIvInf, kIvInf},
  }};
  return rules;
}

IntervalOpt iv_function(std::string_view name, const Interval& x) {
  if (name == "sin" || name == "cos") return iv_sin_cos(x, name == "sin");
  if (name == "abs") return iv_abs(x);
  if (name == "exp") return iv_exp(x);
  if (name == "log" || name == "ln") return iv_log(x);
  if (name == "cosh") return iv_cosh(x);
  for (const IvRule& r : iv_rules()) {
    if (r.name != name) continue;
    // The whole argument interval must lie in the domain; it is not cut down to fit. For example,
    // sqrt over [−1, 4] gives none. The limits themselves are allowed, so atanh may return an
    // infinite end at ±1.
    if (!iv_ge(x.lo, r.min_lo) || !iv_le(x.hi, r.max_hi)) return std::nullopt;
    if (r.shape == IvShape::Decreasing) {
      // A decreasing function takes its lower end from the upper argument: acos over [0, 1] runs
      // from acos(1) = 0 to acos(0), about 1.571.
      return iv_checked(iv_apply(r.f, x.hi, MPFR_RNDD, x.prec), iv_apply(r.f, x.lo, MPFR_RNDU, x.prec), x.prec);
    }
    return iv_checked(iv_apply(r.f, x.lo, MPFR_RNDD, x.prec), iv_apply(r.f, x.hi, MPFR_RNDU, x.prec), x.prec);
  }
  return std::nullopt;
}

struct IvMemoEntry {
  Interval value;
  unsigned height;  // the longest evaluated path below the node
};

// The state of one evaluation. Memo entries hold only for this var, range and precision, so the
// memo must not be carried over to another range. visits counts the nodes that were not answered
// from the memo.
struct IvWalk {
  const ExprPool& pool;
  ExprId var;
  const Interval& range;
  std::uint32_t prec;
  absl::flat_hash_map<ExprId, IvMemoEntry> memo;
  unsigned visits = 0;
  bool stopped = false;
};

// The node's interval and the height of its evaluated subtree.
std::optional<IvMemoEntry> iv_walk(IvWalk& w, ExprId e, unsigned depth);

std::optional<IvMemoEntry> iv_walk_node(IvWalk& w, ExprId e, unsigned depth) {
  const std::uint32_t p = w.prec;
  // The variable takes the caller's interval unchanged. Any other symbol falls through to the
  // default case and makes the whole evaluation none.
  if (e == w.var) return IvMemoEntry{w.range, 0};
  const ExprNode& n = w.pool.get(e);
  // Converts one literal twice, rounding down and then up. An Integer 2 becomes [2, 2], while 1/3
  // becomes the two neighbouring floats around it; a NaN Float is refused by iv_checked.
  auto leaf = [&](auto set) -> std::optional<IvMemoEntry> {
    BigFloat lo(p), hi(p);
    set(lo.inner_mut(), MPFR_RNDD);
    set(hi.inner_mut(), MPFR_RNDU);
    IntervalOpt r = iv_checked(std::move(lo), std::move(hi), p);
    if (!r) return std::nullopt;
    return IvMemoEntry{std::move(*r), 0};
  };
  switch (kind_of(n)) {
    case NodeKind::Integer: {
      const auto& v = std::get<node::Integer>(n).value;
      return leaf([&](mpfr_ptr t, mpfr_rnd_t rnd) { mpfr_set_z(t, v.get_mpz_t(), rnd); });
    }
    case NodeKind::Rational: {
      const auto& v = std::get<node::Rational>(n).value;
      return leaf([&](mpfr_ptr t, mpfr_rnd_t rnd) { mpfr_set_q(t, v.get_mpq_t(), rnd); });
    }
    case NodeKind::Float: {
      const auto& v = std::get<node::Float>(n).value;
      return leaf([&](mpfr_ptr t, mpfr_rnd_t rnd) { mpfr_set(t, v.inner(), rnd); });
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool is_add = kind_of(n) == NodeKind::Add;
      const auto& args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
      Interval acc = Interval::point(is_add ? 0.0 : 1.0, p);
      unsigned height = 0;
      for (ExprId a : args) {
        std::optional<IvMemoEntry> x = iv_walk(w, a, depth + 1);
        if (!x) return std::nullopt;
        height = std::max(height, x->height + 1);
        if (is_add) {
          BigFloat lo(acc.prec), hi(acc.prec);
          mpfr_add(lo.inner_mut(), acc.lo.inner(), x->value.lo.inner(), MPFR_RNDD);
          mpfr_add(hi.inner_mut(), acc.hi.inner(), x->value.hi.inner(), MPFR_RNDU);
          // Adding −∞ and +∞ at the same end gives NaN, which this check turns into none.
          IntervalOpt s = iv_checked(std::move(lo), std::move(hi), acc.prec);
          if (!s) return std::nullopt;
          acc = std::move(*s);
        } else {
          // The accumulator goes first because mul takes its precision from the first operand,
          // which keeps the running product at p bits.
          IntervalOpt m = Interval::mul(acc, x->value);
          if (!m) return std::nullopt;
          acc = std::move(*m);
        }
      }
      return IvMemoEntry{std::move(acc), height};
    }
    case NodeKind::Pow: {
      const auto& pw = std::get<node::Pow>(n);
      std::optional<IvMemoEntry> base = iv_walk(w, pw.base, depth + 1);
      if (!base) return std::nullopt;
      if (const auto* k = std::get_if<node::Integer>(&w.pool.get(pw.exp))) {
        const mpz_srcptr z = k->value.get_mpz_t();
        // The size is tested on the big integer because mpz_get_si keeps only the low part of a
        // value that does not fit: with a 64-bit long, 2^64 + 2 would be read as 2.
        if (mpz_cmpabs_ui(z, kIntervalMaxExponent) > 0) return std::nullopt;
        IntervalOpt r = Interval::powi(base->value, mpz_get_si(z));
        if (!r) return std::nullopt;
        return IvMemoEntry{std::move(*r), base->height + 1};
      }
      std::optional<IvMemoEntry> expo = iv_walk(w, pw.exp, depth + 1);
      if (!expo) return std::nullopt;
      // Any exponent that is not an Integer node goes through exp(exponent·log(base)), so a base
      // interval reaching below 0 gives none. For x^(1/2) over [0, 4] the log is [−∞, 1.386…],
      // half of it is [−∞, 0.693…], and exp returns [0, 2] up to outward rounding.
      IntervalOpt l = iv_log(base->value);
      if (!l) return std::nullopt;
      IntervalOpt prod = Interval::mul(*l, expo->value);
      if (!prod) return std::nullopt;
      IntervalOpt r = iv_exp(*prod);
      if (!r) return std::nullopt;
      return IvMemoEntry{std::move(*r), std::max(base->height, expo->height) + 1};
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return std::nullopt;
      std::optional<IvMemoEntry> a = iv_walk(w, f.args[0], depth + 1);
      if (!a) return std::nullopt;
      IntervalOpt r = iv_function(f.name, a->value);
      if (!r) return std::nullopt;
      return IvMemoEntry{std::move(*r), a->height + 1};
    }
    default: return std::nullopt;
  }
}

std::optional<IvMemoEntry> iv_walk(IvWalk& w, ExprId e, unsigned depth) {
  if (depth > kIntervalMaxDepth || w.stopped) return std::nullopt;
  if (auto it = w.memo.find(e); it != w.memo.end()) {
    // depth plus height is the deepest level a fresh walk would reach. A node of height 10 first
    // met at depth 5 is refused when met again at depth 250, since 260 exceeds 256.
    if (depth + it->second.height > kIntervalMaxDepth) return std::nullopt;
    return it->second;
  }
  // Memo hits return before this point, so the poll runs once per 64 nodes actually evaluated.
  // stopped then makes any later iv_walk call on this state return none at once.
  if (++w.visits % kIntervalCancelPollNodes == 0 && is_cancelled()) {
    w.stopped = true;
    return std::nullopt;
  }
  std::optional<IvMemoEntry> r = iv_walk_node(w, e, depth);
  // The entry is added after the children are done, and no iterator is kept across the recursion,
  // because an insertion may rehash the map and move its entries.
  if (r) w.memo.emplace(e, *r);
  return r;
}

}  // namespace

Interval Interval::point(double v, std::uint32_t prec) {
  // Both ends get the same conversion with no outward rounding, so the result encloses v only if v
  // is exact at prec bits, as the 0 and 1 used in this evaluator are.
  return Interval{BigFloat::from_f64(prec, v), BigFloat::from_f64(prec, v), prec};
}

std::optional<BigFloat> mul_endpoint(const BigFloat& x, const BigFloat& y, mpfr_rnd_t rnd, std::uint32_t prec) {
  BigFloat out(prec);
  // An infinite end stands for an unbounded range of finite values, and 0 times any of those is 0,
  // whereas MPFR would return NaN. This makes [0, 1]·[1, ∞] come out as [0, ∞].
  if ((mpfr_zero_p(x.inner()) != 0 && mpfr_inf_p(y.inner()) != 0) ||
      (mpfr_inf_p(x.inner()) != 0 && mpfr_zero_p(y.inner()) != 0)) {
    return out;  // +0
  }
  mpfr_mul(out.inner_mut(), x.inner(), y.inner(), rnd);
  if (out.is_nan()) return std::nullopt;
  return out;
}

std::optional<Interval> Interval::mul(const Interval& x, const Interval& y) {
  const std::uint32_t p = x.prec;
  std::optional<BigFloat> lo, hi;
  // The extremes of a product lie at pairs of ends, so all four are tried, each rounded both ways.
  // For [−1, 2]·[3, 4] the products are −3, −4, 6 and 8, giving [−4, 8].
  for (const BigFloat* a : {&x.lo, &x.hi}) {
    for (const BigFloat* b : {&y.lo, &y.hi}) {
      std::optional<BigFloat> d = mul_endpoint(*a, *b, MPFR_RNDD, p);
      std::optional<BigFloat> u = mul_endpoint(*a, *b, MPFR_RNDU, p);
      if (!d || !u) return std::nullopt;
      if (!lo || mpfr_less_p(d->inner(), lo->inner()) != 0) lo = std::move(d);
      if (!hi || mpfr_greater_p(u->inner(), hi->inner()) != 0) hi = std::move(u);
    }
  }
  return iv_checked(std::move(*lo), std::move(*hi), p);
}

std::optional<Interval> Interval::recip(const Interval& x) {
  const std::uint32_t p = x.prec;
  const int sl = mpfr_sgn(x.lo.inner()), sh = mpfr_sgn(x.hi.inner());
  auto inv = [&](const BigFloat& v, mpfr_rnd_t rnd) {
    BigFloat out(p);
    mpfr_ui_div(out.inner_mut(), 1, v.inner(), rnd);
    return out;
  };
  if (sl == 0 && sh == 0) return std::nullopt;
  // With 0 strictly inside, the reciprocals run to both infinities, so the enclosure is the whole
  // line.
  if (sl < 0 && sh > 0) return iv_checked(iv_inf(p, -1), iv_inf(p, 1), p);
  // The infinite end is written directly because dividing by a stored −0 would give −∞. For
  // example, [0, 2] becomes [1/2, ∞].
  if (sl == 0) return iv_checked(inv(x.hi, MPFR_RNDD), iv_inf(p, 1), p);
  if (sh == 0) return iv_checked(iv_inf(p, -1), inv(x.lo, MPFR_RNDU), p);
  return iv_checked(inv(x.hi, MPFR_RNDD), inv(x.lo, MPFR_RNDU), p);
}

std::optional<Interval> Interval::powi(const Interval& x, std::int64_t n) {
  const std::uint32_t p = x.prec;
  if (n == 0) return Interval::point(1.0, p);
  if (n < 0) {
    // Negating INT64_MIN would overflow, so it is refused before the recursive call.
    if (n == INT64_MIN) return std::nullopt;
    std::optional<Interval> q = powi(x, -n);
    if (!q) return std::nullopt;
    // Taking the power first keeps even negative exponents tight: x^(−2) over [−1, 2] squares to
    // [0, 4] and inverts to [1/4, ∞], while inverting first would already have produced the whole
    // line.
    return recip(*q);
  }
  if (static_cast<std::uint64_t>(n) > kIntervalMaxExponent) return std::nullopt;
  const auto un = static_cast<unsigned long>(n);
  auto pw = [&](const BigFloat& v, mpfr_rnd_t rnd) {
    BigFloat out(p);
    mpfr_pow_ui(out.inner_mut(), v.inner(), un, rnd);
    return out;
  };
  // Odd powers increase everywhere and even powers increase from 0 upwards, so the ends keep their
  // order. An even power of an interval at or below 0 swaps them in the next case.
  if ((un & 1U) == 1U || iv_ge(x.lo, 0.0)) return iv_checked(pw(x.lo, MPFR_RNDD), pw(x.hi, MPFR_RNDU), p);
  if (iv_le(x.hi, 0.0)) return iv_checked(pw(x.hi, MPFR_RNDD), pw(x.lo, MPFR_RNDU), p);
  BigFloat a = pw(x.lo, MPFR_RNDU), b = pw(x.hi, MPFR_RNDU);
  // An even power over an interval around 0 starts at 0 and ends at the larger of the two end
  // powers. [−3, 2] squared gives [0, 9], where multiplying the interval by itself would give [−6,
  // 9].
  return iv_checked(BigFloat(p), mpfr_greater_p(a.inner(), b.inner()) != 0 ? std::move(a) : std::move(b), p);
}

// depth is the level at which the walk starts, so levels a caller has already used count against
// the limit.
std::optional<Interval> interval_eval_expr(ExprId expr, const ExprPool& pool, ExprId var, const Interval& var_range,
                                           std::uint32_t prec, unsigned depth) {
  IvWalk w{pool, var, var_range, prec, {}, 0, false};
  std::optional<IvMemoEntry> r = iv_walk(w, expr, depth);
  if (!r) return std::nullopt;
  return std::move(r->value);
}

std::optional<ArbBall> interval_integral_enclosure(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& a,
                                                   const BigFloat& b, std::uint32_t prec) {
  BigFloat xl(prec), xh(prec);
  // The ends are rounded outward so that the evaluated interval contains all of [a, b]. If they
  // are still reversed after that, iv_checked gives none.
  mpfr_set(xl.inner_mut(), a.inner(), MPFR_RNDD);
  mpfr_set(xh.inner_mut(), b.inner(), MPFR_RNDU);
  IntervalOpt x = iv_checked(std::move(xl), std::move(xh), prec);
  if (!x) return std::nullopt;
  IntervalOpt f = interval_eval_expr(expr, pool, var, *x, prec, 0);
  // An infinite bound cannot give a finite enclosure of the integral, so 1/x from 0 to 1 ends
  // here.
  if (!f || mpfr_number_p(f->lo.inner()) == 0 || mpfr_number_p(f->hi.inner()) == 0) return std::nullopt;
  ArbBall range = ArbBall::from_endpoints_at_prec(f->lo.inner(), f->hi.inner(), prec);
  if (range.is_non_finite()) return std::nullopt;
  // The width b − a, rounded each way at prec bits.
  BigFloat wl(prec), wh(prec);
  // The width comes from the original a and b, not from the widened ends, so it encloses the true
  // length of the integration interval.
  mpfr_sub(wl.inner_mut(), b.inner(), a.inner(), MPFR_RNDD);
  mpfr_sub(wh.inner_mut(), b.inner(), a.inner(), MPFR_RNDU);
  ArbBall width = ArbBall::from_endpoints_at_prec(wl.inner(), wh.inner(), prec);
  // The integral is the width times a mean value that lies within the range. For x from 1 to 3 the
  // width 2 times [1, 3] gives [2, 6], which contains the exact value 4.
  ArbBall r = ArbBall::mul(width, range);
  if (r.is_non_finite()) return std::nullopt;
  return r;
}

}  // namespace veltrane
