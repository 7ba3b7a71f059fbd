/*
 * Tests how the growth of a sequence is read off its linear recurrence with polynomial
 * coefficients. The analysis step uses the coefficients alone to build the characteristic
 * polynomial, its roots, a verdict and a log. The asymptotics step also takes initial terms, runs
 * the recurrence forward and fits the constant in C·ρⁿ·n^α when the sequence follows the dominant
 * root. Small recurrences with known behaviour, such as Fibonacci and Catalan, supply the expected
 * values, and the last tests exercise the numeric helpers directly.
 */
#include "sum/recurrence_asymptotics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace veltrane {
namespace {

struct RecurrenceAsymptoticsTest : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Real);
  // Σ c_j·n^j.
  ExprId poly(std::vector<std::int64_t> c) {
    std::vector<ExprId> t;
    for (std::size_t j = 0; j < c.size(); ++j) {
      // Zero coefficients are left out, so {8, 0, -2} becomes 8 − 2n²; a list of zeros gives the
      // literal 0.
      if (c[j] == 0) continue;
      t.push_back(pool.mul({pool.integer_i64(c[j]), pool.pow(n, pool.integer_i64(static_cast<std::int64_t>(j)))}));
    }
    return t.empty() ? pool.integer(0) : pool.add(t);
  }
  // Entry j multiplies u(n + j) and the sum is zero, so {-1, -1, 1} means u(n+2) = u(n+1) + u(n).
  // On an error the test is marked failed and continues with a default analysis.
  RecurrenceAnalysis analysed(std::vector<ExprId> coeffs, std::int64_t start = 0) {
    auto r = analyse_recurrence(coeffs, n, start, pool);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : RecurrenceAnalysis{};
  }
  RecurrenceAsymptotics run(std::vector<ExprId> coeffs, std::vector<BigRat> terms, std::int64_t start = 0) {
    auto r = asymptotics_from_recurrence(coeffs, n, terms, start, pool);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : RecurrenceAsymptotics{};
  }
};

TEST_F(RecurrenceAsymptoticsTest, FibonacciLogAndRoots) {
  const RecurrenceAnalysis a = analysed({poly({-1}), poly({-1}), poly({1})});
  // An ASSERT, since the lines below index into the log and must not run on a shorter one.
  ASSERT_GE(a.log.size(), 5u);
  EXPECT_EQ(a.log[0], "recurrence of order 2 with coefficient polynomials of degree at most 0");
  EXPECT_EQ(a.log[1], "characteristic polynomial \u03C7(t) = t^2 - t - 1");
  EXPECT_EQ(a.log[2], "roots of \u03C7, modulus-descending: 1.618033988750, -0.618033988750");
  EXPECT_EQ(a.log[3], "dominant root \u03C1 \u2248 1.618033988749895 , simple");
  // The golden ratio is irrational, so there is no exact rate. Constant coefficients have no
  // second-highest power of n, which leaves χ₁ empty and the exponent 0.
  EXPECT_FALSE(a.growth_rate_exact);
  EXPECT_EQ(*a.polynomial_exponent, 0.0);
  EXPECT_TRUE(a.chi1.empty());
}

TEST_F(RecurrenceAsymptoticsTest, CentralBinomialExactRateAndExponent) {
  // This is (n + 1)·u(n+1) = (4n + 2)·u(n). The n¹ coefficients give χ = t − 4 and the constants
  // χ₁ = t − 2, so α = −(4 − 2)/(4 · 1) = −1/2.
  const RecurrenceAnalysis a = analysed({poly({-2, -4}), poly({1, 1})});
  EXPECT_EQ(a.chi, (std::vector<BigRat>{-4, 1}));
  EXPECT_EQ(a.chi1, (std::vector<BigRat>{-2, 1}));
  EXPECT_EQ(*a.growth_rate_exact, 4);
  EXPECT_EQ(*a.polynomial_exponent_exact, BigRat(-1, 2));
  EXPECT_EQ(a.log.back(),
            "polynomial exponent \u03B1 = \u2212\u03C7\u2081(\u03C1)/(\u03C1\u00B7\u03C7'(\u03C1)) = -1/2 (exact)");
}

