#include "sum/euler_maclaurin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "eval/eval_f64.hpp"

namespace veltrane {
namespace {

struct EulerMaclaurin : ::testing::Test {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId inv_k = pool.pow(k, pool.integer(-1));
  ExprId gamma() { return pool.mul({pool.integer(-1), pool.func("digamma", {pool.integer(1)})}); }

  double at(ExprId e, double v) {
    F64Bindings env;
    env[n] = v;
    return eval_f64(e, env, pool).value_or(NAN);
  }
};

TEST_F(EulerMaclaurin, HarmonicNumbers) {
  const Result<AsymptoticReport, AsymptoticError> r = euler_maclaurin(inv_k, k, 1, n, 2, pool);
  ASSERT_TRUE(r.ok());
  const AsymptoticReport& rep = r.value();
  EXPECT_EQ(rep.method, "euler-maclaurin");
  EXPECT_EQ(rep.rigor, AsymptoticReport::Rigor::NumericallyConsistent);
  ASSERT_GE(rep.terms.size(), 3u);
  // Sorted at n = 512: log n, the fitted constant γ = −ψ(1) exactly, 1/(2n), ...
  EXPECT_EQ(rep.terms[0], pool.func("log", {n}));
  EXPECT_EQ(rep.terms[1], gamma());
  EXPECT_NEAR(at(rep.terms[2], 512), 1.0 / 1024, 1e-15);
  const std::vector<std::string_view> expected_start = {"\u222Bf dk = log(k), evaluated at n", "boundary term f(n)/2",
                                                        "Bernoulli correction j = 1 (B_2 term)",
                                                        "Bernoulli correction j = 2 (B_4 term)"};
  ASSERT_EQ(rep.derivation.size(), 6u);
  for (std::size_t i = 0; i < expected_start.size(); ++i) EXPECT_EQ(rep.derivation[i], expected_start[i]);
  EXPECT_TRUE(
      std::string_view(rep.derivation[4]).starts_with("additive constant fitted numerically at n = 1024: 0.57721"))
      << rep.derivation[4];
  EXPECT_EQ(rep.derivation[5],
            "the fitted constant agrees with Euler's constant \u03B3 to within the fit's accuracy, and is given as "
            "that exact value");
  ASSERT_EQ(rep.hypotheses.size(), 3u);
  EXPECT_EQ(rep.hypotheses[2].second, AsymptoticReport::Status::Assumed);
  // The expansion against the independent sum H_n at the gate points.
  ASSERT_EQ(rep.verification.size(), 4u);
  for (const auto& row : rep.verification) {
    double h = 0.0;
    for (int j = 1; j <= static_cast<int>(row[0]); ++j) h += 1.0 / j;
    EXPECT_NEAR(row[1], h, 1e-12);
    EXPECT_NEAR(row[2], h, 1e-8);
  }
}

// A fitted constant is exact when it is a known constant plus a small
// rational, and a Float otherwise: never a decimal fraction posing as exact.
TEST_F(EulerMaclaurin, FittedConstantsAreExactOrFloats) {
  const ExprId pi = pool.pi_symbol();
  struct Case {
    const char* what;
    ExprId summand;
    std::int64_t a;
    std::optional<ExprId> constant;  // none: a Float near `value`
    double value;
  };
  const Case cases[] = {
      {"Stirling: log √(2π)", pool.func("log", {k}), 1,
       pool.mul({pool.rational_i32(1, 2), pool.func("log", {pool.mul({pool.integer(2), pi})})}), 0.0},
      {"H_n − 1 from a = 2: γ − 1", inv_k, 2, pool.add({pool.integer(-1), gamma()}), 0.0},
      {"Σ 1/k²: π²/6", pool.pow(k, pool.integer(-2)), 1,
       pool.mul({pool.rational_i32(1, 6), pool.pow(pi, pool.integer(2))}), 0.0},
      {"Σ 1/k³: ζ(3), no closed form here", pool.pow(k, pool.integer(-3)), 1, std::nullopt, 1.2020569031595942},
  };
  for (const Case& c : cases) {
    const Result<AsymptoticReport, AsymptoticError> r = euler_maclaurin(c.summand, k, c.a, n, 2, pool);
    ASSERT_TRUE(r.ok()) << c.what;
    bool found = false;
    for (ExprId t : r.value().terms) {
      if (c.constant && t == *c.constant) found = true;
      if (!c.constant && std::holds_alternative<node::Float>(pool.get(t))) {
        found = true;
        EXPECT_NEAR(at(t, 512), c.value, 1e-9) << c.what;
      }
      EXPECT_FALSE(std::holds_alternative<node::Rational>(pool.get(t))) << c.what;
    }
    EXPECT_TRUE(found) << c.what;
  }
}

TEST_F(EulerMaclaurin, AFailedCheckIsNotReportedAsConsistent) {
  // Σ k·e^(−k/100): the terms decay together, the gate keeps only the
  // constant, and that is far from the sums at n = 64 (relative error 6).
  const ExprId summand = pool.mul({k, pool.func("exp", {pool.mul({pool.rational_i32(-1, 100), k})})});
  const Result<AsymptoticReport, AsymptoticError> r = euler_maclaurin(summand, k, 1, n, 2, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, AsymptoticError::Kind::GateRejected);
}

// Every term the derivation lists is returned and the fitted constant is
// the true one (ζ(−5/2), ζ(3)/(4π²)), or the call refuses: atan(k)'s
// boundary term and constant are both O(1), so the gate cannot order them.
TEST_F(EulerMaclaurin, ReturnsEveryListedTermOrRefuses) {
  const ExprId k_squared_log = pool.mul({pool.pow(k, pool.integer(2)), pool.func("log", {k})});
  struct Case {
    const char* what;
    ExprId summand;
    std::uint64_t corrections;
    std::optional<double> constant;  // none: refused
    double tolerance;
  };
  const Case cases[] = {
      {"k^(5/2)", pool.pow(k, pool.rational_i32(5, 2)), 2, 0.0085169287778503, 1e-11},
      {"k^(5/2), 8 corrections", pool.pow(k, pool.rational_i32(5, 2)), 8, 0.0085169287778503, 1e-15},
      {"k² log k", k_squared_log, 2, 0.0304484570583933, 1e-11},
      {"k² log k, 8 corrections", k_squared_log, 8, 0.0304484570583933, 1e-15},
      {"atan(k)", pool.func("atan", {k}), 2, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    const Result<AsymptoticReport, AsymptoticError> r = euler_maclaurin(c.summand, k, 1, n, c.corrections, pool);
    if (!c.constant) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().kind, AsymptoticError::Kind::GateRejected) << c.what;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.what;
    // The integral, the boundary term, each correction and the constant.
    EXPECT_EQ(r.value().terms.size(), 3 + c.corrections) << c.what;
    std::optional<double> fitted;
    for (ExprId t : r.value().terms)
      if (std::holds_alternative<node::Float>(pool.get(t))) fitted = at(t, 0);
    ASSERT_TRUE(fitted) << c.what;
    EXPECT_NEAR(*fitted, *c.constant, c.tolerance) << c.what;
  }
}

TEST_F(EulerMaclaurin, DriftingResidualClaimsNoConstant) {
  // Σ k² with no corrections: the residual n/6 keeps growing.
  const Result<AsymptoticReport, AsymptoticError> r = euler_maclaurin(pool.pow(k, pool.integer(2)), k, 1, n, 0, pool);
  ASSERT_TRUE(r.ok());
  const AsymptoticReport& rep = r.value();
  ASSERT_EQ(rep.derivation.size(), 3u);
  EXPECT_TRUE(std::string_view(rep.derivation[2]).starts_with("no additive constant is claimed: the fit moved from "));
  EXPECT_EQ(rep.hypotheses[2].first, "no numerically fitted additive constant is part of this expansion");
  EXPECT_EQ(rep.hypotheses[2].second, AsymptoticReport::Status::Checked);
  // The leading term n³/3 matches Σ k² = n(n + 1)(2n + 1)/6 to first order.
  EXPECT_NEAR(at(rep.terms[0], 512) / (512.0 * 513 * 1025 / 6), 1.0, 0.01);
}

TEST_F(EulerMaclaurin, Refusals) {
  struct Case {
    const char* what;
    ExprId summand;
    ExprId kv;
    ExprId nv;
    std::int64_t a;
    std::uint64_t corrections;
    const char* text;
  };
  const Case cases[] = {
      {"too many corrections", inv_k, k, n, 1, 9, "n_terms must be >= 1"},
      {"k and n the same", inv_k, k, k, 1, 2, "n_terms must be >= 1"},
      {"no antiderivative", pool.func("exp", {pool.pow(k, pool.integer(2))}), k, n, 1, 2,
       "asymptotic scale not supported by current rules"},
      {"a pole among the summed values", inv_k, k, n, -3, 2, "numeric o()-gate rejected the asymptotic expansion"},
  };
  for (const Case& c : cases) {
    const Result<AsymptoticReport, AsymptoticError> r =
        euler_maclaurin(c.summand, c.kv, c.a, c.nv, c.corrections, pool);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().display(), c.text) << c.what;
  }
}

TEST_F(EulerMaclaurin, PartialSums) {
  const std::optional<std::vector<double>> sums = partial_sums_at(inv_k, k, 1, {1, 2, 4}, pool);
  ASSERT_TRUE(sums);
  EXPECT_EQ(*sums, (std::vector<double>{1.0, 1.5, 1.0 + 0.5 + 1.0 / 3 + 0.25}));
  // A lower bound above every point makes every sum 0.
  EXPECT_EQ(partial_sums_at(inv_k, k, 2000, {64, 1024}, pool), (std::vector<double>{0.0, 0.0}));
  // A value that is not finite gives nothing.
  EXPECT_EQ(partial_sums_at(inv_k, k, 0, {64}, pool), std::nullopt);
  EXPECT_EQ(residual_at({10.0, 20.0}, {{1.0, 2.0}, {3.0, 4.0}}, 1), 14.0);
}

}  // namespace
}  // namespace veltrane
