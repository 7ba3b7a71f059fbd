// The rationalizing substitution u^m = g and its numeric partial-fraction
// ansatz. Every answer is checked by a central difference of the answer in
// f64 against the integrand, independent of the symbolic derivative.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "eval/eval_f64.hpp"
#include "integrate/algebraic/algebraic_routing.hpp"
#include "integrate/algebraic/partial_fraction_ansatz.hpp"
#include "integrate/algebraic/rational_zero_test.hpp"
#include "integrate/algebraic/rationalizing_subst.hpp"
#include "integrate/antiderivative_gate.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/rational_integrate.hpp"
#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct AlgebraicSubst : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId u = pool.symbol("u", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }

  // F′ by a central difference matches f at each point where both evaluate.
  // At least `need` points must be usable.
  void expect_antiderivative(ExprId F, ExprId integrand, ExprId var, const std::vector<double>& points,
                             std::size_t need = 3) {
    std::size_t used = 0;
    for (double v : points) {
      const double h = 1e-5;
      const auto a = eval_f64_at(F, var, v + h, pool);
      const auto b = eval_f64_at(F, var, v - h, pool);
      const auto y = eval_f64_at(integrand, var, v, pool);
      if (!a || !b || !y || !std::isfinite(*a) || !std::isfinite(*b) || !std::isfinite(*y)) continue;
      ++used;
      EXPECT_NEAR((*a - *b) / (2 * h), *y, 1e-5 * (std::fabs(*y) + 1))
          << "at " << v << " F = " << display_plain(pool, F);
    }
    EXPECT_GE(used, need) << display_plain(pool, F);
  }
};

TEST_F(AlgebraicSubst, AnsatzFitsPartialFractions) {
  struct Case {
    std::vector<double> N, D;
    std::vector<double> points;
  };
  const Case cases[] = {
      {{0, 2}, {1, 0, 1}, {-2, -0.5, 0.3, 1.7}},            // 2u/(1 + u²) = (log(u² + 1))′
      {{1}, {-1, 0, 1}, {1.5, 2.0, 3.5}},                   // 1/(u² − 1), two real roots
      {{0, 0, 2}, {1, 0, 0, 0, 1}, {-1.5, 0.2, 0.9, 2.5}},  // 2u²/(1 + u⁴), two conjugate pairs
      {{1, 0, 0, 0, 0, 1}, {1, 0, 1}, {-1, 0.5, 2.0}},      // a polynomial part of degree 3
      {{1}, {1, 2, 1}, {-0.5, 0.5, 2.0}},                   // a double root at −1
  };
  for (const Case& c : cases) {
    const std::optional<ExprId> A = partial_fraction_ansatz(c.N, c.D, u, pool);
    ASSERT_TRUE(A.has_value()) << c.D.size();
    ExprId target = I(0);
    {
      std::vector<ExprId> nt, dt;
      for (std::size_t i = 0; i < c.N.size(); ++i)
        nt.push_back(mul({pool.integer(static_cast<int>(c.N[i])), pw(u, pool.integer(static_cast<int>(i)))}));
      for (std::size_t i = 0; i < c.D.size(); ++i)
        dt.push_back(mul({pool.integer(static_cast<int>(c.D[i])), pw(u, pool.integer(static_cast<int>(i)))}));
      target = mul({add(nt), pw(add(dt), I(-1))});
    }
    expect_antiderivative(*A, target, u, c.points);
  }
  // The arctangent's coefficient snaps to 0: the answer is log(u² + 1) itself.
  const ExprId L = *partial_fraction_ansatz({0, 2}, {1, 0, 1}, u, pool);
  EXPECT_NEAR(*eval_f64_at(L, u, 1.0, pool), std::log(2.0), 1e-14);
  EXPECT_NEAR(*eval_f64_at(L, u, 0.0, pool), 0.0, 1e-14);
}

