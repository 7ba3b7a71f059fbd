#include "calculus/puiseux.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "budget/budget.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct PuiseuxSeriesTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId R(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }

  // (exponent, exact coefficient) of every term.
  std::vector<std::pair<BigRat, BigRat>> exact_terms(const PuiseuxExpansion& e) {
    std::vector<std::pair<BigRat, BigRat>> out;
    for (const auto& [q, c] : e.terms) {
      std::optional<BigRat> v = node_rational_value(pool, simplify(c, pool).value);
      EXPECT_TRUE(v.has_value()) << q;
      out.emplace_back(q, v.value_or(BigRat(0)));
    }
    return out;
  }
  PuiseuxError::Kind failure(ExprId e, std::uint32_t order, ExprId point = 0) {
    Result<PuiseuxExpansion, PuiseuxError> r = puiseux_series(e, x, point == 0 ? I(0) : point, order, pool);
    EXPECT_FALSE(r.ok());
    return r.ok() ? PuiseuxError::Kind::Budget : r.error().kind;
  }
  Result<PuiseuxExpansion, PuiseuxError> expand(ExprId e, std::uint32_t order) {
    return puiseux_series(e, x, I(0), order, pool);
  }
};

using PuiseuxTerms = std::vector<std::pair<BigRat, BigRat>>;

