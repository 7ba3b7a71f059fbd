// The genus-one elliptic answers: the Legendre reduction per root
// configuration, the sample plan of the checks, the EllipticPi candidates
// and the two outputs through the square-root route. Every answer is
// checked by a central difference of its f64 value inside the interval of
// its formula, independent of the symbolic derivative.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "integrate/algebraic/elliptic_pi_terms.hpp"
#include "integrate/algebraic/legendre_reduction.hpp"
#include "integrate/algebraic/numeric_check_plan.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr double kEoInf = std::numeric_limits<double>::infinity();

// lead·Π(x − rᵢ)·Π((x − g)² + h²), lowest degree first.
std::vector<double> eo_poly(double lead, const std::vector<double>& real,
                            const std::vector<std::pair<double, double>>& pairs) {
  std::vector<double> p{lead};
  auto times = [&p](const std::vector<double>& q) {
    std::vector<double> out(p.size() + q.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = 0; j < q.size(); ++j) out[i + j] += p[i] * q[j];
    p = out;
  };
  for (double r : real) times({-r, 1.0});
  for (auto [g, h] : pairs) times({g * g + h * h, -2 * g, 1.0});
  return p;
}

double eo_value(const std::vector<double>& c, double x) {
  double v = 0.0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * x + *it;
  return v;
}

struct EllipticOutputs : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId sq(ExprId a) { return pool.func("sqrt", {a}); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  std::string show(ExprId e) { return display_plain(pool, e); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
  ExprId asin(ExprId a) { return pool.func("asin", {a}); }

