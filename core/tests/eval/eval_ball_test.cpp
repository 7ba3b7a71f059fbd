// Ball evaluation of expressions: number enclosures, symbol bindings, the
// operations and functions, three-valued conditions, and enclosures of a
// mixed expression against 30-digit references (mpmath) at random points.
#include "eval/eval_ball.hpp"

#include <gtest/gtest.h>

#include "kernel/display.hpp"

#include "eval/backends.hpp"

namespace veltrane {
namespace {

// GoogleTest builds a new fixture for each test, so no node or id carries over from one test to
// the next. The pool is declared first because the symbols are created in it during member
// initialisation.
class BallEval : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  // Takes decimal text for integers that do not fit in a long, such as 2^64 + 1.
  ExprId big(const char* decimal) { return pool.intern(node::Integer{BigInt(decimal)}); }
  // Interns the Pow node directly instead of going through pool.pow, so the evaluator meets
  // exactly this base and exponent.
  ExprId raw_pow(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }

  // Turns two ends into midpoint and radius: -1 and 2 give 0.5 with radius 1.5. Sums and halves
  // are taken in doubles, so use ends for which these are exact when a test depends on the
  // boundary.
  static ArbBall interval(double lo, double hi, std::uint32_t p = 128) {
    return ArbBall::new_((lo + hi) / 2, (hi - lo) / 2, p);
  }
};

// lo ≤ a and b ≤ hi, the ends compared exactly.
bool covers(const ArbBall& ball, double a, double b) { return ball.lo_f64() <= a && ball.hi_f64() >= b; }

// The lower end is rounded down and the upper end up, so the comparison itself can only widen the
// ball, never cut the reference off. The slack makes up for the digits the decimal text leaves
// out; pass 0 when the ball is far wider than that error.
bool contains_decimal(const ArbBall& ball, const char* decimal, double slack) {
  BigFloat v(256), lo(256), hi(256), s(256);
  mpfr_set_str(v.inner_mut(), decimal, 10, MPFR_RNDN);
  mpfr_set_d(s.inner_mut(), slack, MPFR_RNDN);
  mpfr_sub(lo.inner_mut(), ball.lo().inner(), s.inner(), MPFR_RNDD);
  mpfr_add(hi.inner_mut(), ball.hi().inner(), s.inner(), MPFR_RNDU);
  return mpfr_lessequal_p(lo.inner(), v.inner()) && mpfr_lessequal_p(v.inner(), hi.inner());
}

TEST_F(BallEval, NumbersAndSymbols) {
  BallBindings ctx(128);
  // Midpoint 2 and radius 0.5 make [1.5, 2.5], so x + 1 has to cover [2.5, 3.5] and may exceed it
  // by no more than rounding.
  insert_ball_binding(ctx, x, ArbBall::new_(2.0, 0.5, 128));
  const std::optional<ArbBall> s = eval_ball(ctx, pool.add({x, i(1)}), pool);
  ASSERT_TRUE(s);
  EXPECT_TRUE(covers(*s, 2.5, 3.5));
  EXPECT_LE(s->hi_f64(), 3.5 + 1e-12);
  // An unbound symbol gives an empty result, and so do the imaginary unit and infinity, which have
  // no real ball.
  EXPECT_FALSE(eval_ball(ctx, y, pool));
  for (ExprId special : {pool.imaginary_unit(), pool.pos_infinity()}) EXPECT_FALSE(eval_ball(ctx, special, pool));
  EXPECT_FALSE(eval_ball(BallBindings(128), x, pool));
  // A later binding replaces the earlier one; a bound ball keeps its precision.
  insert_ball_binding(ctx, x, ArbBall::from_f64(3.0, 300));
  EXPECT_EQ(eval_ball(ctx, x, pool)->prec, 300u);

  BallBindings p64(64);
  // 1/3 has no finite binary expansion, so its ball needs a radius above zero. Midpoint and radius
  // must both match a direct conversion at the precision of the bindings, here 64 bits.
  const std::optional<ArbBall> third = eval_ball(p64, pool.rational_i32(1, 3), pool);
  const ArbBall want = ArbBall::from_rational(BigRat(1, 3), 64);
  ASSERT_TRUE(third);
  EXPECT_TRUE(mpfr_equal_p(third->mid.inner(), want.mid.inner()) && mpfr_equal_p(third->rad.inner(), want.rad.inner()));
  EXPECT_FALSE(third->is_exact());
  // 2^64 has a single significant bit and fits in 64 bits, while 2^64 + 1 below needs 65.
  EXPECT_TRUE(eval_ball(p64, big("18446744073709551616"), pool)->is_exact());
  // An integer wider than the precision is enclosed, not rounded to a point.
  const std::optional<ArbBall> wide = eval_ball(p64, big("18446744073709551617"), pool);
  ASSERT_TRUE(wide);
  EXPECT_FALSE(wide->is_exact());
  EXPECT_TRUE(contains_decimal(*wide, "18446744073709551617", 0.0));
  // A Float is rounded from its own value: exact when it fits, enclosed when
  // it does not (here a 200-bit 1/3 at 64 bits).
  EXPECT_TRUE(eval_ball(BallBindings(200), pool.float_(53, 0.1), pool)->is_exact());
  BigFloat third200(200);
  mpfr_set_ui(third200.inner_mut(), 1, MPFR_RNDN);
  mpfr_div_ui(third200.inner_mut(), third200.inner(), 3, MPFR_RNDN);
  const ExprId f200 = pool.intern(node::Float{third200});
  const std::optional<ArbBall> fb = eval_ball(p64, f200, pool);
  ASSERT_TRUE(fb);
  EXPECT_FALSE(fb->is_exact());
  // The ends are compared in MPFR, since as doubles they could not be told apart from 1/3 itself.
  EXPECT_LE(mpfr_cmp(fb->lo().inner(), third200.inner()), 0);
  EXPECT_GE(mpfr_cmp(fb->hi().inner(), third200.inner()), 0);
  // One unit in the last place of 1/3 at 64 bits is 2^-65, about 2.7e-20, so the bound leaves room
  // for one rounding and little more.
  EXPECT_LT(fb->rad_f64(), 1e-19);
}

TEST_F(BallEval, PowersAndFunctions) {
  BallBindings ctx(128);
  insert_ball_binding(ctx, x, interval(-1.0, 2.0));
  // The square of [-1, 2] reaches down to 0 inside the interval, not at an end; squaring the ends
  // alone would give [1, 4] and miss it.
  const std::optional<ArbBall> sq = eval_ball(ctx, raw_pow(x, i(2)), pool);
  ASSERT_TRUE(sq);
  EXPECT_TRUE(covers(*sq, 0.0, 4.0));
  EXPECT_FALSE(sq->is_non_finite());
  // The exponent 10^20 is past the 64-bit integer range and gives no ball.
  EXPECT_FALSE(eval_ball(ctx, raw_pow(x, big("100000000000000000000")), pool));

  BallBindings ctx2(128);
  insert_ball_binding(ctx2, x, interval(-1.0, 4.0));
  EXPECT_FALSE(eval_ball(ctx2, raw_pow(x, pool.rational_i32(1, 2)), pool));  // no real value below 0
  // Dividing by a ball that holds zero does return a ball, but a non-finite one. Callers therefore
  // have to test is_non_finite as well as the optional.
  EXPECT_TRUE(eval_ball(ctx2, raw_pow(x, i(-1)), pool)->is_non_finite());

  // Radius zero, so y is the exact point 0.5 and the refusals that follow cannot come from a wide
  // argument.
  insert_ball_binding(ctx, y, interval(0.5, 0.5));
  EXPECT_FALSE(eval_ball(ctx, pool.func("sin", {x, y}), pool));
  EXPECT_FALSE(eval_ball(ctx, pool.func("EllipticK", {y}), pool));
  EXPECT_FALSE(eval_ball(ctx, pool.func("no_such_function", {y}), pool));
  EXPECT_FALSE(eval_ball(ctx, pool.intern(node::Func{"sin", {}}), pool));
  EXPECT_FALSE(eval_ball(ctx, pool.func("log", {x}), pool));  // outside the domain
  // Γ(1/2) is √π, and the slack covers the digits cut off after the 28th decimal.
  EXPECT_TRUE(
      contains_decimal(*eval_ball(ctx, pool.func("gamma", {y}), pool), "1.7724538509055160272981674833", 1e-28));
  // Order terms, root sums and quantifiers have no ball, even with their symbols bound.
  EXPECT_FALSE(eval_ball(ctx, pool.big_o(y), pool));
  EXPECT_FALSE(eval_ball(ctx, pool.intern(node::RootSum{pool.add({raw_pow(x, i(2)), i(-2)}), x, x}), pool));
  EXPECT_FALSE(eval_ball(ctx, pool.forall(x, pool.gt(x, i(0))), pool));
}

TEST_F(BallEval, PiecewiseAndPredicates) {
  BallBindings pos(128), straddle(128);
  insert_ball_binding(pos, x, interval(1.0, 2.0));
  insert_ball_binding(straddle, x, interval(-1.0, 1.0));
  // On [1, 2] the first condition is surely false and the second surely true, which selects 20. On
  // [-1, 1] the first is undecided and the search stops there: going on to the second would ignore
  // the points below zero, where the value is 10.
  const ExprId pw = pool.piecewise({{pool.lt(x, i(0)), i(10)}, {pool.lt(x, i(5)), i(20)}}, i(30));
  EXPECT_TRUE(eval_ball(pos, pw, pool)->contains(20.0));
  EXPECT_FALSE(eval_ball(straddle, pw, pool));
  const ExprId gt = pool.gt(x, i(0));
  // A decided condition used as a value becomes an exact number, 1 when true; an undecided one has
  // no ball.
  const std::optional<ArbBall> one = eval_ball(pos, gt, pool);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->is_exact());
  EXPECT_EQ(one->mid_f64(), 1.0);
  EXPECT_FALSE(eval_ball(straddle, gt, pool));