TEST_F(PuiseuxSeriesTest, CheckedExpansions) {
  struct Case {
    ExprId expr;
    std::uint32_t order;
    std::uint64_t ramification;
    bool power_checked;
    PuiseuxTerms terms;
  };
  const ExprId sin_x = f("sin", x);
  const std::vector<Case> cases = {
      // sqrt as a head and as a power: the square of the series is sin x.
      {f("sqrt", sin_x),
       5,
       2,
       true,
       {{BigRat(1, 2), 1}, {BigRat(5, 2), BigRat(-1, 12)}, {BigRat(9, 2), BigRat(1, 1440)}}},
      {pw(sin_x, R(1, 2)),
       5,
       2,
       true,
       {{BigRat(1, 2), 1}, {BigRat(5, 2), BigRat(-1, 12)}, {BigRat(9, 2), BigRat(1, 1440)}}},
      // (sin x)^(1/3) = x^(1/3)·(1 − x²/18 − x⁴/3240 + …)
      {pw(sin_x, R(1, 3)),
       5,
       3,
       true,
       {{BigRat(1, 3), 1}, {BigRat(7, 3), BigRat(-1, 18)}, {BigRat(13, 3), BigRat(-1, 3240)}}},
      // √(x² + x³) = x·√(1 + x): integer exponents only, no power check.
      {f("sqrt", pool.add({pw(x, I(2)), pw(x, I(3))})),
       5,
       1,
       false,
       {{1, 1}, {2, BigRat(1, 2)}, {3, BigRat(-1, 8)}, {4, BigRat(1, 16)}}},
      {f("log", pool.add({I(2), x})), 1, 1, false, {}},
      // x^(3/2) + x: the square (x^(3/2) + x)² has no ordinary series the
      // engine can compute, so the power check is inconclusive, not failed.
      {pool.add({pw(x, R(3, 2)), x}), 3, 2, false, {{1, 1}, {BigRat(3, 2), 1}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Result<PuiseuxExpansion, PuiseuxError> r = expand(c.expr, c.order);
    ASSERT_TRUE(r.ok()) << i << ": " << r.error().display();
    EXPECT_EQ(r->ramification, c.ramification) << i;
    EXPECT_EQ(r->power_check_passed, c.power_checked) << i;
    EXPECT_EQ(r->remainder_order, BigRat(c.order)) << i;
    EXPECT_GE(r->conclusive_rungs, 1U) << i;
    EXPECT_LE(r->conclusive_rungs, r->rungs) << i;
    if (i != 4) {
      EXPECT_EQ(exact_terms(r.value()), c.terms) << i;
    }
  }
}

TEST_F(PuiseuxSeriesTest, ExpressionOfTheExpansion) {
  // √x about 1 in h = x − 1: 1 + h/2 + O(h²), the node built term by term.
  Result<PuiseuxExpansion, PuiseuxError> r = puiseux_series(f("sqrt", x), x, I(1), 2, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const ExprId h = pool.add({x, pool.mul({I(-1), I(1)})});
  EXPECT_EQ(r->h_expr, h);
  ASSERT_EQ(r->terms.size(), 2U);
  const ExprId expected =
      pool.add({pool.mul({r->terms[0].second, I(1)}), pool.mul({r->terms[1].second, h}), pool.big_o(pw(h, I(2)))});
  EXPECT_EQ(r->expr, expected);
  EXPECT_EQ(r->ramification, 1U);
}

TEST_F(PuiseuxSeriesTest, EmptyExpansionStillMeasuresTheRemainder) {
  // x^10 to order 5: no term; the single rung sees the residual decay like t^10.
  Result<PuiseuxExpansion, PuiseuxError> r = expand(pw(x, I(10)), 5);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(r->terms.empty());
  EXPECT_EQ(r->rungs, 1U);
  EXPECT_EQ(r->conclusive_rungs, 1U);
  EXPECT_NEAR(r->worst_margin, 5.0, 0.5);
}

TEST_F(PuiseuxSeriesTest, Refusals) {
  using K = PuiseuxError::Kind;
  EXPECT_EQ(failure(x, 0), K::OrderTooSmall);
  // A float exponent 1/3 is the dyadic 6004799503160661/18014398509481984.
  {
    Result<PuiseuxExpansion, PuiseuxError> r = expand(pw(x, pool.float_(53, 1.0 / 3.0)), 2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::NoExpansion);
    EXPECT_EQ(r.error().obstruction, Obstruction::RamificationTooLarge);
  }
  struct Case {
    ExprId expr;
    Obstruction why;
  };
  const std::vector<Case> obstructed = {
      {f("exp", pw(x, I(-1))), Obstruction::EssentialSingularity},
      {f("sin", pw(x, I(-1))), Obstruction::EssentialSingularity},
      {f("log", x), Obstruction::LogOfVanishing},
      {pw(x, x), Obstruction::UnsupportedShape},
      {pool.piecewise({{pool.gt(x, I(0)), x}}, I(0)), Obstruction::UnsupportedShape},
  };
  for (const Case& c : obstructed) {
    Result<PuiseuxExpansion, PuiseuxError> r = expand(c.expr, 3);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::NoExpansion) << r.error().display();
    EXPECT_EQ(r.error().obstruction, c.why) << r.error().display();
  }
  // Identically zero near the point: every residual is 0, nothing is measured.
  {
    Result<PuiseuxExpansion, PuiseuxError> r = expand(pool.add({x, pool.mul({I(-1), x})}), 3);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::Unverified);
    EXPECT_EQ(r.error().verification, Verification::NothingMeasured);
  }
  // Four parameters, and a point without a value.
  std::vector<ExprId> sum = {x};
  for (const char* name : {"a", "b", "c", "d"}) sum.push_back(pool.symbol(name, Domain::Real));
  const ExprId a = pool.symbol("a", Domain::Real);
  for (const auto& [e, point] : std::vector<std::pair<ExprId, ExprId>>{{pool.add(sum), I(0)}, {x, a}}) {
    Result<PuiseuxExpansion, PuiseuxError> r = puiseux_series(e, x, point, 2, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::Unverified);
    EXPECT_EQ(r.error().verification, Verification::NothingMeasured);
  }
}

TEST_F(PuiseuxSeriesTest, ParametersAreSampled) {
  // √(a·x) with a parameter a: coefficient √a, checked under two assignments.
  const ExprId a = pool.symbol("a", Domain::Positive);
  Result<PuiseuxExpansion, PuiseuxError> r = expand(f("sqrt", pool.mul({a, x})), 2);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(r->terms.size(), 1U);
  EXPECT_EQ(r->terms[0].first, BigRat(1, 2));
  EXPECT_FALSE(is_free_of(pool, r->terms[0].second, a));
  EXPECT_EQ(r->rungs, 4U);  // two assignments × (one term + the remainder)
}

TEST_F(PuiseuxSeriesTest, ProductRefinesAFactorAgainstPoles) {
  const ExprId h = pool.symbol("__pxi", Domain::Real);
  // h⁻²·(h³ + h⁴): the second factor is expanded again to h⁷ so the product reaches h⁵.
  const ExprId e = pool.mul({pw(h, I(-2)), pool.add({pw(h, I(3)), pw(h, I(4))})});
  Result<PuiseuxSeries, PuiseuxError> s = puiseux_expand_node(e, h, BigRat(5), 0, pool);
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s->order, BigRat(5));
  ASSERT_EQ(s->terms.size(), 2U);
  EXPECT_EQ(s->terms.begin()->first, BigRat(1));
  EXPECT_EQ(std::next(s->terms.begin())->first, BigRat(2));
}

