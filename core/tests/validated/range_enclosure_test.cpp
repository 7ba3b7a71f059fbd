// Branch-and-bound range enclosure: the enclosure contains the true range
// and is tight when the search reaches tol; work limits give a wider true
// enclosure flagged budget_exhausted; the errors that splitting cannot cure
// end the call.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>

#include "base/fork_join.hpp"
#include "budget/budget.hpp"
#include "validated/range_enclosure.hpp"

namespace veltrane {
namespace range_enclosure_test {

using VE = ValidatedError;

struct Fixture {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int64_t n) { return pool.integer_i64(n); }
  ExprId f(std::string_view name, ExprId a) { return pool.func(name, {a}); }
};

BoundOptions options(std::uint64_t order, double tol, std::uint64_t max_sub) {
  BoundOptions o;
  o.order = order;
  o.tol = tol;
  o.max_subdivisions = max_sub;
  return o;
}

// The last three are monotone in every variable: with the monotonicity
// test a box gives way to the face holding the extremum, and both passes
// end within tol after a few steps. x**y on [1, 2]×[0.5, 1] is least all
// along x = 1: by bisection alone it ran into the cap, budget exhausted.
TEST(RangeEnclosure, TightEnclosuresOfKnownRanges) {
  Fixture s;
  struct Case {
    ExprId expr;
    std::vector<BoxBound> box;
    double lo, hi;
    bool monotone = false;
  };
  const Case cases[] = {
      // x² − x on [0, 1]: minimum −1/4 inside, maximum 0 at both ends.
      {s.pool.add({s.pool.pow(s.x, s.I(2)), s.pool.mul({s.I(-1), s.x})}), {{0, s.x, 1}}, -0.25, 0},
      // sin(x)·cos(y) on [0.5, 2]×[0.2, 1]: the maximum inside in x.
      {s.pool.mul({s.f("sin", s.x), s.f("cos", s.y)}),
       {{0.5, s.x, 2}, {0.2, s.y, 1}},
       std::sin(0.5) * std::cos(1.0),
       std::cos(0.2)},
      // exp(x) − 2x on [0, 1]: minimum 2 − 2 log 2 at log 2.
      {s.pool.add({s.f("exp", s.x), s.pool.mul({s.I(-2), s.x})}), {{0, s.x, 1}}, 2 - 2 * std::log(2.0), 1},
      {s.pool.pow(s.x, s.y), {{1, s.x, 2}, {0.5, s.y, 1}}, 1, 2, true},
      {s.pool.add({s.pool.mul({s.I(2), s.x}), s.I(1)}), {{0, s.x, 1}}, 1, 3, true},
      // exp(−x)·(y + 2) on [0, 1]×[−1, 1]: decreasing in x, increasing in y.
      {s.pool.mul({s.f("exp", s.pool.mul({s.I(-1), s.x})), s.pool.add({s.y, s.I(2)})}),
       {{0, s.x, 1}, {-1, s.y, 1}},
       std::exp(-1.0),
       3,
       true},
  };
  for (const Case& c : cases) {
    auto r = bound_on_box(c.expr, s.pool, c.box, options(6, 1e-9, 2048));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(r->budget_exhausted);
    EXPECT_LE(r->ball.lo_f64(), c.lo);
    EXPECT_GE(r->ball.hi_f64(), c.hi);
    EXPECT_GE(r->ball.lo_f64(), c.lo - 2e-9);
    EXPECT_LE(r->ball.hi_f64(), c.hi + 2e-9);
    if (c.monotone) {
      EXPECT_LE(r->subdivisions, 8u);
    } else {
      EXPECT_GT(r->subdivisions, 0u);
    }
  }
  // Through a pool it may not grow, the search has no monotonicity test.
  const ExprPool& taylor_only = s.pool;
  auto bisected = bound_on_box(cases[3].expr, taylor_only, cases[3].box, options(6, 1e-9, 32));
  ASSERT_TRUE(bisected);
  EXPECT_TRUE(bisected->budget_exhausted);
  EXPECT_LE(bisected->ball.lo_f64(), 1.0);
}

TEST(RangeEnclosure, WorkLimits) {
  Fixture s;
  // Through a pool it may not grow, the search has no monotonicity test.
  const ExprPool& taylor_only = s.pool;
  ExprId e = s.pool.add({s.pool.mul({s.I(2), s.x}), s.I(1)});
  std::vector<BoxBound> box{{0, s.x, 1}};
  // No bisection allowed: each pass encloses the whole box only.
  auto none = bound_on_box(e, taylor_only, box, options(6, 1e-9, 0));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->budget_exhausted);
  EXPECT_EQ(none->subdivisions, 0u);
  EXPECT_LE(none->ball.lo_f64(), 1.0);
  EXPECT_GE(none->ball.hi_f64(), 3.0);
  // 2x + 1 is modelled exactly, yet each pass splits until the box holding
  // the extremum is within tol: about 31 bisections per pass at 1e-9.
  auto full = bound_on_box(e, taylor_only, box, options(6, 1e-9, 2048));
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->budget_exhausted);
  EXPECT_GE(full->subdivisions, 56u);
  EXPECT_LE(full->subdivisions, 70u);
  // tol ≤ 0 can only stop at the work limit, which caps the bisections of
  // both passes together. So does exp(sin(x·y)) on [0, 3]², whose extrema
  // lie on curves: the enclosure stays true.
  auto strict = bound_on_box(e, taylor_only, box, options(6, 0.0, 40));
  ASSERT_TRUE(strict);
  EXPECT_TRUE(strict->budget_exhausted);
  EXPECT_EQ(strict->subdivisions, 40u);
  const ExprId wave = s.f("exp", s.f("sin", s.pool.mul({s.x, s.y})));
  auto capped = bound_on_box(wave, s.pool, {{0, s.x, 3}, {0, s.y, 3}}, options(6, 1e-9, 65));
  ASSERT_TRUE(capped);
  EXPECT_TRUE(capped->budget_exhausted);
  EXPECT_EQ(capped->subdivisions, 65u);
  EXPECT_LE(capped->ball.lo_f64(), std::exp(-1.0));
  EXPECT_GE(capped->ball.hi_f64(), std::exp(1.0));
  // A step budget and a cancellation request stop the search the same way.
  push_budget(BudgetLimits{std::nullopt, 5, std::nullopt, std::nullopt});
  auto steps = bound_on_box(e, taylor_only, box, options(6, 1e-9, 2048));
  pop_budget();
  ASSERT_TRUE(steps);
  EXPECT_TRUE(steps->budget_exhausted);
  EXPECT_LE(steps->ball.lo_f64(), 1.0);
  EXPECT_GE(steps->ball.hi_f64(), 3.0);
  request_cancel();
  auto cancelled = bound_on_box(e, taylor_only, box, options(6, 1e-9, 2048));
  clear_cancel();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->budget_exhausted);
  EXPECT_EQ(cancelled->subdivisions, 0u);
}

