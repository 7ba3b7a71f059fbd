// The genus-one logarithm: answers checked by a central difference of the
// answer in double precision (not by the symbolic derivative the route's
// own check uses), and its refusals.
#include "integrate/algebraic/genus1_log.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "assume/assume.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

QPoly g1p(std::initializer_list<BigRat> cs) {
  QPoly p(cs);
  qpoly_trim(p);
  return p;
}

class Genus1Log : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(int n) { return pool.integer(n); }
  ExprId sq(ExprId a) { return pool.func("sqrt", {a}); }
  ExprId inv(ExprId a) { return pool.pow(a, I(-1)); }
  ExprId poly(const QPoly& p) { return qpoly_to_expr(p, x, pool); }
  const QPoly cubic = g1p({1, 0, 0, 1});  // x³ + 1
  ExprId y = sq(poly(cubic));

  // F′ by a central difference against f at points where both are finite
  // (the logarithms are real where their argument is positive: x > 0 for
  // the forms here); at least three must be.
  void expect_antiderivative(ExprId F, ExprId f, const std::vector<double>& points) {
    int agreed = 0;
    for (double p : points) {
      const double h = 1e-5 * (1 + std::fabs(p));
      const auto hi = eval_f64_at(F, x, p + h, pool);
      const auto lo = eval_f64_at(F, x, p - h, pool);
      const auto v = eval_f64_at(f, x, p, pool);
      if (!hi || !lo || !v || !std::isfinite(*hi) || !std::isfinite(*lo) || !std::isfinite(*v)) continue;
      EXPECT_NEAR((*hi - *lo) / (2 * h), *v, 1e-6 * (1 + std::fabs(*v)))
          << "at " << p << ": F = " << display_plain(pool, F);
      ++agreed;
    }
    EXPECT_GE(agreed, 3) << display_plain(pool, F);
  }
  ExprId ratfn_expr(const RatFn& r) { return pool.mul({poly(r.num), inv(poly(r.den))}); }
  // F with every log(u) read as ½·log(u²): real wherever u ≠ 0, with the
  // same derivative, for answers whose argument is negative at the points.
  ExprId real_logs(ExprId F) {
    SubsMapping m;
    std::vector<ExprId> todo{F};
    while (!todo.empty()) {
      const ExprId e = todo.back();
      todo.pop_back();
      const ExprNode& n = pool.get(e);
      if (const auto* f = std::get_if<node::Func>(&n)) {
        if (f->name == "log" && f->args.size() == 1) {
          m[e] = pool.mul({pool.rational_i32(1, 2), pool.func("log", {pool.pow(f->args[0], I(2))})});
          continue;
        }
        todo.insert(todo.end(), f->args.begin(), f->args.end());
      } else if (const auto* a = std::get_if<node::Add>(&n)) {
        todo.insert(todo.end(), a->args.begin(), a->args.end());
      } else if (const auto* mu = std::get_if<node::Mul>(&n)) {
        todo.insert(todo.end(), mu->args.begin(), mu->args.end());
      } else if (const auto* pw = std::get_if<node::Pow>(&n)) {
        todo.push_back(pw->base);
        todo.push_back(pw->exp);
      }
    }
    return subs(F, m, pool);
  }
  // f = B·y as the list [0, B].
  std::vector<RatFn> on_y(const QPoly& num, const QPoly& den) { return {RatFn::from_i64(0), RatFn::make(num, den)}; }
};