  BallBindings ctx(128);
  insert_ball_binding(ctx, x, interval(-1.0, 1.0));
  insert_ball_binding(ctx, y, interval(-3.0, -2.0));
  // x straddles zero, y lies wholly below it and u has no binding, which supplies one undecided,
  // one false, one true and one unevaluable condition for the rows.
  const ExprId undecided = pool.gt(x, i(0)), no = pool.gt(y, i(0)), yes = pool.lt(y, i(0));
  const ExprId unbound = pool.gt(pool.symbol("u", Domain::Real), i(0));
  // Builds the node from the operands as given, so empty lists and wrong operand counts reach the
  // evaluator.
  auto pred = [&](PredicateKind k, std::vector<ExprId> a) { return pool.intern(node::Predicate{k, std::move(a)}); };
  struct Row {
    ExprId p;
    Truth want;
  };
  // Operands are taken in order and the first undecided one ends the search: And of undecided and
  // false stays undecided, while the reverse order is false. Relations are decided by the ends.
  // With x in [-1, 1], x ≤ 1 holds throughout, but x < 1 fails at the end 1 and is undecided. With
  // y in [-3, -2], y ≥ -3/2 is false throughout, and y ≥ -2 holds at one end alone.
  const Row rows[] = {
      {pred(PredicateKind::And, {undecided, no}), Truth::Undecided},
      {pred(PredicateKind::And, {no, undecided}), Truth::False},
      {pred(PredicateKind::And, {}), Truth::True},
      {pred(PredicateKind::Or, {yes, unbound}), Truth::True},
      {pred(PredicateKind::Or, {no, undecided}), Truth::Undecided},
      {pred(PredicateKind::Or, {}), Truth::False},
      {pred(PredicateKind::Not, {no}), Truth::True},
      {pred(PredicateKind::Not, {undecided}), Truth::Undecided},
      {pred(PredicateKind::Not, {}), Truth::Undecided},
      {pred(PredicateKind::Lt, {x, i(1), i(2)}), Truth::Undecided},
      {pool.le(x, i(1)), Truth::True},
      {pool.lt(x, i(1)), Truth::Undecided},
      {pool.ge(y, pool.rational_i32(-3, 2)), Truth::False},
      {pool.ge(y, i(-2)), Truth::Undecided},
      {pool.gt(y, i(-3)), Truth::Undecided},
      {pool.pred_true(), Truth::True},
      {pool.pred_false(), Truth::False},
      {x, Truth::Undecided},
  };
  for (const Row& r : rows) EXPECT_EQ(ball_eval_predicate(ctx, r.p, pool), r.want) << display_plain(pool, r.p);