TEST(RangeEnclosure, ConstantsAndPoints) {
  Fixture s;
  auto c = bound_on_box(s.I(7), s.pool, {{0, s.x, 1}}, options(6, 1e-9, 2048));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->subdivisions, 0u);
  EXPECT_FALSE(c->budget_exhausted);
  EXPECT_LE(c->ball.lo_f64(), 7.0);
  EXPECT_GE(c->ball.hi_f64(), 7.0);
  // A point box is enclosed without splitting; a domain fault there is final.
  auto p = bound_on_box(s.f("exp", s.x), s.pool, {{0.5, s.x, 0.5}}, options(6, 1e-9, 2048));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->subdivisions, 0u);
  EXPECT_LE(p->ball.lo_f64(), std::exp(0.5));
  EXPECT_GE(p->ball.hi_f64(), std::exp(0.5));
  auto bad = bound_on_box(s.f("log", s.x), s.pool, {{0, s.x, 0}}, options(6, 1e-9, 2048));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), VE::domain_violation("log of an argument whose enclosure reaches 0 or below"));
}

TEST(RangeEnclosure, DomainFaultsAreSplitAway) {
  Fixture s;
  // log(x) on [0, 1]: the boxes touching 0 keep failing and are split down to
  // the minimum width, where the domain fault is final; a smaller bisection
  // limit comes first and leaves a box without any enclosure.
  auto deep = bound_on_box(s.f("log", s.x), s.pool, {{0, s.x, 1}}, options(4, 1e-6, 400));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), VE::domain_violation("log of an argument whose enclosure reaches 0 or below"));
  auto shallow = bound_on_box(s.f("log", s.x), s.pool, {{0, s.x, 1}}, options(4, 1e-6, 20));
  ASSERT_FALSE(shallow);
  EXPECT_EQ(shallow.error(), VE::not_finite("range enclosure"));
  // sqrt(x) on [0.01, 4]: the first box fails (its model reaches 0), its
  // halves are modelled.
  auto r = bound_on_box(s.f("sqrt", s.x), s.pool, {{0.01, s.x, 4}}, options(6, 1e-9, 2048));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_LE(r->ball.lo_f64(), 0.1);
  EXPECT_GE(r->ball.hi_f64(), 2.0);
  EXPECT_LE(r->ball.hi_f64(), 2.0 + 1e-8);
}