  // F′ by a central difference of F's f64 value matches f at each point.
  void expect_derivative(ExprId F, const std::function<double(double)>& f, const std::vector<double>& points) {
    for (double p : points) {
      const double h = 1e-5;
      auto a = eval_f64_at(F, x, p + h, pool);
      auto b = eval_f64_at(F, x, p - h, pool);
      ASSERT_TRUE(a && b) << show(F) << " at " << p;
      const double d = (*a - *b) / (2 * h);
      EXPECT_NEAR(d, f(p), 1e-6 * (1 + std::abs(f(p)))) << show(F) << " at " << p;
    }
  }
  // The reduction's scale·F(φ, m) against 1/√P at points of its interval.
  void expect_reduction(const LegendreForm& L, const std::vector<double>& P, const std::vector<double>& points) {
    const ExprId F = mul({pool.float_(53, L.scale), pool.func("EllipticF", {L.amplitude, pool.float_(53, L.m)})});
    expect_derivative(
        F, [&](double t) { return 1 / std::sqrt(eo_value(P, t)); }, points);
  }
};

// One row per root configuration: parameter, scale, interval and a check
// of the derivative inside the interval.
TEST_F(EllipticOutputs, LegendreReductionRows) {
  struct Row {
    std::vector<double> P;
    double m;
    double scale;
    double lo;
    double hi;
    std::vector<double> inside;
  };
  const double A1 = std::sqrt(4.5);
  const std::vector<Row> rows = {
      {eo_poly(1.5, {2, 0.5, -1}, {}), 0.5, -2 / (std::sqrt(3.0) * std::sqrt(1.5)), 2, kEoInf, {2.3, 3.1, 7.0}},
      {eo_poly(2, {0.5}, {{-1, 1.5}}),
       (A1 - 1.5) / (2 * A1),
       1 / (std::sqrt(2.0) * std::sqrt(A1)),
       0.5,
       kEoInf,
       {0.7, 1.9, 4.4}},
      {eo_poly(1.3, {3, 1, -0.5, -2}, {}), (1.5 * 5) / (3.5 * 3), std::nan(""), -0.5, 1, {-0.3, 0.2, 0.8}},
      {eo_poly(-2, {1, -0.5}, {{0.3, 0.7}}), std::nan(""), std::nan(""), -0.5, 1, {-0.4, 0.1, 0.9}},
      {eo_poly(1, {}, {{0, 1}, {0, 2}}), 0.75, 0.5, -kEoInf, kEoInf, {-2.2, -0.3, 0.4, 1.7}},
  };
  for (const Row& r : rows) {
    const auto L = legendre_reduction(r.P, static_cast<int>(r.P.size()) - 1, x, pool, r.P.back());
    ASSERT_TRUE(L.has_value());
    if (!std::isnan(r.m)) {
      EXPECT_NEAR(L->m, r.m, 1e-9);
    }
    if (!std::isnan(r.scale)) {
      EXPECT_NEAR(L->scale, r.scale, 1e-9);
    }
    if (std::isfinite(r.lo)) {
      EXPECT_NEAR(L->lo, r.lo, 1e-9);
    } else {
      EXPECT_EQ(L->lo, -kEoInf);
    }
    if (std::isfinite(r.hi)) {
      EXPECT_NEAR(L->hi, r.hi, 1e-9);
    } else {
      EXPECT_EQ(L->hi, kEoInf);
    }
    expect_reduction(*L, r.P, r.inside);
  }
  // The two-root row: m = (1.5² − (A − B)²)/(4AB).
  const auto L = legendre_reduction(rows[3].P, 4, x, pool, -2);
  const double A = std::sqrt(0.49 + 0.49), B = std::sqrt(0.64 + 0.49);
  EXPECT_NEAR(L->m, (2.25 - (A - B) * (A - B)) / (4 * A * B), 1e-9);
  EXPECT_NEAR(L->m, 0.5333, 1e-3);
}

TEST_F(EllipticOutputs, LegendreAmplitudes) {
  const auto three = legendre_reduction(eo_poly(1.5, {2, 0.5, -1}, {}), 3, x, pool, 1.5);
  EXPECT_EQ(simplify(three->amplitude, pool).value, simp(asin(sq(mul({I(3), pw(add({x, I(1)}), I(-1))})))));
  // The two pairs as the split gives them for (x² + 1)(x² + 4): the amplitude
  // atan(−2/x) with its jump at 0.
  const auto two = legendre_reduction(eo_poly(1, {}, {{0, 1}, {0, 2}}), 4, x, pool, 1);
  EXPECT_EQ(simplify(two->amplitude, pool).value, simp(pool.func("atan", {mul({I(-2), pw(x, I(-1))})})));
  ASSERT_EQ(two->breakpoints.size(), 1u);
  EXPECT_EQ(two->breakpoints[0], 0.0);
}

TEST_F(EllipticOutputs, ConjugatePairReductionInBothOrders) {
  const auto a = reduce_two_conjugate_pairs(0, 1, 0, 2, 1);
  ASSERT_TRUE(a.has_value());
  EXPECT_NEAR(a->alpha, 1, 1e-12);
  EXPECT_NEAR(a->beta, 0, 1e-12);
  EXPECT_NEAR(a->gamma, 0, 1e-12);
  EXPECT_NEAR(a->delta, 1, 1e-12);
  EXPECT_NEAR(a->m, 0.75, 1e-12);
  EXPECT_NEAR(a->scale, 0.5, 1e-12);
  const auto b = reduce_two_conjugate_pairs(0, 2, 0, 1, 1);
  ASSERT_TRUE(b.has_value());
  EXPECT_NEAR(b->alpha, 0, 1e-12);
  EXPECT_NEAR(b->beta, -2, 1e-12);
  EXPECT_NEAR(b->gamma, 1, 1e-12);
  EXPECT_NEAR(b->delta, 0, 1e-12);
  EXPECT_NEAR(b->m, 0.75, 1e-12);
  EXPECT_NEAR(b->scale, 0.5, 1e-12);
  // The negated polynomial is negative everywhere: no reduction.
  EXPECT_FALSE(reduce_two_conjugate_pairs(0, 1, 0, 2, -1).has_value());
  EXPECT_FALSE(reduce_two_conjugate_pairs(0, 0, 0, 2, 1).has_value());
}

TEST_F(EllipticOutputs, UnsupportedConfigurationsAndAmplitudePoles) {
  // Root counts outside the table for the stated degree: three real roots
  // or one root and a pair read as a quartic.
  EXPECT_FALSE(legendre_reduction(eo_poly(1, {1, 2, 3}, {}), 4, x, pool, 1).has_value());
  EXPECT_FALSE(legendre_reduction(eo_poly(1, {2}, {{0, 1}}), 4, x, pool, 1).has_value());
  const auto poles = amplitude_pole(eo_poly(1.5, {2, 0.5, -1}, {}), 3);
  ASSERT_EQ(poles.size(), 1u);
  EXPECT_NEAR(poles[0], -1, 1e-9);
  // (0, 1) before (0, 2) would give γ = 0; the split gives (0, 2) first, whose
  // amplitude pole is the jump at 0.
  const auto two = amplitude_pole(eo_poly(1, {}, {{0, 1}, {0, 2}}), 4);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_NEAR(two[0], 0, 1e-12);
}

TEST_F(EllipticOutputs, CheckPlanSamples) {
  const std::vector<double> P = eo_poly(1, {}, {{0, 1}, {0, 2}});
  const NumericCheckPlan whole = numeric_check_plan(P, CheckDomain{{}, -kEoInf, kEoInf});
  EXPECT_EQ(whole.points.size(), 17u);
  EXPECT_EQ(whole.points.front(), -3.5);
  EXPECT_EQ(whole.points.back(), 5.3);
  ASSERT_TRUE(static_cast<bool>(whole.in_domain));

  const NumericCheckPlan split = numeric_check_plan(P, CheckDomain{{0.0}, -kEoInf, kEoInf});
  ASSERT_EQ(split.points.size(), 17u + 18u);
  EXPECT_EQ(split.points[17], -0.0613);
  EXPECT_EQ(split.points[26], 0.0613);
  EXPECT_FALSE(split.in_domain(1e-7));
  EXPECT_TRUE(split.in_domain(0.01));

  // [2, ∞) for a cubic positive there: grid values above 2 and 2 + offsets.
  const std::vector<double> C = eo_poly(1, {1, 0, -1}, {});
  const NumericCheckPlan half = numeric_check_plan(C, CheckDomain{{}, 2, kEoInf});
  const std::vector<double> expect{2.6,    3.4,    4.7,    5.3,    2.0613, 2.1373, 2.2917,
                                   2.6131, 3.2437, 4.5391, 7.1173, 12.241, 22.487};
  ASSERT_EQ(half.points.size(), expect.size());
  for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_NEAR(half.points[i], expect[i], 1e-12);
  // Boxes for a caller with the box stage on: finite, inside, widest first.
  ASSERT_FALSE(half.boxes.empty());
  for (std::size_t i = 0; i < half.boxes.size(); ++i) {
    EXPECT_GT(half.boxes[i].first, 2.0);
    if (i > 0) {
      EXPECT_GE(half.boxes[i - 1].second - half.boxes[i - 1].first, half.boxes[i].second - half.boxes[i].first);
    }
  }
}

TEST_F(EllipticOutputs, WindowsMergeAndAnsatzGrid) {
  // Clipped to [−4, 4]; the breakpoint 9 lies outside, the stretch between
  // 0.1 and 0.2 is too narrow.
  const auto w = domain_windows(CheckDomain{{-1, 0.1, 0.2, 9}, -kEoInf, 5}, 4, 0.3);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], std::make_pair(-4.0, -1.0));
  EXPECT_EQ(w[1], std::make_pair(-1.0, 0.1));
  EXPECT_EQ(w[2], std::make_pair(0.2, 4.0));
  EXPECT_TRUE(domain_windows(CheckDomain{{}, 3, 1}, kEoInf, 0).empty());

  const CheckDomain merged = merge_breakpoints(CheckDomain{{}, 0, 2}, {3, 1, 3, 1.0000001, kEoInf});
  EXPECT_EQ(merged.breakpoints, (std::vector<double>{1, 1.0000001}));

  const std::vector<double> one{1.0};
  const auto grid = ansatz_sample_points(one, one, CheckDomain{{}, -kEoInf, kEoInf});
  ASSERT_EQ(grid.size(), 73u);
  EXPECT_EQ(grid.front(), -4.0);
  EXPECT_NEAR(grid[1], -3.863, 1e-12);
  EXPECT_NEAR(grid.back(), 5.864, 1e-9);
  // A denominator vanishing at 0.111 removes its neighbour −4 + 30·0.137.
  const auto off_pole = ansatz_sample_points(one, {-0.11, 1.0}, CheckDomain{{}, -kEoInf, kEoInf});
  EXPECT_EQ(off_pole.size(), 72u);
  EXPECT_TRUE(ansatz_sample_points({}, one, CheckDomain{{}, -kEoInf, kEoInf}).empty());
}

