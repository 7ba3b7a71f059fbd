#include "integrate/antiderivative_gate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <vector>

#include "eval/eval_f64.hpp"
#include "integrate/algebraic/box_search.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

struct AntiderivativeGate : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  std::vector<double> points{0.3, 0.7, 1.1, 1.6, 2.2, 2.9, 3.4};
  GateOptions sampled_only() {
    GateOptions o;
    o.box_stage = BoxStage::Off;
    o.sample_tol = 1e-7;
    o.min_samples = 3;
    return o;
  }
  // The box tests measure residuals of 10⁻⁹ and more on purpose, which the
  // ball test of the samples would reject before any box is enclosed.
  GateOptions with_boxes(BoxStage stage) {
    GateOptions o = sampled_only();
    o.ball_check = false;
    o.box_stage = stage;
    o.box = BoxEnclosureSettings{6, 1e-7, 16, 2, 96};
    o.min_samples = 2;
    return o;
  }
};

TEST_F(AntiderivativeGate, ExactResidualNeedsNoSample) {
  // F = x³/3 + x for f = x² + 1: the residual simplifies to 0, so no sample
  // is looked at (the plan has none).
  const ExprId F = pool.add({pool.mul({pool.rational_i32(1, 3), pw(x, I(3))}), x});
  const ExprId fx = pool.add({pw(x, I(2)), I(1)});
  NumericCheckPlan empty;
  GateVerdict v = gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, empty, sampled_only(), pool);
  EXPECT_TRUE(std::holds_alternative<GateExact>(v));
  // With the exact stage off, the empty plan gives too few samples.
  GateOptions o = sampled_only();
  o.exact_first = false;
  v = gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, empty, o, pool);
  ASSERT_TRUE(std::holds_alternative<GateFailed>(v));
  const auto& reason = std::get<GateFailed>(v).reason;
  ASSERT_TRUE(std::holds_alternative<GateTooFewSamples>(reason));
  EXPECT_EQ(std::get<GateTooFewSamples>(reason).found, 0u);
  EXPECT_EQ(std::get<GateTooFewSamples>(reason).required, 3u);
  // Asking for the exact level turns a sampled success into a failure.
  o.min_level = 2;
  NumericCheckPlan plan{points, {}, {}};
  v = gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, plan, o, pool);
  ASSERT_TRUE(std::holds_alternative<GateFailed>(v));
  EXPECT_EQ(std::get<GateLevelBelow>(std::get<GateFailed>(v).reason).reached, 0);
}

