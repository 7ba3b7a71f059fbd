/*
 * Checks the integration of polynomials in L = log(x) whose coefficients lie in the field below.
 * The fixture owns the expression pool and the log generator; the tests build integrands there and
 * pass them to the shape test, the tower integrator, the base-field routines or the full driver.
 * Answers are mostly judged by differentiating them back, refusals by their error kind or text.
 * The base guard outlives a call, so several tests require its size to be 0 again afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/risch/log_case.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class RischLogCase : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers of x, L and gen below use it, and C++ runs them
  // in declaration order.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId L = pool.func("log", {x});
  TowerGenerator gen{TowerGenerator::Log, x, L};
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId s2() { return pool.func("sqrt", {I(2)}); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
  // Keeps the order of the log but drops steps from other rules, so the expected lists name only
  // the risch_log ones.
  std::vector<std::string> rules(const DerivationLog& log) {
    std::vector<std::string> out;
    for (const auto& s : log.steps) {
      const std::string_view r = s.rule;
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (r.rfind("risch_log", 0) == 0) out.emplace_back(r);
    }
    return out;
  }
};

TEST_F(RischLogCase, ShapeTest) {
  struct Case {
    const char* what;
    ExprId e;
    bool shape;
  };
  // A bare log, or one with only a constant factor, does not count; a second power or a factor x
  // does. Logs inside exp, negative powers and a product with a different log are refused too.
  const std::vector<Case> cases = {
      {"log(x)^2", pw(L, 2), true},
      {"x*log(x)", pool.mul({x, L}), true},
      {"(x*log(x))^2", pw(pool.mul({x, L}), 2), true},
      {"log(x)", L, false},
      {"log(x)*log(x+1)", pool.mul({L, pool.func("log", {pool.add({x, I(1)})})}), false},
      {"3*log(x)", pool.mul({I(3), L}), false},
      {"exp(log(x)^2)", pool.func("exp", {pw(L, 2)}), false},
      {"1/(x*log(x))", pool.mul({pw(x, -1), pw(L, -1)}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_log_power_shape(c.e, x, pool), c.shape) << c.what;
}

// The answers differentiate back to the integrand, with the steps of the
// branches in the order the levels finish.
TEST_F(RischLogCase, TowerAnswers) {
  struct Case {
    const char* what;
    ExprId f;
    std::vector<std::string> steps;
  };
  // Each integration by parts lowers the power of log(x) by one, so x^10·log(x)^10 takes ten
  // steps. In log(x)/x the coefficient is itself the derivative of log(x), giving log(x)²/2
  // without parts. An empty list requires that no risch_log step is recorded.
  const std::vector<Case> cases = {
      {"log(x)", L, {"risch_log_ibp"}},
      {"log(x)/x", pool.mul({L, pw(x, -1)}), {"risch_log_deriv_poly"}},
      {"log(x)^2", pw(L, 2), {"risch_log_ibp", "risch_log_ibp"}},
      {"(1/x + 1)*log(x)", pool.mul({pool.add({pw(x, -1), I(1)}), L}), {}},
      {"x^10*log(x)^10", pool.mul({pw(x, 10), pw(L, 10)}), std::vector<std::string>(10, "risch_log_ibp")},
      {"log(x)^2/x + log(x)",
       pool.add({pool.mul({pw(L, 2), pw(x, -1)}), L}),
       {"risch_log_ibp", "risch_log_deriv_poly"}},
  };
  for (const auto& c : cases) {
    DerivationLog log{0, {}};
    auto r = integrate_log_tower(c.f, gen, x, pool, log);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().display();
    // Only NotVerified fails here; any other status is accepted.
    EXPECT_NE(antiderivative_verification(r.value(), c.f, x, pool), VerificationStatus::NotVerified)
        << c.what << " gave " << display_plain(pool, r.value());
    EXPECT_EQ(rules(log), c.steps) << c.what;
  }
  // ∫log(x) = x·log(x) − x exactly.
  DerivationLog log{0, {}};
  auto r = integrate_log_tower(L, gen, x, pool, log);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(simp(r.value()), simp(pool.add({pool.mul({x, L}), pool.mul({I(-1), x})})));
}

TEST_F(RischLogCase, Failures) {
  DerivationLog log{0, {}};
  auto wrong = integrate_log_tower(L, TowerGenerator{TowerGenerator::Exp, x, pool.func("exp", {x})}, x, pool, log);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text, "integrate_log_tower called with non-Log level");

  // The integrand contains L but is not a polynomial in it, so it fails at decomposition, after
  // the level kind has been accepted.
  auto shape = integrate_log_tower(pool.func("sin", {L}), gen, x, pool, log);
  ASSERT_FALSE(shape.ok());
  EXPECT_EQ(shape.error().text, "could not decompose sin(log(x)) as a polynomial in log(x)");
}

// Over ℚ(√2) the top coefficient's pole at −√2 proves the integral
// non-elementary; over ℚ the pre-check does not run.
TEST_F(RischLogCase, NumberFieldPreCheck) {
  // Only this beginning of the message is compared; what follows it may vary.
  const std::string head =
      "∫ Σ c_k·log(x)^k dx: the top coefficient has a K-irrational pole whose residue is not a constant multiple";
  // In the first integrand (x + 1)/(x + √2) = 1 + (1 − √2)/(x + √2), so the residue at −√2 is 1 −
  // √2. The second has its poles where x² = −√2.
  for (ExprId f : {pool.mul({pool.add({x, I(1)}), L, pw(pool.add({x, s2()}), -1)}),
                   pool.mul({L, pw(pool.add({pw(x, 2), s2()}), -1)}), pool.mul({L, pw(pool.add({x, s2()}), -1)})}) {
    DerivationLog log{0, {}};
    auto r = integrate_log_tower(f, gen, x, pool, log);
    ASSERT_FALSE(r.ok()) << display_plain(pool, f);
    EXPECT_EQ(r.error().kind, IntegrateError::Kind::NonElementary) << display_plain(pool, f);
    EXPECT_EQ(r.error().text.rfind(head, 0), 0u) << r.error().text;
  }
  // With rational coefficients either an answer or another kind of failure is accepted; only a
  // claim of non-elementarity is wrong.
  for (ExprId f : {pool.mul({L, pw(pool.add({x, I(1)}), -1)}), pool.mul({L, pw(pool.add({pw(x, 2), I(1)}), -1)})}) {
    DerivationLog log{0, {}};
    auto r = integrate_log_tower(f, gen, x, pool, log);
    if (!r.ok()) {
      EXPECT_NE(r.error().kind, IntegrateError::Kind::NonElementary) << display_plain(pool, f);
    }
    EXPECT_EQ(base_guard_size(), 0u);
  }
}

TEST_F(RischLogCase, BaseFieldIntegration) {
  DerivationLog log{0, {}};
  EXPECT_EQ(integrate_base(pool.add({x, pool.mul({I(-1), x})}), L, x, pool, log, BaseMode::Strict).value(), I(0));
  // (x + 1)/x² needs log(x): strict mode refuses it, lenient mode takes it.
  const ExprId c = pool.mul({pool.add({x, I(1)}), pw(x, -2)});
  auto strict = integrate_base(c, L, x, pool, log, BaseMode::Strict);
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error().kind, IntegrateError::Kind::NotImplemented);
  EXPECT_NE(strict.error().text.find("introduces the current log generator"), std::string::npos) << strict.error().text;
  // (x + 1)/x² = 1/x + 1/x² integrates to log(x) − 1/x, so a lenient answer has to contain L.
  auto lenient = integrate_base(c, L, x, pool, log, BaseMode::Lenient);
  ASSERT_TRUE(lenient.ok());
  EXPECT_TRUE(contains_subexpr(pool, lenient.value(), L));
  EXPECT_EQ(base_guard_size(), 0u);
}

TEST_F(RischLogCase, RationalOverK) {
  // √2/(x² − 2) = (1/2)/(x − √2) − (1/2)/(x + √2). Both residues are non-zero, so no rational
  // antiderivative exists and the logarithmic routine has to answer.
  const ExprId c = pool.mul({s2(), pw(pool.add({pw(x, 2), I(-2)}), -1)});
  EXPECT_FALSE(base_rde_k(c, x, pool));
  auto r = risch_log_base_k(c, x, pool);
  ASSERT_TRUE(r);
  // The ids are compared without simplifying, so each argument is built as x minus the root, even
  // for the root −√2.
  const ExprId expected =
      pool.add({pool.mul({pool.rational_i32(1, 2), pool.func("log", {pool.add({x, pool.mul({I(-1), s2()})})})}),
                pool.mul({pool.rational_i32(-1, 2),
                          pool.func("log", {pool.add({x, pool.mul({I(-1), pool.mul({I(-1), s2()})})})})})});
  EXPECT_EQ(*r, expected) << display_plain(pool, *r);
  EXPECT_NE(antiderivative_verification(*r, c, x, pool), VerificationStatus::NotVerified);
  // A rational antiderivative: √2/(x − 1)².
  auto y = base_rde_k(pool.mul({s2(), pw(pool.add({x, I(-1)}), -2)}), x, pool);
  ASSERT_TRUE(y);
  EXPECT_NE(antiderivative_verification(*y, pool.mul({s2(), pw(pool.add({x, I(-1)}), -2)}), x, pool),
            VerificationStatus::NotVerified);
}

// The nested driver calls come back to the same coefficients; the guard
// stops the loop and is empty afterwards, also when the budget runs out.
TEST_F(RischLogCase, GuardUnwinds) {
  const ExprId f = pool.mul({L, pw(pool.add({x, I(1)}), -1)});
  auto r = integrate(f, x, pool);
  EXPECT_EQ(base_guard_size(), 0u);
  if (r.ok()) {
    EXPECT_NE(antiderivative_verification(r.value().value, f, x, pool), VerificationStatus::NotVerified);
  }
  bool stopped = false;
  // The limits run 1, 8, 15, …, 197, so the budget can run out at different depths of the nested
  // calls.
  for (std::uint64_t steps = 1; steps <= 200; steps += 7) {
    BudgetLimits limits;
    limits.max_steps = steps;
    push_budget(limits);
    auto b = integrate(f, x, pool);
    pop_budget();
    EXPECT_EQ(base_guard_size(), 0u) << steps;
    // Other failures do not count: at least one limit must really have ended in a budget stop, or
    // the loop would prove nothing about unwinding.
    if (!b.ok() && is_budget_text(b.error())) stopped = true;
  }
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace veltrane