TEST_F(PuiseuxSeriesTest, SeriesArithmetic) {
  const ExprId h = pool.symbol("__pxi", Domain::Real);
  // √h: {1/2 ↦ 1}; h + h² term by term with the common order.
  Result<PuiseuxSeries, PuiseuxError> root = puiseux_expand_node(pw(h, R(1, 2)), h, BigRat(3), 0, pool);
  ASSERT_TRUE(root.ok());
  ASSERT_EQ(root->terms.size(), 1U);
  EXPECT_EQ(root->terms.begin()->first, BigRat(1, 2));
  Result<PuiseuxSeries, PuiseuxError> sum = puiseux_expand_node(pool.add({h, pw(h, I(2))}), h, BigRat(4), 0, pool);
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(sum->order, BigRat(4));
  EXPECT_EQ(sum->terms.size(), 2U);
  // 0^p of an empty series: a positive integer power multiplies the order; anything else stops.
  PuiseuxSeries empty;
  empty.order = BigRat(2);
  Result<PuiseuxSeries, PuiseuxError> cube = puiseux_pow(empty, BigRat(3), BigRat(10), pool);
  ASSERT_TRUE(cube.ok());
  EXPECT_EQ(cube->order, BigRat(6));
  Result<PuiseuxSeries, PuiseuxError> half = puiseux_pow(empty, BigRat(1, 2), BigRat(10), pool);
  ASSERT_FALSE(half.ok());
  EXPECT_EQ(half.error().kind, PuiseuxError::Kind::NotReached);
  // A tail whose valuation is tiny against the precision needs more than 96 binomial terms.
  PuiseuxSeries thin;
  thin.order = BigRat(200);
  thin.terms.emplace(BigRat(0), I(1));
  thin.terms.emplace(BigRat(1, 100), I(1));
  Result<PuiseuxSeries, PuiseuxError> many = puiseux_pow(thin, BigRat(1, 2), BigRat(2), pool);
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().kind, PuiseuxError::Kind::NotReached);
}

TEST_F(PuiseuxSeriesTest, CeilingsAreRestoredAndCancellationStops) {
  const std::uint64_t before = puiseux_work_ceiling();
  ASSERT_TRUE(expand(f("sqrt", f("sin", x)), 3).ok());
  EXPECT_EQ(puiseux_work_ceiling(), before);
  request_cancel();
  Result<PuiseuxExpansion, PuiseuxError> r = expand(f("sqrt", f("sin", x)), 3);
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, PuiseuxError::Kind::Budget);
  EXPECT_EQ(r.error().budget.kind, BudgetExceeded::Kind::Cancelled);
  EXPECT_EQ(puiseux_work_ceiling(), before);
  EXPECT_EQ(before, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(PuiseuxSeriesTest, PowThroughAndParameters) {
  const ExprId a = pool.symbol("a", Domain::Real);
  // (sqrt(x)·a^(1/2))^2 = x·a
  const ExprId e = pool.mul({f("sqrt", x), pw(a, R(1, 2))});
  EXPECT_EQ(pow_through(e, BigRat(2), pool), pool.mul({x, a}));
  EXPECT_EQ(pow_through(f("sin", x), BigRat(1), pool), f("sin", x));
  PuiseuxParameters p = collect_parameters(pool.add({pool.mul({a, x}), pool.symbol("b", Domain::Real), a}), x, pool);
  EXPECT_TRUE(p.supported);
  EXPECT_EQ(p.symbols.size(), 2U);
  EXPECT_FALSE(collect_parameters(pool.big_o(x), x, pool).supported);
}

}  // namespace
}  // namespace veltrane
