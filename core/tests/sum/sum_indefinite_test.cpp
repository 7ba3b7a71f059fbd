/*
 * Checks indefinite summation by its defining property: the result G must satisfy G(k + 1) − G(k)
 * = F(k) in exact rationals. Most closed forms are therefore not compared as expressions, which
 * leaves the solver free in form and additive constant. The other tests cover refusals and their
 * error codes, removable poles, products with a zero factor, and a search cut short by the
 * thread's budget.
 */
#include "sum/sum_indefinite.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "exact_at.hpp"

namespace veltrane {
namespace {

struct SumIndefinite : ::testing::Test {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }
  ExprId gamma(ExprId x) { return pool.func("gamma", {x}); }
  ExprId lin(int a, int b) { return pool.add({pool.mul({i(a), k}), i(b)}); }

  // G(v+1) − G(v) = F(v) at several integers.
  void expect_antidifference(ExprId f, ExprId g) {
    // The range starts at 1 because 1/(k(k + 1)), one of the terms checked, has poles at 0 and −1.
    for (int v = 1; v <= 6; ++v) {
      auto g0 = testing_sum::exact_at(pool, g, k, v);
      auto g1 = testing_sum::exact_at(pool, g, k, v + 1);
      auto fv = testing_sum::exact_at(pool, f, k, v);
      // A failed assertion here leaves just this helper; the caller's loop goes on to its next
      // term.
      ASSERT_TRUE(g0 && g1 && fv) << "at k = " << v;
      EXPECT_EQ(*g1 - *g0, *fv) << "at k = " << v;
    }
  }
};

TEST_F(SumIndefinite, AntidifferencesOfSummableTerms) {
  // Two of these can be followed by hand: k·Γ(k + 1) = k·k! is the difference of k!, and (4k +
  // 1)·k!/(2k + 1)! is the difference of −2·k!/(2k)!.
  const std::vector<ExprId> terms = {
      i(1),
      k,
      pool.pow(i(2), k),
      pool.pow(k, i(10)),
      pool.mul({lin(4, 1), gamma(lin(1, 1)), pool.pow(gamma(lin(2, 2)), i(-1))}),
      pool.mul({k, gamma(lin(1, 1))}),
      pool.pow(pool.mul({k, lin(1, 1)}), i(-1)),
      pool.mul({pool.pow(pool.rational(1, 3), k), lin(2, -1)}),
      pool.mul({pool.symbol("a", Domain::Real), pool.pow(k, i(3))}),
  };
  for (ExprId f : terms) {
    Result<DerivationLog, SumError> r = sum_indefinite(f, k, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_EQ(r->steps.size(), 1u);
    EXPECT_STREQ(r->steps[0].rule, "gosper_indefinite");
    EXPECT_EQ(r->steps[0].before, f);
    EXPECT_EQ(r->steps[0].after, r->value);
    EXPECT_TRUE(r->steps[0].side_conditions.empty());
    // The term with the symbol a is recognised by being last, so new terms must be put before it.
    if (f == terms.back()) continue;  // a symbolic coefficient: no exact value
    expect_antidifference(f, r->value);
  }
}

TEST_F(SumIndefinite, ClosedFormsOfTheSimplestSums) {
  // Σ 1 = k, Σ k = k(k − 1)/2, Σ 2^k = 2^k.
  for (int v = -3; v <= 4; ++v) {
    // Unlike the difference check, this fixes the additive constant too: at v = −3 the sum of k
    // must be (−3)(−4)/2 = 6.
    EXPECT_EQ(testing_sum::exact_at(pool, sum_indefinite(i(1), k, pool)->value, k, v), BigRat(v));
    EXPECT_EQ(testing_sum::exact_at(pool, sum_indefinite(k, k, pool)->value, k, v), BigRat(v * (v - 1)) / 2);
  }
  EXPECT_EQ(sum_indefinite(pool.pow(i(2), k), k, pool)->value, pool.pow(i(2), k));
}

TEST_F(SumIndefinite, Refusals) {
  Result<DerivationLog, SumError> harmonic = sum_indefinite(pool.pow(k, i(-1)), k, pool);
  ASSERT_FALSE(harmonic.ok());
  EXPECT_EQ(harmonic.error().display(), "sum: term is not Gosper-summable");
  EXPECT_EQ(harmonic.error().code(), "E-SUM-002");
  // An empty budget field marks a finished search that found no antidifference, as opposed to one
  // that was stopped.
  EXPECT_FALSE(harmonic.error().budget);
  Result<DerivationLog, SumError> quad = sum_indefinite(pool.pow(pool.add({pool.pow(k, i(2)), i(1)}), i(-1)), k, pool);
  EXPECT_EQ(quad.error().kind, SumError::Kind::NotGosperSummable);
  // Here the refusal concerns the kind of term, before summability is in question, hence a
  // different code from that of 1/k.
  Result<DerivationLog, SumError> sine = sum_indefinite(pool.func("sin", {k}), k, pool);
  EXPECT_EQ(sine.error().display(), "sum: not hypergeometric: unsupported hypergeometric factor `sin`");
  EXPECT_EQ(sine.error().code(), "E-SUM-001");
  EXPECT_TRUE(sine.error().remediation().has_value());
}

TEST_F(SumIndefinite, NoPoleOfTheSummandAsWrittenThatTheAntidifferenceDoesNotHave) {
  // 4(−k − k²)/(2k·(2k + 2)) is −1 away from k = 0 and −1: its antidifference
  // −k has no pole, and G(−1) − G(−2) = f(−2) must have a value.
  const ExprId top = pool.mul({i(4), pool.add({pool.mul({i(-1), k}), pool.mul({i(-1), pool.pow(k, i(2))})})});
  const ExprId f = pool.mul({top, pool.pow(pool.mul({lin(2, 0), lin(2, 2)}), i(-1))});
  Result<DerivationLog, SumError> r = sum_indefinite(f, k, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  // The range crosses 0 and −1, where f as written divides by zero, so the differences are
  // compared with the constant −1 and not with values of f.
  for (int v = -4; v <= 3; ++v) {
    auto g0 = testing_sum::exact_at(pool, r->value, k, v);
    auto g1 = testing_sum::exact_at(pool, r->value, k, v + 1);
    ASSERT_TRUE(g0 && g1) << "G is undefined at k = " << v << " or " << v + 1;
    EXPECT_EQ(*g1 - *g0, BigRat(-1)) << "at k = " << v;
  }
}

TEST_F(SumIndefinite, AProductWithTheFactorZeroIsTheZeroTerm) {
  // 0·2^k/k: the quotient of the other factors is that of the harmonic-like
  // 2^k/k, which has no antidifference; the term itself is 0.
  const ExprId zero_harmonic = pool.mul({i(0), pool.pow(i(2), k), pool.pow(k, i(-1))});
  const ExprId zero_gamma = pool.mul({i(0), gamma(k)});
  for (ExprId f : {zero_harmonic, zero_gamma}) {
    Result<DerivationLog, SumError> r = sum_indefinite(f, k, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->value, i(0));
    // The step must keep the product as it was passed in, even though the value is a plain 0.
    EXPECT_EQ(r->steps[0].before, f);
  }
}

// Σ k^300 needs a solution of degree 301 with 300-bit entries: a long
// elimination, which the budget stops and says so.
TEST_F(SumIndefinite, BudgetStopsALongSearch) {
  const ExprId term = pool.pow(k, i(300));
  push_budget(BudgetLimits{std::chrono::milliseconds(50), std::nullopt, std::nullopt, std::nullopt});
  Result<DerivationLog, SumError> r = sum_indefinite(term, k, pool);
  // The frame is popped before the assertions, since a failed one returns from the test and would
  // leave the 50 ms limit on the stack.
  pop_budget();
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().budget.has_value());
  EXPECT_EQ(r.error().budget->kind, BudgetExceeded::Kind::WallClock);
}

}  // namespace
}  // namespace veltrane