TEST_F(AlgebraicSubst, AnsatzRefusals) {
  const std::vector<double> deg9 = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_FALSE(partial_fraction_ansatz({1}, deg9, u, pool).has_value());
  EXPECT_FALSE(partial_fraction_ansatz({1}, {3.0, 1e-15}, u, pool).has_value());  // degree 0 after trimming
  EXPECT_FALSE(partial_fraction_ansatz({1}, {0, 0}, u, pool).has_value());
  EXPECT_FALSE(ratfn_f64_value({1, 0, -1}, {1}, 1.0).has_value());
  EXPECT_DOUBLE_EQ(*ratfn_f64_value({1, 0, 1}, {0, 2}, 1.0), 1.0);
}

TEST_F(AlgebraicSubst, SampleGridAndRuns) {
  const std::vector<double> grid = substitution_sample_grid();
  ASSERT_EQ(grid.size(), 165u);
  EXPECT_NEAR(grid.back(), 5.9884, 1e-3);
  EXPECT_LT(grid.back(), 6.0);
  // Built by repeated addition: each point is the previous one plus the
  // step, rounded; −6 + 0.0731·k differs from it at most points (the last
  // is 5.9884000000000155, not 5.9884).
  EXPECT_EQ(grid.front(), -6.0);
  std::size_t differs = 0;
  for (std::size_t k = 1; k < grid.size(); ++k) {
    EXPECT_EQ(grid[k], grid[k - 1] + 0.0731) << k;
    differs += grid[k] != -6.0 + static_cast<double>(k) * 0.0731 ? 1 : 0;
  }
  EXPECT_GT(differs, 100u);

  std::vector<double> pts;
  for (int i = 0; i <= 10; ++i) pts.push_back(i);
  const auto all = sample_run_intervals(pts, [](double) { return true; });
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NEAR(all[0].first, 1.2, 1e-12);
  EXPECT_NEAR(all[0].second, 8.8, 1e-12);
  EXPECT_TRUE(sample_run_intervals({0.0, 0.1}, [](double) { return true; }).empty());

  // Five runs 0…2, 4…7, 9…11, 13…15, 17…21: the widest three, of equal
  // widths the first found.
  std::vector<double> p2;
  for (int i = 0; i <= 21; ++i) p2.push_back(i);
  const auto runs = sample_run_intervals(p2, [](double v) { return v != 3 && v != 8 && v != 12 && v != 16; });
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_NEAR(runs[0].first, 17 + 0.48, 1e-12);
  EXPECT_NEAR(runs[1].first, 4 + 0.36, 1e-12);
  EXPECT_NEAR(runs[2].first, 0 + 0.24, 1e-12);
  EXPECT_NEAR(runs[2].second, 2 - 0.24, 1e-12);
}

TEST_F(AlgebraicSubst, RadicalPairsAndRewrite) {
  const ExprId t = f("tan", x);
  std::vector<RadicalPair> pairs;
  collect_radical_pairs(add({f("sqrt", t), pw(t, Q(3, 2)), pw(t, Q(1, 3)), f("sqrt", I(2))}), x, pool, pairs);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].index, 2u);
  EXPECT_EQ(pairs[1].index, 2u);
  EXPECT_EQ(pairs[2].index, 3u);
  for (const auto& p : pairs) EXPECT_EQ(p.radicand, t);

  EXPECT_TRUE(rewrite_in_subst_var(mul({f("sqrt", t), t}), x, t, 2, u, pool).has_value());
  EXPECT_FALSE(rewrite_in_subst_var(mul({f("sec", x), f("sqrt", t)}), x, t, 2, u, pool).has_value());
  EXPECT_FALSE(rewrite_in_subst_var(mul({x, f("sqrt", t)}), x, t, 2, u, pool).has_value());
  EXPECT_FALSE(rewrite_in_subst_var(f("cbrt", t), x, t, 2, u, pool).has_value());
}