TEST_F(Genus1Log, ThroughIntegrate) {
  // ∫ dx/(x√(x³+1)) = ⅓·log((√(x³+1) − 1)/(√(x³+1) + 1)).
  const ExprId f = inv(pool.mul({x, y}));
  const auto r = integrate(f, x, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_STREQ(r.value().steps.back().rule, "genus1_elliptic_log");
  const ExprId F = r.value().value;
  expect_antiderivative(F, f, {0.37, 0.9, 1.7, 2.6, 4.1, -0.5, -0.8});
  // It differs from the closed form by a constant.
  const ExprId want = pool.mul(
      {pool.rational_i32(1, 3), pool.func("log", {pool.mul({pool.add({y, I(-1)}), inv(pool.add({y, I(1)}))})})});
  const double d1 = *eval_f64_at(F, x, 0.6, pool) - *eval_f64_at(want, x, 0.6, pool);
  const double d2 = *eval_f64_at(F, x, 3.3, pool) - *eval_f64_at(want, x, 3.3, pool);
  EXPECT_NEAR(d1, d2, 1e-9);
}

TEST_F(Genus1Log, Answers) {
  struct Case {
    const char* what;
    std::vector<RatFn> f;
  };
  // D(y/x) = (x³ − 2)/(2x²·y): an algebraic part.
  const QPoly xP = qpoly_mul(g1p({0, 1}), cubic);
  const QPoly x2P = qpoly_mul(g1p({0, 0, 2}), cubic);
  const std::vector<Case> cases = {
      {"1/(x y)", on_y(g1p({1}), xP)},
      {"10^6/(x y): the gcd keeps the line steps few", on_y(g1p({1000000}), xP)},
      {"(x³ + 2x − 2)/(2x² y): y/x plus the logarithm", on_y(g1p({-2, 2, 0, 1}), x2P)},
      {"(x³ − 2)/(2x² y) = D(y/x): no remainder, no logarithm", on_y(g1p({-2, 0, 0, 1}), x2P)},
  };
  for (const Case& c : cases) {
    const std::optional<ExprId> F = genus1_log(cubic, c.f, x, pool);
    ASSERT_TRUE(F.has_value()) << c.what;
    const ExprId f = pool.add({ratfn_expr(c.f[0]), pool.mul({ratfn_expr(c.f[1]), y})});
    expect_antiderivative(*F, f, {0.37, 0.9, 1.7, 2.6, 4.1, -0.5, -0.8});
  }
  // Quartic radicands, one for each quartic model: x = t/(t − 1) takes
  // dx/(x·√(x³ + 1)) to −(t − 1)/(t·√Q) with Q = (t − 1)(2t³ − 3t² + 3t − 1),
  // whose rational root 1 gives the model; x⁴ − x² + 1 has no rational root
  // and the model is built at its point (−1, 1).
  struct Quartic {
    const char* what;
    QPoly P;
    std::vector<RatFn> f;
  };
  const QPoly q1 = g1p({1, -4, 6, -5, 2});
  const QPoly q2 = g1p({1, 0, -1, 0, 1});
  for (const Quartic& c : {Quartic{"root model", q1, on_y(g1p({1, -1}), qpoly_mul(g1p({0, 1}), q1))},
                           Quartic{"point model", q2, on_y(g1p({1}), qpoly_mul(g1p({0, 1}), q2))}}) {
    const std::optional<ExprId> F = genus1_log(c.P, c.f, x, pool);
    ASSERT_TRUE(F.has_value()) << c.what;
    const ExprId f = pool.mul({ratfn_expr(c.f[1]), sq(poly(c.P))});
    expect_antiderivative(real_logs(*F), f, {0.37, 0.9, 1.7, 2.6, 4.1, -0.5, -0.8});
  }
  // The zero integrand: a constant (log 1 simplified away).
  const std::optional<ExprId> zero = genus1_log(cubic, {RatFn::from_i64(0), RatFn::from_i64(0)}, x, pool);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(is_zero_number(*zero, pool)) << display_plain(pool, *zero);
}

// a·D log(y − x − 1) + b·D log((y − 1)/(y + 1)) on y² = x³ + 1: residues a
// at (−1, 0) (a ramified place whose branch of y has the irrational
// coefficient √3), a + 3b at (0, 1), −3b at (0, −1), a at (2, 3) and −3a at
// ∞, all points of the torsion group ℤ/6. With b = (a + 1)/3 and a coprime
// to 3 the primitive divisor has order 3, so the line construction would
// take 3·Σ|k| steps; past 4096 the candidate is declined before any line is
// built.
TEST_F(Genus1Log, LineStepLimit) {
  const auto integrand = [&](const BigRat& a, const BigRat& b) {
    // D log(y − x − 1) = (3x² − 2x − 2)/(2(x³ − x² − 2x)) + y·(x³ + 3x² − 2)/(2x(x − 2)(x + 1)(x³ + 1)),
    // D log((y − 1)/(y + 1)) = y·3/(x(x³ + 1)).
    const QPoly den = qpoly_mul(g1p({0, 1}), qpoly_mul(g1p({-2, 1}), qpoly_mul(g1p({1, 1}), cubic)));
    RatFn A = RatFn::make(qpoly_scale(g1p({-2, -2, 3}), a), g1p({0, -4, -2, 2}));
    RatFn B = RatFn::make(qpoly_add(qpoly_scale(g1p({-2, 0, 3, 1}), a), qpoly_scale(g1p({-12, -6, 6}), b)),
                          qpoly_scale(den, BigRat(2)));
    return std::vector<RatFn>{A, B};
  };
  struct Case {
    const char* what;
    BigRat a, b;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"a = 1, b = 1/3: 24 steps", BigRat(1), BigRat(1, 3), true},
      {"a = 10, b = 11/3: 246 steps", BigRat(10), BigRat(11, 3), true},
      {"a = 400, b = 401/3: Σ|k| = 3202, but 9606 steps", BigRat(400), BigRat(401, 3), false},
      {"a = 2000, b = 1: Σ|k| = 8006", BigRat(2000), BigRat(1), false},
  };
  for (const Case& c : cases) {
    const std::vector<RatFn> f = integrand(c.a, c.b);
    const std::optional<ExprId> F = genus1_log(cubic, f, x, pool);
    ASSERT_EQ(F.has_value(), c.answers) << c.what;
    if (!F) continue;
    const ExprId fe = pool.add({ratfn_expr(f[0]), pool.mul({ratfn_expr(f[1]), y})});
    expect_antiderivative(*F, fe, {0.37, 0.9, 1.7, 2.6, 4.1, 5.5, 7.3, -0.5});
  }
}