TEST_F(EllipticOutputs, FirstKindAnswers) {
  const GateOptions options;
  // 1/√((x² + 1)(x² + 4)) = ½·F(atan(−2/x) | 3/4) on each side of 0.
  const ExprId P1 = simplify(mul({add({pw(x, I(2)), I(1)}), add({pw(x, I(2)), I(4)})}), pool).value;
  const ExprId B1 = pw(P1, I(-1));
  const auto F1 = genus1_elliptic_firstkind_output(I(0), B1, P1, x, pool, options);
  ASSERT_TRUE(F1.has_value());
  EXPECT_EQ(*F1,
            simp(mul({pool.rational_i32(1, 2), pool.func("EllipticF", {pool.func("atan", {mul({I(-2), pw(x, I(-1))})}),
                                                                       pool.rational_i32(3, 4)})})));
  expect_derivative(*F1, [](double t) { return 1 / std::sqrt((t * t + 1) * (t * t + 4)); }, {-3.1, -0.4, 0.5, 2.2});

  // 1/√(x³ − x) = −√2·F(asin(√(2/(x + 1))) | 1/2) for x > 1.
  const ExprId P2 = add({pw(x, I(3)), mul({I(-1), x})});
  const auto F2 = genus1_elliptic_firstkind_output(I(0), pw(P2, I(-1)), P2, x, pool, options);
  ASSERT_TRUE(F2.has_value());
  const ExprId phi2 = asin(sq(mul({I(2), pw(add({x, I(1)}), I(-1))})));
  EXPECT_EQ(*F2, simp(mul({I(-1), sq(I(2)), pool.func("EllipticF", {phi2, pool.rational_i32(1, 2)})})));
  expect_derivative(*F2, [](double t) { return 1 / std::sqrt(t * t * t - t); }, {1.2, 2.5, 6.0});
}