TEST_F(AlgebraicSubst, RationalizesRadicalsOfTanAndExp) {
  const ExprId ex = f("exp", x);
  struct Case {
    ExprId integrand;
    std::vector<double> points;
  };
  const Case cases[] = {
      {f("sqrt", f("tan", x)), {0.2, 0.5, 0.9, 1.3}},
      {pw(f("exp", add({mul({I(2), x}), I(1)})), Q(1, 2)), {-1.0, 0.0, 1.5}},
      {add({pw(ex, Q(1, 2)), pw(ex, Q(1, 3))}), {-2.0, 0.0, 1.0}},
      {pw(ex, Q(1, 12)), {-1.0, 0.5, 2.0}},
  };
  const std::uint8_t before = rootsum_policy();
  for (const Case& c : cases) {
    RouteResult r = rationalizing_substitution(c.integrand, x, pool);
    ASSERT_TRUE(std::holds_alternative<DerivationLog>(r)) << display_plain(pool, c.integrand);
    const DerivationLog& log = std::get<DerivationLog>(r);
    ASSERT_EQ(log.steps.size(), 1u);
    EXPECT_STREQ(log.steps[0].rule, "rationalizing_substitution");
    expect_antiderivative(log.value, c.integrand, x, c.points);
  }
  EXPECT_EQ(rootsum_policy(), before);
}

TEST_F(AlgebraicSubst, DeclinesOutsideItsShape) {
  const ExprId t = f("tan", x);
  const ExprId ex = f("exp", x);
  const ExprId cases[] = {
      mul({pw(ex, Q(1, 5)), pw(ex, Q(1, 7))}),                   // m = 35
      add({f("sqrt", t), f("sqrt", f("tan", mul({I(2), x})))}),  // two radicands
      f("sqrt", add({pw(x, I(2)), I(1)})),                       // polynomial radicand
      f("sqrt", f("sin", x)),                                    // not tan, cot, tanh, exp
      f("sqrt", f("tan", pw(x, I(2)))),                          // argument of degree 2
      mul({x, f("sqrt", t)}),                                    // x outside g
      f("tan", x),                                               // no radical
  };
  for (ExprId e : cases) {
    EXPECT_TRUE(std::holds_alternative<RouteDeclined>(rationalizing_substitution(e, x, pool)))
        << display_plain(pool, e);
  }
}

// u^12 = tan x gives 12u¹²/(1 + u²⁴): the driver (without RootSum answers)
// fails and the ansatz refuses a denominator of degree 24.
TEST_F(AlgebraicSubst, NoCandidateIsNotImplemented) {
  const ExprId e = pw(f("tan", x), Q(1, 12));
  RouteResult r = rationalizing_substitution(e, x, pool);
  ASSERT_TRUE(std::holds_alternative<IntegrateError>(r));
  const IntegrateError& err = std::get<IntegrateError>(r);
  EXPECT_EQ(err.kind, IntegrateError::Kind::NotImplemented);
  EXPECT_EQ(err.text,
            "rationalizing substitution u^12 = tan(x) produced a rational integrand this engine cannot integrate");
  IntegrateResult through = integrate(e, x, pool);
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error().kind, IntegrateError::Kind::NotImplemented);
}