  // Equality needs two exact balls with one midpoint.
  const ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  // Evaluates = and ≠ on the same two balls, so each expectation also checks that the answers are
  // opposite, or both undecided.
  auto eq_ne = [&](ArbBall ba, ArbBall bb) {
    BallBindings c(128);
    insert_ball_binding(c, a, std::move(ba));
    insert_ball_binding(c, b, std::move(bb));
    return std::pair{ball_eval_predicate(c, pool.pred_eq(a, b), pool),
                     ball_eval_predicate(c, pool.pred_ne(a, b), pool)};
  };
  EXPECT_EQ(eq_ne(ArbBall::from_f64(0.5, 128), ArbBall::from_f64(0.5, 64)), std::pair(Truth::True, Truth::False));
  // Two equal intervals do not prove equal values, since a and b may lie at different points of
  // [0, 1]. Disjoint intervals, as in the next case, do prove them different.
  EXPECT_EQ(eq_ne(interval(0.0, 1.0), interval(0.0, 1.0)), std::pair(Truth::Undecided, Truth::Undecided));
  EXPECT_EQ(eq_ne(interval(0.0, 1.0), interval(2.0, 3.0)), std::pair(Truth::False, Truth::True));
}

// exp(x)·sin(y) + x³/(1 + y²) + erf(x) − log(y) + √y·Γ(y) + atan(x·y).
TEST_F(BallEval, EnclosesMixedExpressionsAtRandomPoints) {
  const ExprId e = pool.add({
      pool.mul({pool.func("exp", {x}), pool.func("sin", {y})}),
      pool.mul({pool.pow(x, i(3)), pool.pow(pool.add({i(1), pool.pow(y, i(2))}), i(-1))}),
      pool.func("erf", {x}),
      pool.mul({i(-1), pool.func("log", {y})}),
      pool.mul({pool.func("sqrt", {y}), pool.func("gamma", {y})}),
      pool.func("atan", {pool.mul({x, y})}),
  });
  struct Point {
    double x, y;
    const char* value;
  };
  // y stays above 1, so the logarithm, root and gamma are defined on the wider balls too, while x
  // takes both signs. The references belong to the doubles nearest these decimals; a changed point
  // needs a new reference for the stored double.
  const Point points[] = {
      {1.17336, 2.554885, "5.4281999503345743347328575202"},
      {-0.059861, 1.154054, "1.58237869761324684283190921657"},
      {-1.998193, 2.157046, "-2.82363535779979979014434946765"},
      {-0.118983, 2.399327, "1.23623087052630000314076288119"},
      {-0.507359, 2.42535, "0.0421294871354114125531618715224"},
      {-0.909208, 2.504789, "-0.62953214415936889055376124753"},
      {0.919299, 1.535016, "5.16960959359530828412610447003"},
      {0.153221, 2.205129, "2.28677138844229581308847637699"},
  };
  for (const Point& pt : points) {
    BallBindings ctx(128);
    // The inputs have radius zero, so the radius of the result comes from rounding and from
    // enclosing the functions, which is why it can be held under 1e-25.
    insert_ball_binding(ctx, x, ArbBall::from_f64(pt.x, 128));
    insert_ball_binding(ctx, y, ArbBall::from_f64(pt.y, 128));
    const std::optional<ArbBall> v = eval_ball(ctx, e, pool);
    ASSERT_TRUE(v) << pt.x;
    EXPECT_TRUE(contains_decimal(*v, pt.value, 1e-29)) << pt.x << ", " << pt.y;
    EXPECT_LT(v->rad_f64(), 1e-25) << pt.x;
    // A ball around the point contains the value at its centre.
    BallBindings wide(128);
    insert_ball_binding(wide, x, ArbBall::new_(pt.x, 1e-3, 128));
    insert_ball_binding(wide, y, ArbBall::new_(pt.y, 1e-3, 128));
    const std::optional<ArbBall> w = eval_ball(wide, e, pool);
    ASSERT_TRUE(w) << pt.x;
    // No slack is needed here, because the input radius of 1e-3 far outweighs the missing digits.
    // The upper bound on the radius keeps a uselessly wide ball from passing.
    EXPECT_TRUE(contains_decimal(*w, pt.value, 0.0)) << pt.x;
    EXPECT_LT(w->rad_f64(), 0.1) << pt.x;
  }
}

