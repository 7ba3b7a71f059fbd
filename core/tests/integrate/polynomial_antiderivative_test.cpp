/*
 * Checks polynomial integration at three sizes: small integrands against the exact printed answer,
 * one of degree 1024 by differentiating the answer, and one too large to expand within its budget.
 * The fixture's pool makes every node, so integrand, variable and answer can be used together.
 */
#include "integrate/polynomial_antiderivative.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "../support/budget_scope.hpp"
#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

struct PolynomialAntiderivative : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  // x, then e ↦ e^2 + e repeated `k` times: degree 2^k, 2k + 1 nodes.
  ExprId squared_sums(int k) {
    ExprId e = x;
    // Both uses of e refer to one shared node, so the tree stays small while the degree doubles: k
    // = 2 gives (x^2 + x)^2 + (x^2 + x), of degree 4.
    for (int i = 0; i < k; ++i) e = pool.add({pool.pow(e, I(2)), e});
    return e;
  }
};

TEST_F(PolynomialAntiderivative, ExpandsAndIntegratesTermByTerm) {
  struct Case {
    const char* what;
    ExprId f;
    const char* expected;  // "" for none
  };
  const Case cases[] = {
      {"x^2 + x", squared_sums(1), "((x^2 * 1/2) + (x^3 * 1/3))"},
      {"a constant", I(3), "(x * 3)"},
      {"zero", I(0), "0"},
      {"not a polynomial", pool.func("sin", {x}), ""},
      {"another symbol", pool.mul({pool.symbol("a", Domain::Real), x}), ""},
  };
  for (const Case& c : cases) {
    auto r = polynomial_antiderivative(c.f, x, pool);
    // Declining is a successful result without a value, so this must hold even for sin(x).
    ASSERT_TRUE(r.ok()) << c.what;
    if (*c.expected == '\0') {
      EXPECT_FALSE(r.value().has_value()) << c.what;
    } else {
      ASSERT_TRUE(r.value().has_value()) << c.what;
      EXPECT_EQ(display_plain(pool, *r.value()), c.expected) << c.what;
    }
  }
  // Degree 1024 from 21 nodes, proved by differentiation.
  const ExprId f = squared_sums(10);
  auto r = polynomial_antiderivative(f, x, pool);
  ASSERT_TRUE(r.ok() && r.value().has_value());
  EXPECT_EQ(antiderivative_verification(*r.value(), f, x, pool), VerificationStatus::Exact);
}

TEST_F(PolynomialAntiderivative, AnExpansionPastTheBudgetIsRefused) {
  // Only the time limit is set. The integrand has 81 nodes but degree 2^40, so building it is
  // cheap and expanding it is not.
  BudgetScope scope({std::chrono::milliseconds(100), std::nullopt, std::nullopt, std::nullopt});
  auto r = polynomial_antiderivative(squared_sums(40), x, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().display().find("E-BUDGET-001"), std::string::npos) << r.error().display();
}

}  // namespace
}  // namespace veltrane