// The caller's zero test: tried on the simplified residual only when
// simplification leaves it non-zero, and only with the exact stage on. A
// proof gives Exact without a sample; a refusal leaves the samples to decide.
TEST_F(AntiderivativeGate, CallersZeroTestAfterSimplification) {
  // (tan x)′ = cos⁻² x against 1 + tan² x: equal, but not cancelled by
  // simplification.
  const ExprId F = f("tan", x);
  const ExprId fx = pool.add({I(1), pw(f("tan", x), I(2))});
  NumericCheckPlan plan{points, {}, {}};
  std::vector<ExprId> asked;
  GateOptions o = sampled_only();
  o.exact_zero = [&](ExprId r) {
    asked.push_back(r);
    return true;
  };
  EXPECT_TRUE(std::holds_alternative<GateExact>(
      gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, NumericCheckPlan{}, o, pool)));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(is_literal_zero(asked[0], pool));
  // Not asked when simplification already gives 0.
  const ExprId G = pool.mul({pool.rational_i32(1, 3), pw(x, I(3))});
  EXPECT_TRUE(std::holds_alternative<GateExact>(
      gate_box_enclosure(G, GateIntegrand{nullptr, pw(x, I(2))}, x, NumericCheckPlan{}, o, pool)));
  EXPECT_EQ(asked.size(), 1u);
  // A refusal: the samples decide (and agree).
  o.exact_zero = [](ExprId) { return false; };
  EXPECT_TRUE(std::holds_alternative<GateSampled>(gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, plan, o, pool)));
  // Without the exact stage the test is never asked.
  o.exact_first = false;
  o.exact_zero = [&](ExprId r) {
    asked.push_back(r);
    return true;
  };
  EXPECT_TRUE(std::holds_alternative<GateSampled>(gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, plan, o, pool)));
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(AntiderivativeGate, SamplesTheirMismatchesAndTooFew) {
  // F = -cos(x)/1 with f = sin x: exact; a wrong F = cos x mismatches at the
  // first usable point.
  const ExprId fx = f("sin", x);
  NumericCheckPlan plan{points, {}, {}};
  GateOptions o = sampled_only();
  o.exact_first = false;
  GateVerdict good = gate_box_enclosure(pool.mul({I(-1), f("cos", x)}), GateIntegrand{nullptr, fx}, x, plan, o, pool);
  ASSERT_TRUE(std::holds_alternative<GateSampled>(good));
  EXPECT_EQ(std::get<GateSampled>(good).samples, points.size());
  GateVerdict bad = gate_box_enclosure(f("cos", x), GateIntegrand{nullptr, fx}, x, plan, o, pool);
  ASSERT_TRUE(std::holds_alternative<GateSampleMismatch>(bad));
  EXPECT_EQ(std::get<GateSampleMismatch>(bad).point, 0.3);
  // F′ infinite where f is finite: a mismatch with +∞. F = log(x − 0.3·…):
  // F = log(10x − 3) has F′ = 10/(10x − 3), infinite at 0.3.
  const ExprId F = f("log", pool.add({pool.mul({I(10), x}), I(-3)}));
  GateVerdict inf = gate_box_enclosure(F, GateIntegrand{nullptr, I(1)}, x, plan, o, pool);
  ASSERT_TRUE(std::holds_alternative<GateSampleMismatch>(inf));
  EXPECT_EQ(std::get<GateSampleMismatch>(inf).difference, std::numeric_limits<double>::infinity());
  // A domain predicate that admits only two points: too few for three.
  NumericCheckPlan narrow{points, {}, [](double p) { return p > 2.5; }};
  GateVerdict few = gate_box_enclosure(pool.mul({I(-1), f("cos", x)}), GateIntegrand{nullptr, fx}, x, narrow, o, pool);
  ASSERT_TRUE(std::holds_alternative<GateFailed>(few));
  EXPECT_EQ(std::get<GateTooFewSamples>(std::get<GateFailed>(few).reason).found, 2u);
  // The caller's evaluator replaces f in the sampling stage.
  const F64Target wrong = [](double) { return std::optional<double>(5.0); };
  GateVerdict ev = gate_box_enclosure(pool.mul({I(-1), f("cos", x)}), GateIntegrand{&wrong, fx}, x, plan, o, pool);
  EXPECT_TRUE(std::holds_alternative<GateSampleMismatch>(ev));
}

// Samples that agree within the tolerance of doubles are not enough: a
// residual the doubles cannot see is told apart at the precision of balls.
TEST_F(AntiderivativeGate, SamplesAgreeAtTheWorkingPrecision) {
  NumericCheckPlan plan{points, {}, {}};
  GateOptions o = sampled_only();
  o.exact_first = false;
  struct Case {
    const char* what;
    ExprId F;
    ExprId f;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"x for 1 + 10^-9", x, pool.add({I(1), pool.rational_i32(1, 1000000000)}), false},
      {"x for 1 + 2^-60", x, pool.add({I(1), pool.pow(I(2), I(-60))}), false},
      {"sin x for cos x", f("sin", x), f("cos", x), true},
      // erf′ carries the 53-bit Float 2/√π: it meets exp(−x²)·2/√π to its own bits.
      {"erf x for 2/sqrt(pi) exp(-x^2)", f("erf", x),
       pool.mul({I(2), pool.pow(pool.pi_symbol(), pool.rational_i32(-1, 2)), f("exp", pool.mul({I(-1), pw(x, I(2))}))}),
       true},
  };
  for (const Case& c : cases) {
    GateVerdict v = gate_box_enclosure(c.F, GateIntegrand{nullptr, c.f}, x, plan, o, pool);
    EXPECT_EQ(gate_accepts(v), c.accepted) << c.what;
  }
}