TEST_F(BallEval, SharedGraphsAndTheBackendEntry) {
  // 2^48 paths through 49 nodes: without the per-call memo this would not
  // end. Each product widens the radius, which doubles per level.
  ExprId e = x;
  // Interned directly so that each product keeps two links to the same child and the graph really
  // doubles its paths at each level.
  for (int k = 0; k < 48; ++k) e = pool.intern(node::Mul{{e, e}});
  BallBindings ctx(128);
  insert_ball_binding(ctx, x, ArbBall::exact_int(1, 128));
  const std::optional<ArbBall> v = eval_ball(ctx, e, pool);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->contains(1.0));
  // With 128 bits a rounding error near 2^-128, doubled 48 times, ends near 2^-80 or 8e-25, well
  // under the bound.
  EXPECT_LT(v->rad_f64(), 1e-20);
  EXPECT_TRUE(interval_eval(ctx, e, pool)->contains(1.0));
  EXPECT_TRUE(evaluate_ball(e, pool, ctx)->contains(1.0));
  // This entry takes the expression first and reports a missing ball as an error of kind
  // BallFailed instead of an empty optional.
  EXPECT_EQ(evaluate_ball(y, pool, ctx).error(), EvalError::of(EvalError::Kind::BallFailed));
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// Demands equal precision, midpoint and radius, so a result that merely encloses the same value
// does not pass. A NaN midpoint or radius compares unequal even to itself.
bool same_ball(const ArbBall& a, const ArbBall& b) {
  return a.prec == b.prec && mpfr_equal_p(a.mid.inner(), b.mid.inner()) && mpfr_equal_p(a.rad.inner(), b.rad.inner());
}