TEST_F(EllipticOutputs, FirstKindDeclines) {
  const GateOptions options;
  const ExprId P = add({pw(x, I(3)), mul({I(-1), x})});
  const ExprId quad = add({pw(x, I(2)), I(1)});
  const ExprId quintic = add({pw(x, I(5)), I(1)});
  struct Row {
    ExprId A, B, P;
  };
  for (const Row& r : std::vector<Row>{{I(1), pw(P, I(-1)), P},
                                       {I(0), I(1), P},
                                       {I(0), pw(quad, I(-1)), quad},
                                       {I(0), pw(quintic, I(-1)), quintic},
                                       {I(0), I(0), P}}) {
    EXPECT_FALSE(genus1_elliptic_firstkind_output(r.A, r.B, r.P, x, pool, options).has_value()) << show(r.B);
  }
}

TEST_F(EllipticOutputs, HigherKindCandidateLists) {
  const ExprId P = add({pw(x, I(3)), mul({I(-1), x})});
  const auto a = genus1_higherkind_ansatz(I(0), I(1), P, x, pool);
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->lists.size(), 4u);
  EXPECT_EQ(a->lists[0].size(), 4u);
  EXPECT_EQ(a->lists[1].size(), 6u);
  EXPECT_EQ(a->lists[2].size(), 5u);
  EXPECT_EQ(a->lists[3].size(), 7u);
  EXPECT_EQ(show(a->lists[1][2]), show(mul({sq(P), pw(add({x, I(1)}), I(-1))})));
  EXPECT_EQ(show(a->lists[1][3]), show(mul({sq(P), pw(add({x, I(1)}), I(-2))})));
  // B = x²: the algebraic block runs to x³·√P.
  const auto b = genus1_higherkind_ansatz(I(0), pw(x, I(2)), P, x, pool);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(show(b->lists[0][3]), show(mul({pw(x, I(3)), sq(P)})));
  EXPECT_EQ(b->lists[0].size(), 6u);
  // B = 1/(x − 2): the pair (2, 3/2), the EllipticPi lists, no branch point.
  const auto c = genus1_higherkind_ansatz(I(0), pw(add({x, I(-2)}), I(-1)), P, x, pool);
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->lists.size(), 6u);
  EXPECT_NE(show(c->lists[4].back()).find("EllipticPi(3/2, "), std::string::npos);
  // A negative leading coefficient on (x² + 1)(x² + 4) has no reduction; a
  // zero B is no integrand.
  const ExprId neg = mul({I(-1), add({pw(x, I(2)), I(1)}), add({pw(x, I(2)), I(4)})});
  EXPECT_FALSE(genus1_higherkind_ansatz(I(0), I(1), neg, x, pool).has_value());
  EXPECT_FALSE(genus1_higherkind_ansatz(I(0), I(0), P, x, pool).has_value());
}