// The policy byte set around a sub-integration is restored when it throws.
TEST_F(AlgebraicSubst, RootsumPolicyRestoredOnUnwind) {
  const std::uint8_t before = rootsum_policy();
  try {
    const RootsumPolicyScope scope(2);
    EXPECT_EQ(rootsum_policy(), 2);
    throw std::runtime_error("sub-integral failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(rootsum_policy(), before);
}

// The residual of an answer, proved zero in u. √(tan x): a rational function
// of √(tan x), cos x and √2 that simplification in x leaves alone; tan of
// another argument, tanh and a power of exp alike. A wrong candidate is not
// proved.
TEST_F(AlgebraicSubst, ResidualProvedZeroInTheSubstitutionVariable) {
  struct Case {
    ExprId integrand;
    ExprId g;
    std::uint64_t m;
    std::vector<double> points;  // where the answer is real (log(√(tanh x) − 1) never is)
  };
  const ExprId tn = f("tan", x);
  const ExprId tn2 = f("tan", add({mul({I(2), x}), I(1)}));
  const ExprId th = f("tanh", x);
  const ExprId ex = f("exp", add({mul({I(2), x}), I(1)}));
  const Case cases[] = {
      {f("sqrt", tn), tn, 2, {0.2, 0.5, 0.9, 1.3}},
      {pw(tn2, Q(3, 2)), tn2, 2, {-0.4, -0.2, 1.2, 1.4}},
      {f("sqrt", th), th, 2, {}},
      {pw(ex, Q(1, 2)), ex, 2, {-1.0, 0.0, 1.5}},
  };
  for (const Case& c : cases) {
    RouteResult r = rationalizing_substitution(c.integrand, x, pool);
    ASSERT_TRUE(std::holds_alternative<DerivationLog>(r)) << display_plain(pool, c.integrand);
    const ExprId F = std::get<DerivationLog>(r).value;
    if (!c.points.empty()) expect_antiderivative(F, c.integrand, x, c.points);
    const auto residual = [&](ExprId candidate) {
      const ExprId D = simplify(*diff_value(candidate, x, pool), pool).value;
      return simplify(add({D, negate_distributed(c.integrand, pool)}), pool).value;
    };
    EXPECT_TRUE(residual_vanishes_in_subst_var(residual(F), x, c.g, c.m, u, pool)) << display_plain(pool, F);
    EXPECT_FALSE(residual_vanishes_in_subst_var(residual(add({F, c.g})), x, c.g, c.m, u, pool));
    EXPECT_FALSE(residual_vanishes_in_subst_var(residual(mul({I(2), F})), x, c.g, c.m, u, pool));
  }
}

// The zero test proves exactly the zero functions it can read.
TEST_F(AlgebraicSubst, RationalFunctionZeroTest) {
  const ExprId r2 = f("sqrt", I(2));
  const ExprId inv = I(-1);
  struct Case {
    ExprId e;
    bool zero;
  };
  const Case cases[] = {
      // (u + 1)² − u² − 2u − 1 over ℚ.
      {add({pw(add({u, I(1)}), I(2)), mul({I(-1), pw(u, I(2))}), mul({I(-2), u}), I(-1)}), true},
      // 1/(u − √2) − 1/(u + √2) − 2√2/(u² − 2) over ℚ(√2).
      {add({pw(add({u, mul({inv, r2})}), inv), mul({inv, pw(add({u, r2}), inv)}),
            mul({I(-2), r2, pw(add({pw(u, I(2)), I(-2)}), inv)})}),
       true},
      // One quadratic in two scalings: 1/(2u² + 2) − 1/(2·(u² + 1)).
      {add({pw(add({mul({I(2), pw(u, I(2))}), I(2)}), inv),
            mul({inv, pw(mul({I(2), add({pw(u, I(2)), I(1)})}), inv)})}),
       true},
      {add({pw(f("cbrt", I(2)), I(3)), I(-2)}), true},  // over ℚ(∛2)
      {add({pw(add({u, I(1)}), inv), mul({inv, pw(u, inv)})}), false},
      {add({mul({r2, r2}), I(-3)}), false},
      {f("sin", u), false},                                                     // not a rational function
      {pw(u, Q(1, 2)), false},                                                  // a non-integer power
      {add({mul({r2, f("sqrt", I(3))}), mul({inv, f("sqrt", I(6))})}), false},  // three square roots: not read
  };
  for (const Case& c : cases) EXPECT_EQ(rational_function_vanishes(c.e, u, pool), c.zero) << display_plain(pool, c.e);
}

TEST_F(AlgebraicSubst, DriverAnswersThroughTheRoute) {
  const ExprId e = f("sqrt", f("tan", x));
  IntegrateResult r = integrate(e, x, pool);
  ASSERT_TRUE(r.ok());
  expect_antiderivative(r.value().value, e, x, {0.2, 0.7, 1.2});
}

}  // namespace
}  // namespace veltrane