TEST_F(AntiderivativeGate, BoxStageCertifiesWithinItsBudget) {
  // F = x for f = 1 + 10⁻⁹: the residual −10⁻⁹ is not zero, agrees at the
  // samples and is certified on the first box; one box is enough.
  const ExprId F = x;
  const ExprId fx = pool.add({I(1), pool.rational_i32(1, 1000000000)});
  GateOptions o = with_boxes(BoxStage::Optional);
  NumericCheckPlan plan{points, {{0.5, 1.5}, {2.0, 3.0}, {3.0, 4.0}}, {}};
  GateVerdict v = gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, plan, o, pool);
  ASSERT_TRUE(std::holds_alternative<GateCertified>(v));
  const auto& c = std::get<GateCertified>(v);
  EXPECT_EQ(c.boxes.size(), 2u);  // the budget of two enclosures
  EXPECT_EQ(c.boxes[0].lo, 0.5);
  EXPECT_LE(c.max_bound, 1e-7);
  EXPECT_GE(c.max_bound, 1e-9);
  EXPECT_EQ(c.samples, points.size());
  // Asking for the exact level fails it.
  o.min_level = 2;
  GateVerdict lv = gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, plan, o, pool);
  ASSERT_TRUE(std::holds_alternative<GateFailed>(lv));
  EXPECT_EQ(std::get<GateLevelBelow>(std::get<GateFailed>(lv).reason).reached, 1);
  o.min_level = 0;
  // No box at all: the optional stage keeps the sampled verdict, the
  // required one fails with the text.
  NumericCheckPlan no_boxes{points, {}, {}};
  EXPECT_TRUE(
      std::holds_alternative<GateSampled>(gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, no_boxes, o, pool)));
  GateOptions req = with_boxes(BoxStage::Required);
  req.exact_first = false;
  GateVerdict failed = gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, no_boxes, req, pool);
  ASSERT_TRUE(std::holds_alternative<GateFailed>(failed));
  EXPECT_EQ(std::get<std::string>(std::get<GateFailed>(failed).reason), "the caller supplied no in-domain box");
  // A residual −10⁻⁹·log x, tiny at the samples and undefined in f64 on a
  // box of negative x: nothing survives the pre-screen.
  const ExprId lx = f("log", x);
  const ExprId Fl = pool.add({pool.mul({x, lx}), pool.mul({I(-1), x})});
  const ExprId fl = pool.mul({pool.add({I(1), pool.rational_i32(1, 1000000000)}), lx});
  NumericCheckPlan negative{points, {{-2.0, -1.0}}, {}};
  GateVerdict pv = gate_box_enclosure(Fl, GateIntegrand{nullptr, fl}, x, negative, req, pool);
  ASSERT_TRUE(std::holds_alternative<GateFailed>(pv));
  EXPECT_EQ(std::get<std::string>(std::get<GateFailed>(pv).reason), "no box survived the f64 pre-screen");
}