// The walks of successive points answer what eval_ball answers at each point,
// ball for ball: expressions sharing nodes free of the point's symbol (a
// constant carried over), one free of it altogether, one with no ball at some
// points (log of a negative ball), one with another bound symbol, and a
// condition and a piecewise value that hold the symbol only below them.
TEST_F(BallEval, PointWalksAnswerAsEvalBall) {
  // √2 + π/3 does not contain x, so its ball can be kept from one point to the next.
  const ExprId c = pool.add({pool.func("sqrt", {i(2)}), pool.mul({pool.pi_symbol(), pool.rational_i32(1, 3)})});
  const ExprId above_one = pool.gt(x, i(1));
  // log(x - 1) has a ball at 2.25 but none at 0.5 and -1.75, so a missing value must not be
  // carried over either.
  const std::vector<ExprId> exprs = {
      pool.mul({c, x}),
      pool.add({c, pool.pow(x, i(3))}),
      c,
      pool.func("log", {pool.add({x, i(-1)})}),
      pool.mul({y, pool.func("exp", {pool.mul({c, x})})}),
      pool.add({above_one, i(1)}),
      pool.mul({i(2), pool.piecewise({{above_one, x}}, pool.mul({i(-1), x}))}),
  };
  // Created once, outside the loop, so that what it keeps from one point is in place when the next
  // begins.
  BallPointWalks walks(x, pool);
  // x > 1 is false, then true, then false again, so a condition or branch remembered from the
  // previous point would give a wrong ball.
  for (double point : {0.5, 2.25, -1.75}) {
    BallBindings ctx(128);
    insert_ball_binding(ctx, y, ArbBall::from_f64(0.75, 128));
    insert_ball_binding(ctx, x, ArbBall::from_f64(point, 128));
    // Called once per point, after both symbols are bound and before the first eval at that point.
    walks.start(ctx);
    for (ExprId e : exprs) {
      SCOPED_TRACE(display_plain(pool, e) + " at " + std::to_string(point));
      const std::optional<ArbBall> want = eval_ball(ctx, e, pool);
      const std::optional<ArbBall> got = walks.eval(e);
      // Stops the test when one side has a ball and the other has none; otherwise the comparison
      // below could read an empty optional.
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        EXPECT_TRUE(same_ball(*got, *want));
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
