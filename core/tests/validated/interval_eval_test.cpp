// The interval evaluator: the rules' ends, the domain conditions, the
// arithmetic's special cases, the depth limit, shared subexpressions and
// the integral enclosure.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>

#include "validated/interval_eval.hpp"

namespace veltrane {
namespace interval_eval_test {

// Each test builds an expression in one symbol, evaluates it over a given range of that symbol and
// checks either the two ends of the result or whether a result comes back at all. Expressions,
// symbol and evaluation share the fixture's pool, so an expression has to be built in the pool of
// the fixture that evaluates it. An empty optional means the evaluator refused. Ends are compared
// as doubles with a small tolerance, or through MPFR on the full value where rounding to double
// would hide an error or overflow.
constexpr std::uint32_t kP = 128;
constexpr double kIntervalInf = std::numeric_limits<double>::infinity();

Interval iv(double lo, double hi, std::uint32_t p = kP) {
  return Interval{BigFloat::from_f64(p, lo), BigFloat::from_f64(p, hi), p};
}

// Infinite ends need plain equality: ∞ − ∞ is NaN, and the tolerance itself would be infinite.
// Finite ends may differ by a mix of absolute and relative error, so for 9 the allowance is 1e-14.
// A NaN in got fails both branches.
bool iv_close(double got, double want) {
  return std::isinf(want) ? got == want : std::fabs(got - want) <= 1e-15 * (1 + std::fabs(want));
}

struct IvFixture {
  ExprPool pool;
  // Must stay below pool, since members are initialised in declaration order and this initialiser
  // calls into pool.
  ExprId x = pool.symbol("x", Domain::Real);
  std::optional<Interval> eval(ExprId e, const Interval& r) { return interval_eval_expr(e, pool, x, r, r.prec, 0); }
};

TEST(IntervalEvaluator, ExactEndsOfPowersAbsAndReciprocals) {
  IvFixture f;
  ExprPool& p = f.pool;
  const ExprId x = f.x;
  struct Case {
    ExprId e;
    double lo, hi, want_lo, want_hi;
  };
  // The turning points matter as much as the ends: x² on [−2, 3] has end values 4 and 9, but its
  // least value 0 lies inside, while on [−3, −2] the ends swap to give [4, 9]. A reciprocal
  // touching 0 from one side keeps a finite end, 1/2 on [0, 2]; with 0 strictly inside, both ends
  // become infinite.
  const Case cases[] = {
      {x, -kIntervalInf, 3, -kIntervalInf, 3},
      {p.pow(x, p.integer(0)), -1, 1, 1, 1},
      {p.pow(x, p.integer(2)), -2, 3, 0, 9},
      {p.pow(x, p.integer(2)), -3, -2, 4, 9},
      {p.pow(x, p.integer(3)), -2, 3, -8, 27},
      {p.pow(x, p.integer(-1)), 0, 2, 0.5, kIntervalInf},
      {p.pow(x, p.integer(-1)), -1, 2, -kIntervalInf, kIntervalInf},
      {p.func("abs", {x}), -3, 2, 0, 3},
      {p.func("abs", {x}), -3, -2, 2, 3},
      {p.func("abs", {x}), 1, 2, 1, 2},
      {p.func("log", {x}), 0, 1, -kIntervalInf, 0},
      {p.func("log", {x}), 0, 0, -kIntervalInf, -kIntervalInf},
      {p.func("sin", {x}), 0, 10, -1, 1},
      {p.func("cosh", {x}), -1, 2, 1, std::cosh(2.0)},
      {p.mul({x, p.func("exp", {x})}), 0, 1, 0, std::exp(1.0)},
  };
  for (const Case& c : cases) {
    auto r = f.eval(c.e, iv(c.lo, c.hi));
    ASSERT_TRUE(r) << c.lo << " " << c.hi;
    EXPECT_TRUE(iv_close(r->lo.to_f64(), c.want_lo)) << c.lo << " " << c.hi << ": " << r->lo.to_f64();
    EXPECT_TRUE(iv_close(r->hi.to_f64(), c.want_hi)) << c.lo << " " << c.hi << ": " << r->hi.to_f64();
    // Selects x⁰ on [−1, 1] and cosh on [−1, 2], whose lower end must be exactly 1; iv_close alone
    // would accept an error of up to 2e-15.
    if (c.want_lo == 1 && c.lo < 0 && c.hi > 0) {
      EXPECT_EQ(mpfr_cmp_ui(r->lo.inner(), 1), 0);
    }
  }
  // [0, 1]·[1, +∞]: 0·∞ counts as 0.
  auto m = Interval::mul(iv(0, 1), iv(1, kIntervalInf));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lo.to_f64(), 0.0);
  EXPECT_EQ(m->hi.to_f64(), kIntervalInf);
}

// An interval of width 4 or more gives [−1, 1] for sin and cos without the
// midpoint value: around 2^(2^28) that value alone would need π to 2^28 bits.
TEST(IntervalEvaluator, SineAndCosineOfWideFarIntervals) {
  IvFixture f;
  BigFloat lo(kP), hi(kP);
  mpfr_set_ui_2exp(lo.inner_mut(), 1, 1L << 28, MPFR_RNDN);
  // This is 1.5·2^(2^28), so the width is 2^(2^28 − 1), far above 4. Both ends are exact at 128
  // bits but far outside the range of a double, hence the direct MPFR calls.
  mpfr_set_ui_2exp(hi.inner_mut(), 3, (1L << 28) - 1, MPFR_RNDN);
  const Interval far{lo, hi, kP};
  for (const char* name : {"sin", "cos"}) {
    auto r = f.eval(f.pool.func(name, {f.x}), far);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(mpfr_cmp_si(r->lo.inner(), -1), 0) << name;
    EXPECT_EQ(mpfr_cmp_si(r->hi.inner(), 1), 0) << name;
  }
}

TEST(IntervalEvaluator, DomainConditionsAndRefusals) {
  IvFixture f;
  ExprPool& p = f.pool;
  const ExprId x = f.x, y = p.symbol("y", Domain::Real);
  struct Case {
    ExprId e;
    double lo, hi;
    bool ok;
  };
  // Here ok says only whether a result comes back. A closed domain end is accepted and the
  // slightest step past it refused, as with asin at 1 and 1.0000001. In x + y the symbol y has no
  // range, and the last exponent is 2^32, one more than 32 unsigned bits hold.
  const Case cases[] = {
      {p.pow(x, p.integer(-1)), 0, 0, false},
      {p.func("log", {x}), -1, 1, false},
      {p.pow(x, p.rational_i64(1, 2)), -1, 1, false},
      {p.func("sqrt", {x}), -1e-30, 1, false},
      {p.func("asin", {x}), -1, 1, true},
      {p.func("acos", {x}), -1, 1, true},
      {p.func("atanh", {x}), -1, 1, true},
      {p.func("asin", {x}), -1, 1.0000001, false},
      {p.func("atanh", {x}), -1, 1.0000001, false},
      {p.func("acosh", {x}), 1, 2, true},
      {p.func("acosh", {x}), 0.999, 2, false},
      {p.func("sin", {x}), -kIntervalInf, 0, false},
      {p.func("tan", {x}), 0, 1, false},
      {p.func("gamma", {x}), 1, 2, false},
      {p.func("f", {x, x}), 0, 1, false},
      {p.add({x, y}), 0, 1, false},
      // [−∞, −∞] + [+∞, +∞]: the upper ends meet as NaN.
      {p.add({p.func("log", {x}), p.func("abs", {p.func("log", {x})})}), 0, 0, false},
      {p.add({x, p.integer(1)}), -kIntervalInf, 0, true},
      {p.pow(x, p.intern(node::Integer{BigInt("4294967296")})), 0, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.eval(c.e, iv(c.lo, c.hi)).has_value(), c.ok) << c.lo << " " << c.hi << " " << c.ok;
  }
  auto atanh_ends = f.eval(p.func("atanh", {x}), iv(-1, 1));
  EXPECT_EQ(atanh_ends->lo.to_f64(), -kIntervalInf);
  EXPECT_EQ(atanh_ends->hi.to_f64(), kIntervalInf);
}

TEST(IntervalEvaluator, OutwardEndsHoldTheTrueValueAtTightPoints) {
  // 1 + 2^−200 at 128 bits: exp's upper end must not fall below the true
  // value, its lower end not above it, and a point interval encloses the
  // function tightly.
  IvFixture f;
  ExprPool& p = f.pool;
  // 1 + 2^−200 needs 201 significant bits; at 128 bits it would round to 1 and the test point
  // would be lost.
  BigFloat pt(256);
  mpfr_set_ui_2exp(pt.inner_mut(), 1, -200, MPFR_RNDN);
  mpfr_add_ui(pt.inner_mut(), pt.inner(), 1, MPFR_RNDN);
  for (const char* name :
       {"exp", "log", "sqrt", "erf", "erfc", "atan", "sinh", "tanh", "asinh", "cosh", "acosh", "sin", "cos"}) {
    ExprId e = p.func(name, {f.x});
    // The ends keep their 256 bits while the stated precision is 128, so results have to be
    // rounded. A point just above 1 also lies in the domain of log and acosh.
    Interval range{pt, pt, kP};
    auto r = interval_eval_expr(e, p, f.x, range, kP, 0);
    ASSERT_TRUE(r) << name;
    BigFloat exact(512);
    using Fn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    // Every name in the outer list needs an entry here, or exact is compared without having been
    // computed.
    const std::pair<const char*, Fn> table[] = {
        {"exp", mpfr_exp},     {"log", mpfr_log},   {"sqrt", mpfr_sqrt}, {"erf", mpfr_erf},     {"erfc", mpfr_erfc},
        {"atan", mpfr_atan},   {"sinh", mpfr_sinh}, {"tanh", mpfr_tanh}, {"asinh", mpfr_asinh}, {"cosh", mpfr_cosh},
        {"acosh", mpfr_acosh}, {"sin", mpfr_sin},   {"cos", mpfr_cos}};
    for (const auto& [n, fn] : table) {
      if (std::string_view(n) == name) fn(exact.inner_mut(), pt.inner(), MPFR_RNDN);
    }
    EXPECT_LE(mpfr_cmp(r->lo.inner(), exact.inner()), 0) << name;
    EXPECT_GE(mpfr_cmp(r->hi.inner(), exact.inner()), 0) << name;
  }
}

TEST(IntervalEvaluator, DepthLimitAndSharedSubexpressions) {
  IvFixture f;
  ExprPool& p = f.pool;
  // sin nested k times around x: x is k edges below the top.
  auto nest = [&](int k) {
    ExprId e = f.x;
    for (int i = 0; i < k; ++i) e = p.func("sin", {e});
    return e;
  };
  EXPECT_TRUE(f.eval(nest(256), iv(0, 1)));
  EXPECT_FALSE(f.eval(nest(257), iv(0, 1)));
  // The same node met first shallow, then too deep, still fails.
  EXPECT_FALSE(f.eval(p.add({nest(250), p.func("exp", {nest(256)})}), iv(0, 1)));
  // A DAG of depth 80 in which every level uses the one below twice: 2^80
  // paths, evaluated once per node.
  ExprId e = f.x;
  // Each level adds two edges, a sum and a sine or cosine, so x ends up 160 edges down, within the
  // limit of 256.
  for (int i = 0; i < 80; ++i) e = p.add({p.func("sin", {e}), p.func("cos", {e})});
  auto r = f.eval(e, iv(0, 1));
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::isfinite(r->lo.to_f64()) && std::isfinite(r->hi.to_f64()));
}

TEST(IntervalIntegralEnclosure, WidthTimesRange) {
  IvFixture f;
  ExprPool& p = f.pool;
  const BigFloat zero = BigFloat::from_f64(kP, 0), one = BigFloat::from_f64(kP, 1), two = BigFloat::from_f64(kP, 2);
  auto c = interval_integral_enclosure(p.integer(1), p, f.x, zero, two, kP);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->contains(2.0));
  // 1/x on [0, 1] has the range [1, +∞], which the evaluator accepts, but an unbounded range gives
  // no integral enclosure.
  EXPECT_FALSE(interval_integral_enclosure(p.pow(f.x, p.integer(-1)), p, f.x, zero, one, kP));
  // √(1 − x) ranges over [0, 1] and the width is 1, so the enclosure is about [0, 1], which holds
  // the true integral 2/3 without being close to it.
  auto s = interval_integral_enclosure(p.func("sqrt", {p.add({p.integer(1), p.mul({p.integer(-1), f.x})})}), p, f.x,
                                       zero, one, kP);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->contains(2.0 / 3.0));
}

}  // namespace interval_eval_test
}  // namespace veltrane