// A residual that is not small: the budget of two boxes is spent, each
// failure names its box and bound.
TEST_F(AntiderivativeGate, BoxBudgetAndFailureText) {
  // F = x with f = 1 + 1e-9·x²... use an f64 residual of size 1e-6: the
  // samples agree within 1e-7·(1 + |f|) relative, the boxes do not.
  const ExprId tiny = pool.rational_i32(1, 2000000);
  const ExprId F = x;
  const ExprId fx = pool.add({I(1), tiny});
  GateOptions req = with_boxes(BoxStage::Required);
  req.exact_first = false;
  req.sample_tol = 1e-5;
  NumericCheckPlan plan{points, {{0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}}, {}};
  GateVerdict v = gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, plan, req, pool);
  ASSERT_TRUE(std::holds_alternative<GateFailed>(v));
  const std::string text = std::get<std::string>(std::get<GateFailed>(v).reason);
  // Two enclosures are made: [0, 1] fails and is split (its halves queue
  // behind the other boxes), then [1, 2] fails and the budget is spent.
  EXPECT_EQ(text.rfind("residual bound 5.000e-7 on [1, 2] exceeds the tolerance 1.000e-7 (budget exhausted: ", 0), 0u)
      << text;
  // The optional stage falls back to the sampled verdict.
  GateOptions opt = req;
  opt.box_stage = BoxStage::Optional;
  EXPECT_TRUE(
      std::holds_alternative<GateSampled>(gate_box_enclosure(F, GateIntegrand{nullptr, fx}, x, plan, opt, pool)));
}

TEST_F(AntiderivativeGate, FitSnapsCoefficients) {
  GateTolerances tol{1e-7, 1e-10, 1e-12, 60};
  EXPECT_EQ(gate_snap_coefficient(0.49999999997, tol), 0.5);
  EXPECT_EQ(gate_snap_coefficient(0.3333333, tol), 0.3333333);
  EXPECT_EQ(gate_snap_coefficient(5e-11, tol), 0.0);
  EXPECT_EQ(gate_snap_coefficient(2e-10, tol), 2e-10);  // 0 is proposed but too far
  // Fit x·eˣ ≈ c₁·x·eˣ + c₂·eˣ: c = (1, −1).
  const ExprId ex = f("exp", x);
  const std::vector<ExprId> basis{pool.mul({x, ex}), ex};
  const ExprId fx = pool.mul({x, ex});
  const F64Target target = [&](double p) { return eval_f64_at(fx, x, p, pool); };
  auto c = gate_sample_check(basis, x, points, target, tol, pool);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[0], 1.0);
  EXPECT_EQ((*c)[1], -1.0);
  // As many points as unknowns is not enough; a constant basis entry has a
  // zero column.
  EXPECT_FALSE(gate_sample_check(basis, x, {0.3, 0.7}, target, tol, pool));
  EXPECT_FALSE(gate_sample_check({x, I(3)}, x, points, target, tol, pool));
  // The whole gate: the first basis cannot fit, the second passes.
  const CoefficientRecognizer rational = [](ExprPool& p, double v) {
    return p.rational_i64(static_cast<std::int64_t>(std::llround(v * 60)), 60);
  };
  NumericCheckPlan plan{points, {}, {}};
  auto found = antiderivative_gate({{ex}, basis}, points, target, rational, GateIntegrand{nullptr, fx}, x, plan, tol,
                                   sampled_only(), pool);
  ASSERT_TRUE(found);
  EXPECT_TRUE(gate_accepts(found->first));
  for (double p : {0.4, 1.9}) {
    const double h = 1e-6;
    const double d =
        (*eval_f64_at(found->second, x, p + h, pool) - *eval_f64_at(found->second, x, p - h, pool)) / (2 * h);
    EXPECT_NEAR(d, *target(p), 1e-5);
  }
  EXPECT_FALSE(least_squares_solve({{1.0, 2.0}}, {1.0}, 0));
  EXPECT_FALSE(least_squares_solve({{1.0}}, {1.0}, 2));
}

TEST_F(AntiderivativeGate, NegationAndZero) {
  const ExprId e = pool.add({x, pool.add({I(2), f("sin", x)})});
  const ExprId n = negate_distributed(e, pool);
  for (double p : {0.5, 2.0}) EXPECT_NEAR(*eval_f64_at(n, x, p, pool), -*eval_f64_at(e, x, p, pool), 1e-12);
  EXPECT_TRUE(is_literal_zero(I(0), pool));
  EXPECT_TRUE(is_literal_zero(pool.float_(53, 0.0), pool));
  EXPECT_FALSE(is_literal_zero(pool.float_(53, 1e-300), pool));
  EXPECT_FALSE(is_literal_zero(x, pool));
}