TEST_F(Genus1Log, Refusals) {
  const QPoly xP = qpoly_mul(g1p({0, 1}), cubic);
  struct Case {
    const char* what;
    QPoly P;
    std::vector<RatFn> f;
  };
  const std::vector<Case> cases = {
      {"degree 5", g1p({1, 0, 0, 0, 0, 1}), on_y(g1p({1}), qpoly_mul(g1p({0, 1}), g1p({1, 0, 0, 0, 0, 1})))},
      {"(x − 1)²(x + 2) is not squarefree", g1p({2, -3, 0, 1}), on_y(g1p({1}), g1p({0, 1}))},
      // The residues are torsion, but dx/y has none: no logarithm gives it.
      {"1/(x y) + 1/y", cubic, on_y(qpoly_add(g1p({1}), g1p({0, 1})), xP)},
      // (x − 2)·y has residues ±1 over x = 2 at the points (2, ±3) of order 6,
      // but a non-elementary part remains.
      {"1/((x − 2) y)", cubic, on_y(g1p({1}), qpoly_mul(g1p({-2, 1}), cubic))},
      // 5x⁴ + 3 has no rational root and no small point.
      // D(y) = 3x²/(2y) has a squarefree denominator: Hermite reduction
      // leaves it, no residue, and log 1 is no antiderivative.
      {"3x²/(2y)", cubic, on_y(g1p({0, 0, 3}), qpoly_scale(cubic, BigRat(2)))},
      {"quartic without a point", g1p({3, 0, 0, 0, 5}), on_y(g1p({1}), qpoly_mul(g1p({0, 1}), g1p({3, 0, 0, 0, 5})))},
      // Candidates whose error is below the numeric check's tolerance: the
      // exact test of c·u′/u = h rejects them. 10⁻¹⁰/y has no residue (the
      // candidate would be 0); 10⁻¹⁰/((x − 2)·y) keeps its non-elementary
      // part; 1/(x·y) + 10⁻⁸/y differs from the logarithm's derivative by
      // 10⁻⁸/y, a relative 10⁻⁷.
      {"10⁻¹⁰/y", cubic, on_y(g1p({BigRat(1, 10000000000)}), cubic)},
      {"10⁻¹⁰/((x − 2) y)", cubic, on_y(g1p({BigRat(1, 10000000000)}), qpoly_mul(g1p({-2, 1}), cubic))},
      {"1/(x y) + 10⁻⁸/y", cubic, on_y(g1p({1, BigRat(1, 100000000)}), xP)},
  };
  for (const Case& c : cases) EXPECT_FALSE(genus1_log(c.P, c.f, x, pool).has_value()) << c.what;
}

TEST_F(Genus1Log, CurveElementToExpr) {
  EXPECT_TRUE(is_zero_number(curve_element_to_expr({}, y, x, pool), pool));
  EXPECT_TRUE(is_zero_number(curve_element_to_expr({RatFn::from_i64(0), RatFn::from_i64(0)}, y, x, pool), pool));
  // (x² + 1) + (1/x)·y at x = 2: 5 + 3/2.
  const ExprId e =
      curve_element_to_expr({RatFn::from_poly(g1p({1, 0, 1})), RatFn::make(g1p({1}), g1p({0, 1}))}, y, x, pool);
  EXPECT_NEAR(*eval_f64_at(e, x, 2.0, pool), 6.5, 1e-12);
}

TEST_F(Genus1Log, TrapsThroughIntegrate) {
  // Residues at infinity on an even-degree model stay undecided: an honest
  // refusal, not a proof.
  const ExprId q = sq(poly(g1p({-71, -96, 10, 0, 1})));
  const auto r = integrate(pool.mul({x, inv(q)}), x, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IntegrateError::Kind::NotImplemented) << r.error().display();
  // 1/((x − 2)√(x³+1)) has a non-elementary part: never an elliptic logarithm.
  const auto s = integrate(inv(pool.mul({pool.add({x, I(-2)}), y})), x, pool);
  if (s.ok()) {
    EXPECT_STRNE(s.value().steps.back().rule, "genus1_elliptic_log");
  } else {
    EXPECT_NE(s.error().kind, IntegrateError::Kind::NonElementary);
  }
}

}  // namespace
}  // namespace veltrane