TEST(RangeEnclosure, SideBySidePassesMatchSinglePasses) {
  // The two passes of range_enclosure run together, their boxes enclosed in
  // parallel: each bound and count is that of the pass run alone, in the
  // default pool and confined to one thread.
  Fixture s;
  ExprId e = s.pool.add({s.pool.mul({s.f("sin", s.pool.mul({s.I(3), s.x})), s.f("cos", s.y)}),
                         s.pool.mul({s.I(-2), s.x, s.pool.pow(s.y, s.I(2))})});
  std::vector<BoxEntry> box{{BigFloat::from_f64(128, -1), s.x, BigFloat::from_f64(128, 1.5)},
                            {BigFloat::from_f64(128, 0), s.y, BigFloat::from_f64(128, 2)}};
  const BoundOptions opts = options(5, 1e-7, 300);
  auto lower = branch_and_bound(e, s.pool, box, opts, BoundDirection::Lower, false);
  auto upper = branch_and_bound(e, s.pool, box, opts, BoundDirection::Upper, false);
  ASSERT_TRUE(lower && upper);
  ArbBall want = ArbBall::from_endpoints_at_prec(lower->bound.inner(), upper->bound.inner(), opts.prec);
  auto check = [&](const Result<Enclosure, VE>& r) {
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->ball.mid.identical(want.mid) && r->ball.rad.identical(want.rad));
    EXPECT_EQ(r->subdivisions, lower->subdivisions + upper->subdivisions);
    EXPECT_EQ(r->budget_exhausted, lower->budget_exhausted || upper->budget_exhausted);
  };
  check(range_enclosure(e, s.pool, box, opts));
  ForkJoinArena one(1);
  one.execute([&] { check(range_enclosure(e, s.pool, box, opts)); });
}

TEST(RangeEnclosure, RequestErrors) {
  Fixture s;
  EXPECT_EQ(bound_on_box(s.x, s.pool, {}, options(25, 1e-9, 10)).error(),
            VE::invalid_request("the box must constrain at least one variable"));
  EXPECT_EQ(bound_on_box(s.x, s.pool, {{0, s.x, 1}}, options(0, 1e-9, 10)).error(),
            VE::invalid_request("Taylor order must be in 1..=24"));
  EXPECT_EQ(bound_on_box(s.x, s.pool, {{0, s.x, 1}}, options(25, 1e-9, 10)).error(),
            VE::invalid_request("Taylor order must be in 1..=24"));
  EXPECT_EQ(bound_on_box(s.x, s.pool, {{1, s.x, 0}}, options(6, 1e-9, 10)).error(),
            VE::invalid_request("box interval has lo > hi"));
  EXPECT_EQ(bound_on_box(s.x, s.pool, {{0, s.x, INFINITY}}, options(6, 1e-9, 10)).error(),
            VE::invalid_request("box endpoints must be finite (improper domains are not supported)"));
  EXPECT_EQ(bound_on_box(s.y, s.pool, {{0, s.x, 1}}, options(6, 1e-9, 10)).error(), VE::unbound_symbol("y"));
  EXPECT_EQ(bound_on_box(s.f("floor", s.x), s.pool, {{0, s.x, 1}}, options(6, 1e-9, 10)).error(),
            VE::no_rule("function `floor`"));
}

TEST(RangeEnclosure, DirectedEndsAndBisection) {
  const std::uint32_t p = 64;
  ArbBall b = ArbBall::new_(1.0, 0.5, p);
  EXPECT_LE(directed_lower(BoundDirection::Lower, b).to_f64(), 0.5);
  EXPECT_GE(directed_upper(BoundDirection::Lower, b).to_f64(), 1.5);
  // For the upper pass the objective is −f: its lower bound is −hi.
  EXPECT_LE(directed_lower(BoundDirection::Upper, b).to_f64(), -1.5);
  EXPECT_GE(directed_upper(BoundDirection::Upper, b).to_f64(), -0.5);
  EXPECT_GT(directed_lower(BoundDirection::Upper, b).to_f64(), -1.5 - 1e-12);
  // The first of two equally wide sides is split, at its midpoint.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  auto e = [&](double lo, ExprId v, double hi) {
    return BoxEntry{BigFloat::from_f64(p, lo), v, BigFloat::from_f64(p, hi)};
  };
  auto [l, r] = bisect_widest({e(0, x, 1), e(2, y, 3)}, p);
  EXPECT_EQ(l[0].hi.to_f64(), 0.5);
  EXPECT_EQ(r[0].lo.to_f64(), 0.5);
  EXPECT_EQ(l[1].hi.to_f64(), 3.0);
  auto [l2, r2] = bisect_widest({e(0, x, 1), e(2, y, 4)}, p);
  EXPECT_EQ(l2[1].hi.to_f64(), 3.0);
  EXPECT_EQ(r2[1].lo.to_f64(), 3.0);
  EXPECT_EQ(r2[0].hi.to_f64(), 1.0);
}

}  // namespace range_enclosure_test
}  // namespace veltrane