TEST_F(AntiderivativeGate, SamplePredicates) {
  PositiveAndBoundedCheck pb{x, pw(x, I(-1)), x, &pool};
  EXPECT_FALSE(pb(0.001));  // u(x) = 0.001 exactly
  EXPECT_TRUE(pb(0.5));
  PositiveAndBoundedCheck bound{x, pool.integer(1000000), x, &pool};
  EXPECT_FALSE(bound(0.5));                          // |w| = 10⁶ exactly
  const std::vector<double> coeffs{-1.0, 0.0, 1.0};  // x² − 1
  IntervalPolyPositiveCheck ip{{2.0}, -5.0, 5.0, &coeffs};
  EXPECT_FALSE(ip(-5.0));
  EXPECT_FALSE(ip(5.0));
  EXPECT_FALSE(ip(0.5));
  EXPECT_TRUE(ip(3.0));
  EXPECT_FALSE(ip(2.0 + 3e-6 * 0.999));
  const std::vector<double> none;
  EXPECT_FALSE((IntervalPolyPositiveCheck{{}, -5.0, 5.0, &none})(3.0));
  EXPECT_FALSE(ip(std::nan("")));
  FinitePositiveOrAnyCheck any{pool.mul({I(-1), x}), x, &pool, true};
  EXPECT_TRUE(any(2.0));
  FinitePositiveOrAnyCheck positive{pool.rational_i32(1, 10000), x, &pool, false};
  EXPECT_FALSE(positive(2.0));
  FiniteValueCheck fin{pw(x, I(-1)), x, &pool};
  EXPECT_FALSE(fin(0.0));
  EXPECT_TRUE(fin(1.0));
}

TEST_F(AntiderivativeGate, BoxSplitting) {
  std::deque<GateWorkItem> q;
  subdivide_box({0.0, 1.0, 3}, x, x, pool, q);
  subdivide_box({0.0, 0.19, 0}, x, x, pool, q);
  EXPECT_TRUE(q.empty());
  subdivide_box({0.0, 0.2, 0}, x, x, pool, q);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].depth, 1u);
  EXPECT_DOUBLE_EQ(q[1].hi - q[1].lo, 0.1);
  // A pole at the left half's midpoint: only the right half is queued.
  q.clear();
  const ExprId pole = pw(pool.add({x, pool.rational_i32(-1, 4)}), I(-1));
  subdivide_box({0.0, 1.0, 0}, pole, x, pool, q);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].lo, 0.5);
  // The five-point pre-screen.
  auto boxes = collect_finite_boxes({{0.0, 1.0}, {-1.0, 0.5}, {2.0, 3.0}}, pole, x, pool);
  EXPECT_EQ(boxes, (std::vector<std::pair<double, double>>{{-1.0, 0.5}, {2.0, 3.0}}));
  EXPECT_FALSE(
      gate_first_accepted_candidate({}, GateIntegrand{nullptr, x}, x, NumericCheckPlan{}, GateOptions{}, pool));
}

TEST_F(AntiderivativeGate, SinSquareSamples) {
  // sin² = 1 at π/2 and below 1e-12 at π are dropped.
  auto s = sin_square_reciprocal_samples({std::numbers::pi / 2, std::numbers::pi, 1.0, 2.0}, {2.0}, x, x, pool);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].first, 1.0);
  EXPECT_NEAR(s[0].second, 1 / (std::sin(1.0) * std::sin(1.0)), 1e-12);
  // The first bracketed root scanning up from −40: −12π − 0.3.
  auto r = repeated_sin_square_abscissae({{0.3, 0.0}}, x, x, pool);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0], -12 * std::numbers::pi - 0.3, 1e-6);
}

}  // namespace
}  // namespace veltrane