TEST_F(RecurrenceAsymptoticsTest, Verdicts) {
  // u(n+2) = −u(n) has the roots ±i, both of modulus 1, so neither dominates.
  const RecurrenceAnalysis equal = analysed({poly({1}), poly({0}), poly({1})});
  EXPECT_EQ(equal.verdict.kind, RecurrenceVerdict::Kind::EqualModulusRoots);
  EXPECT_EQ(equal.verdict.count, 2u);
  EXPECT_NEAR(equal.verdict.modulus, 1.0, 1e-12);
  EXPECT_NE(equal.log[2].find("i"), std::string::npos);

  // t² − 4t + 4 = (t − 2)²: one root listed once with its multiplicity, which is a different
  // verdict from two distinct roots of equal modulus.
  const RecurrenceAnalysis repeated = analysed({poly({4}), poly({-4}), poly({1})});
  EXPECT_EQ(repeated.verdict.kind, RecurrenceVerdict::Kind::RepeatedDominantRoot);
  EXPECT_EQ(repeated.log[2], "roots of \u03C7, modulus-descending: 2.000000000000 (multiplicity 2)");

  // p_0 = n² outgrows p_1 = n, so the n² coefficients leave χ a constant without roots. p_1 still
  // vanishes at n = 0, and that index is reported.
  const RecurrenceAnalysis degenerate = analysed({poly({0, 0, 1}), poly({0, 1})});
  EXPECT_EQ(degenerate.verdict.kind, RecurrenceVerdict::Kind::DegenerateLeadingCoefficient);
  EXPECT_EQ(degenerate.singular_indices, (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(degenerate.roots.empty());
  EXPECT_EQ(degenerate.log.back(), "deg p_1 = 1 < 2, so deg \u03C7 = 0 < 1");
  EXPECT_EQ(poincare_perron_reason(degenerate.verdict),
            "the leading coefficient p_1(n) has degree below the maximum over the coefficients, so the characteristic "
            "polynomial has degree 0 < 1 and a root has escaped to infinity; this is outside Poincar\u00E9's theorem "
            "and needs the full Birkhoff\u2013Trjitzinsky theory");

  // A trailing zero polynomial is dropped; 1, 2, 0 is of order one.
  EXPECT_EQ(analysed({poly({1}), poly({2}), poly({0})}).order, 1u);
  // Dropping both trailing zeros leaves order 0, which is no recurrence. The next line refuses a
  // zero p_0 in the same way.
  EXPECT_FALSE(analyse_recurrence({poly({1}), poly({0}), poly({0})}, n, 0, pool).ok());
  EXPECT_FALSE(analyse_recurrence({poly({0}), poly({1})}, n, 0, pool).ok());
}

TEST_F(RecurrenceAsymptoticsTest, SingularIndicesAndTheirLogLine) {
  const RecurrenceAnalysis a = analysed({poly({8, 0, -2}), poly({-4, 0, 1})});
  EXPECT_EQ(a.singular_indices, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(a.log[2],
            "the leading coefficient p_1(n) vanishes at n \u2208 [2]; Poincar\u00E9\u2013Perron is applied beyond the "
            "largest of them");
  // n² − 4 vanishes at −2 and 2; roots before the start index do not count, so −2 appears only
  // once the start is moved to −5.
  EXPECT_EQ(analysed({poly({8, 0, -2}), poly({-4, 0, 1})}, -5).singular_indices, (std::vector<std::int64_t>{-2, 2}));
}

TEST_F(RecurrenceAsymptoticsTest, CatalanFitGateAndLeadingTerm) {
  // (n + 2)·u(n+1) = (4n + 2)·u(n) from u(0) = 1 gives the Catalan numbers, which grow like
  // 4ⁿ·n^(−3/2)/√π; hence the constant 1/√π.
  const RecurrenceAsymptotics r = run({poly({-2, -4}), poly({2, 1})}, {1});
  ASSERT_TRUE(r.fit);
  EXPECT_NEAR(r.fit->constant, 1 / std::sqrt(std::numbers::pi), 1e-7);
  EXPECT_TRUE(r.fit->converged);
  EXPECT_EQ(r.fit->fitted_at, 1024u);
  // The second fit uses half as many terms as the first, 512 against 1024.
  EXPECT_EQ(r.fit->refit_at, 512u);
  EXPECT_EQ(r.checks.size(), 4u);
  ASSERT_TRUE(r.leading_term);
  EXPECT_EQ(r.hypotheses.size(), 7u);
  const AsymptoticReport rep = r.report();
  EXPECT_EQ(rep.method, "poincare-perron");
  EXPECT_EQ(rep.terms.size(), 1u);
  EXPECT_EQ(rep.derivation.back().rfind("u(n) ~ C\u00B7\u03C1\u207F\u00B7n^\u03B1 with the derived", 0), 0u);
}

TEST_F(RecurrenceAsymptoticsTest, ConstantSolutionDoesNotFollowTheDominantRoot) {
  // u(n+2) = 3u(n+1) − 2u(n) has the roots 2 and 1. Starting from 1, 1 gives 3 − 2 = 1 forever, so
  // the part along the root 2 is zero and there is no constant to fit.
  const RecurrenceAsymptotics r = run({poly({2}), poly({-3}), poly({1})}, {1, 1});
  EXPECT_EQ(*r.analysis.growth_rate_exact, 2);
  EXPECT_EQ(r.follows_dominant_root, std::optional<bool>(false));
  EXPECT_FALSE(r.fit);
  EXPECT_FALSE(r.leading_term);
  EXPECT_EQ(r.hypotheses[5].second, AsymptoticReport::Status::Checked);
}

TEST_F(RecurrenceAsymptoticsTest, EventuallyZeroSequence) {
  // u(n+1) = (n − 3)/(n + 1) · u(n) runs 1, −3, 3, −1, 0: the factor at n = 3 is zero and each
  // later term stays zero, hence from = 4.
  const RecurrenceAsymptotics r = run({poly({3, -1}), poly({1, 1})}, {1});
  EXPECT_EQ(r.analysis.verdict.kind, RecurrenceVerdict::Kind::EventuallyZero);
  EXPECT_EQ(r.analysis.verdict.from, 4);
  EXPECT_FALSE(r.analysis.growth_rate);
  EXPECT_FALSE(r.analysis.growth_rate_exact);
}

TEST_F(RecurrenceAsymptoticsTest, ForwardRunKeepsExtraTermsAndStopsAtSingularStep) {
  // u(n+1) = u(n): extra terms stay unchecked, even past the limit.
  const std::vector<std::vector<BigRat>> polys = {{-1}, {1}};
  auto run_a = run_recurrence_forward(polys, {1, 7, 9}, 0, 1);
  ASSERT_TRUE(run_a.ok() && run_a.value());
  EXPECT_EQ(*run_a.value(), (std::vector<BigRat>{1, 7, 9}));
  // (n − 5)·u(n+1) = u(n): the step at n = 5 divides by zero and stops.
  auto run_b = run_recurrence_forward({{-1}, {-5, 1}}, {1}, 0, 1024);
  ASSERT_TRUE(run_b.ok() && run_b.value());
  // u(0) is given and the steps n = 0 … 4 add five more terms. The run keeps these instead of
  // reporting an error.
  EXPECT_EQ(run_b.value()->size(), 6u);
  // Order 2 needs two initial terms. With one, the call has no sequence to return.
  EXPECT_FALSE(run_recurrence_forward({{1}, {0}, {1}}, {1}, 0, 10).value());
  // The result is a sequence index, not a position: the trailing zeros begin at position 2, and 3
  // + 2 = 5. A nonzero last term gives no index.
  EXPECT_EQ(eventually_zero_index({1, 2, 0, 0}, 3, 1), std::optional<std::int64_t>(5));
  EXPECT_EQ(eventually_zero_index({0, 0}, -2, 1), std::optional<std::int64_t>(-2));
  EXPECT_FALSE(eventually_zero_index({0, 1}, 0, 1));
}

TEST_F(RecurrenceAsymptoticsTest, ThreePointExtrapolationIsExactOnItsModel) {
  // Three points determine the three unknowns of c + a/N + b/N², so the limit 2.5 is recovered up
  // to rounding.
  auto v = [](double big_n) { return 2.5 + 3.0 / big_n - 7.0 / (big_n * big_n); };
  const std::optional<double> c = extrapolate_three_point({{{100, v(100)}, {200, v(200)}, {400, v(400)}}});
  ASSERT_TRUE(c);
  EXPECT_NEAR(*c, 2.5, 1e-10);
  // Coinciding points leave the system without a unique solution, even though the values agree.
  EXPECT_FALSE(extrapolate_three_point({{{100, 1.0}, {100, 1.0}, {100, 1.0}}}));
}

TEST_F(RecurrenceAsymptoticsTest, RationalCoefficientHelpers) {
  // (t − 1)²(t + 2): Yun gives the root 1 with multiplicity 2 and −2 once.
  const auto roots = characteristic_roots({2, -3, 0, 1});
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  // Larger modulus comes first, so −2 precedes 1 despite the multiplicities.
  EXPECT_NEAR((*roots)[0].re, -2.0, 1e-12);
  EXPECT_EQ((*roots)[0].multiplicity, 1u);
  EXPECT_NEAR((*roots)[1].re, 1.0, 1e-12);
  EXPECT_EQ((*roots)[1].multiplicity, 2u);
  EXPECT_EQ(rational_coeffs_gcd({-1, 0, 1}, {1, 1}), (std::vector<BigRat>{1, 1}));
  EXPECT_EQ(positive_divisors_u64(12), (std::vector<std::uint64_t>{1, 2, 3, 4, 6, 12}));
  // The float is merely a hint: 3/2 is the exact root of 2t − 3 close to it. For t² − 2 there is
  // no rational root, however good the approximation.
  EXPECT_EQ(*exact_rational_root({-3, 2}, 1.5000001), BigRat(3, 2));
  EXPECT_FALSE(exact_rational_root({-2, 0, 1}, std::sqrt(2.0)));
}

}  // namespace
}  // namespace veltrane