TEST_F(EllipticOutputs, HigherKindAnswer) {
  const ExprId P = add({pw(x, I(3)), mul({I(-1), x})});
  // A pending cancellation stops the candidate lists before any fit.
  request_cancel();
  const auto stopped = genus1_elliptic_higherkind_output(I(0), I(1), P, x, pool, GateOptions{});
  clear_cancel();
  EXPECT_FALSE(stopped.has_value());
  const auto F = genus1_elliptic_higherkind_output(I(0), I(1), P, x, pool, GateOptions{});
  ASSERT_TRUE(F.has_value());
  expect_derivative(*F, [](double t) { return std::sqrt(t * t * t - t); }, {1.3, 2.4, 5.5});
  // 1/((x − 2)·√P), B = 1/((x − 2)·P): an EllipticPi answer, real for x > 2
  // (below 2 the characteristic times sin²φ exceeds 1).
  const ExprId B = pw(mul({add({x, I(-2)}), P}), I(-1));
  const auto G = genus1_elliptic_higherkind_output(I(0), B, P, x, pool, GateOptions{});
  ASSERT_TRUE(G.has_value());
  EXPECT_NE(show(*G).find("EllipticPi"), std::string::npos);
  expect_derivative(*G, [](double t) { return 1 / ((t - 2) * std::sqrt(t * t * t - t)); }, {2.6, 4.0, 7.0});
}

TEST_F(EllipticOutputs, EllipticPiIngredients) {
  const ExprId phi = pool.func("atan", {x});
  const ExprId m = pool.rational_i32(3, 4);
  const auto pairs = pole_characteristics({1.0, 0.0, 3.0}, {3.0 + 1e-8}, phi, x, pool);
  ASSERT_EQ(pairs.size(), 1u);  // 0: sin φ = 0; 3: at a root
  EXPECT_NEAR(pairs[0].second, 2.0, 1e-12);
  std::vector<ExprId> terms;
  elliptic_pi_terms(pairs, phi, m, pool, terms);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0], simp(pool.func("EllipticPi", {I(2), phi, m})));
  const auto branch = branch_points_of_poles(pairs, phi, x, pool);
  ASSERT_EQ(branch.size(), 1u);
  EXPECT_NEAR(branch[0], -1.0, 1e-9);
  const ExprId sp = sq(add({pw(x, I(2)), I(3)}));
  const auto logs = branch_point_log_terms(sp, x, pool, -1.0);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], pool.func("log", {add({x, I(1)})}));
  EXPECT_EQ(show(logs[1]), show(pool.func("log", {add({sp, I(2)})})));
  // EllipticPi has no f64 value once n·sin²φ reaches 1 (a pole of its
  // integrand on [0, φ]); below that it evaluates.
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId n32 = pool.rational_i32(3, 2);
  EXPECT_FALSE(eval_f64_at(pool.func("EllipticPi", {n32, pool.float_(53, 1.2), half}), x, 0.0, pool).has_value());
  EXPECT_TRUE(eval_f64_at(pool.func("EllipticPi", {n32, pool.float_(53, 0.6), half}), x, 0.0, pool).has_value());
  // sin²φ = 1 at x = 1 for φ = asin(√(2/(x + 1))): no characteristic.
  const ExprId asin_phi = pool.func("asin", {sq(mul({I(2), pw(add({x, I(1)}), I(-1))}))});
  EXPECT_TRUE(pole_characteristics({1.0}, {}, asin_phi, x, pool).empty());
  // A monotone sin²φ has no second point.
  const ExprId mono = pool.func("asin", {sq(mul({I(2), pw(add({x, I(45)}), I(-1))}))});
  EXPECT_TRUE(branch_points_of_poles({{2.0, 23.5}}, mono, x, pool).empty());
}

TEST_F(EllipticOutputs, ThroughIntegrate) {
  const ExprId P1 = mul({add({pw(x, I(2)), I(1)}), add({pw(x, I(2)), I(4)})});
  auto r1 = integrate(pw(sq(P1), I(-1)), x, pool);
  ASSERT_TRUE(r1.ok()) << r1.error().text;
  EXPECT_STREQ(r1.value().steps.back().rule, "genus1_elliptic_firstkind_output");
  expect_derivative(r1.value().value, [](double t) { return 1 / std::sqrt((t * t + 1) * (t * t + 4)); }, {-1.7, 0.9});

  const ExprId P2 = add({pw(x, I(3)), mul({I(-1), x})});
  auto r2 = integrate(sq(P2), x, pool);
  ASSERT_TRUE(r2.ok()) << r2.error().text;
  EXPECT_STREQ(r2.value().steps.back().rule, "genus1_elliptic_higherkind_output");
  expect_derivative(r2.value().value, [](double t) { return std::sqrt(t * t * t - t); }, {1.5, 3.5});
}

// An answer whose amplitude is real on some cells between the real roots of
// P only states the region where it holds in its step: one run of cells as
// two bounds, several runs as one product positive on them, bounds that are
// surds written exactly, a real pole of the integrand a bound as well; an
// answer that holds on the whole line states nothing.
TEST_F(EllipticOutputs, ThroughIntegrateStatesWhereItHolds) {
  const ExprId x2 = pw(x, I(2)), x3 = pw(x, I(3)), x4 = pw(x, I(4));
  struct Case {
    ExprId P;
    bool reciprocal;
    std::vector<std::string> conditions;
    std::optional<ExprId> pole = std::nullopt;
  };
  const Case cases[] = {
      {add({x3, mul({I(-1), x})}), true, {"((x + 1) * (x + -1)) > 0"}},
      {add({x3, mul({I(-1), x})}), false, {"((x + 1) * (x + -1)) > 0"}},
      {add({x3, mul({I(-2), x})}), true, {"(x^2 + -2) > 0"}},
      {add({x4, mul({I(-5), x2}), I(4)}), true, {"(x + 2) > 0", "((x * -1) + 1) > 0"}},
      {add({x4, mul({I(-3), x2}), I(1)}),
       true,
       {"(x + 1/2 + (1/2 * sqrt(5))) > 0", "((x * -1) + -1/2 + (1/2 * sqrt(5))) > 0"}},
      {mul({add({x2, I(1)}), add({x2, I(4)})}), true, {}},
      // A real pole of B splits its cell: the EllipticPi answer holds past it.
      {add({x3, mul({I(-1), x})}), true, {"(x + -2) > 0"}, add({x, I(-2)})},
  };
  for (const Case& c : cases) {
    ExprId f = c.reciprocal ? pw(sq(c.P), I(-1)) : sq(c.P);
    if (c.pole) f = mul({f, pw(*c.pole, I(-1))});
    auto r = integrate(f, x, pool);
    ASSERT_TRUE(r.ok()) << show(f) << ": " << r.error().text;
    std::vector<std::string> got;
    for (const SideCondition& s : r.value().steps.back().side_conditions) got.push_back(s.fmt(pool));
    EXPECT_EQ(got, c.conditions) << show(f);
  }
}

}  // namespace
}  // namespace veltrane
