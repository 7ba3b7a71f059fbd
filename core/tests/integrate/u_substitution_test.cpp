#include "integrate/u_substitution.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_rules.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct USubstitution : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId fn(const char* name, ExprId e) { return pool.func(name, {e}); }
  ExprId x2() { return pw(x, I(2)); }
  ExprId two_x_cos_x2() { return pool.mul({I(2), x, fn("cos", x2())}); }
};

// Integrands that become a function of u alone: the antiderivative, taken
// back to x and simplified, differentiates to the integrand.
TEST_F(USubstitution, SubstitutedIntegrandsIntegrate) {
  struct Case {
    const char* what;
    ExprId f;
    std::optional<ExprId> expected;
    const char* rule = "u_substitution";  // the route that answers first
  };
  const ExprId ex = fn("exp", x);
  const std::vector<Case> cases = {
      {"2x cos(x^2)", two_x_cos_x2(), fn("sin", x2())},
      {"e^x/(1+e^x)^2", pool.mul({ex, pw(pool.add({I(1), ex}), I(-2))}), std::nullopt},
      {"x/(x^2+1)", pool.mul({x, pw(pool.add({x2(), I(1)}), I(-1))}), std::nullopt, "rothstein_trager"},
      {"sin x/(1+cos x)", pool.mul({fn("sin", x), pw(pool.add({I(1), fn("cos", x)}), I(-1))}), std::nullopt,
       "int_weierstrass_trig"},
      {"tan x (through its trigonometric form)", fn("tan", x), std::nullopt},
      {"x^2 (x^3+1)^5", pool.mul({x2(), pw(pool.add({pw(x, I(3)), I(1)}), I(5))}), std::nullopt},
      {"log(x)/x", pool.mul({fn("log", x), pw(x, I(-1))}), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = rational_or_u_substitution(c.f, x, pool, 0);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().display();
    const DerivationLog& log = r.value();
    ASSERT_FALSE(log.steps.empty()) << c.what;
    EXPECT_STREQ(log.steps[0].rule, c.rule) << c.what;
    EXPECT_EQ(log.steps[0].before, c.f);
    EXPECT_EQ(log.value, simplify(log.value, pool).value) << c.what;
    if (c.expected) {
      EXPECT_EQ(log.value, *c.expected) << c.what << " gave " << display_plain(pool, log.value);
    }
    EXPECT_NE(check_antiderivative(log.value, c.f, x, pool), VerificationStatus::NotVerified)
        << c.what << " gave " << display_plain(pool, log.value);
  }
}

// What the rule engine answers comes first, with the rules' steps.
TEST_F(USubstitution, RulesAnswerFirst) {
  auto r = rational_or_u_substitution(pool.mul({x, fn("exp", x)}), x, pool, 0);
  ASSERT_TRUE(r.ok());
  EXPECT_STREQ(r.value().steps[0].rule, "int_x_exp");
  for (const auto& s : r.value().steps) EXPECT_STRNE(s.rule, "u_substitution");
}

TEST_F(USubstitution, NothingFoundGivesTheRulesMessage) {
  const ExprId f = pool.mul({fn("sin", x), fn("cos", x2())});
  auto r = rational_or_u_substitution(f, x, pool, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), IntegrateError::not_implemented("\u222B " + display_plain(pool, f) +
                                                       " \u2014 irreducible product of var-dependent factors"));
  auto e = rational_or_u_substitution(fn("exp", x2()), x, pool, 0);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().text, "\u222B exp(non-trivial arg) \u2014 no rule-engine chain rule; later tiers declined too");
}

// The deferred decline of the rules is the rules' own decline, with the text
// of an irreducible product left to the caller: met directly, in a term of a
// sum and under a constant factor; any other decline and any answer come
// back as they are.
TEST_F(USubstitution, DeferredRuleDeclineIsTheRulesDecline) {
  const ExprId product = pool.mul({fn("sin", x), fn("cos", x2())});
  const struct {
    const char* what;
    ExprId f;
    std::optional<ExprId> declined;  // the product whose text is deferred
  } cases[] = {
      {"a product", product, product},
      {"a term of a sum", pool.add({product, x}), product},
      {"under a constant factor", pool.mul({I(3), y, fn("sin", x), fn("cos", x2())}),
       pool.mul({fn("sin", x), fn("cos", x2())})},
      {"another decline", fn("exp", x2()), std::nullopt},
      {"an answer", pool.mul({I(3), x}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DerivationLog plain_log{0, {}}, deferred_log{0, {}};
    const auto plain = integrate_by_rules(c.f, x, pool, plain_log);
    std::optional<ExprId> declined = I(0);
    const auto deferred = integrate_by_rules_deferring(c.f, x, pool, deferred_log, &declined);
    EXPECT_EQ(declined, c.declined);
    ASSERT_EQ(plain.ok(), deferred.ok());
    if (plain.ok()) {
      EXPECT_EQ(plain.value(), deferred.value());
      EXPECT_EQ(plain_log.steps.size(), deferred_log.steps.size());
      continue;
    }
    if (c.declined) {
      EXPECT_EQ(deferred.error(), IntegrateError::not_implemented(""));
      EXPECT_EQ(plain.error(), IntegrateError::not_implemented(rules_product_decline_text(*declined, pool)));
    } else {
      EXPECT_EQ(plain.error(), deferred.error());
    }
  }
}

// The tier checks its product-to-sum candidates once, in the simplified
// answer: the answer and its steps are those of the rules with every
// candidate checked where it is made, then simplified, and the answer
// differentiates back to the integrand.
TEST_F(USubstitution, DeferredCandidateChecksKeepTheAnswerAndItsSteps) {
  const ExprId s = fn("sin", x), c = fn("cos", x);
  const ExprId s3c2 = pool.mul({pw(s, I(3)), pw(c, I(2))});
  const struct {
    const char* what;
    ExprId f;
  } cases[] = {
      {"sin^3 cos^2", s3c2},
      {"in a sum", pool.add({s3c2, x})},
      {"under a constant", pool.mul({I(3), pw(s, I(2)), c})},
      {"two candidates", pool.add({pw(fn("cos", pool.add({pool.mul({I(2), x}), I(1)})), I(-2)), pool.mul({s, c})})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    DerivationLog checked{0, {}};
    std::optional<ExprId> answer;
    {
      const RuleCheckDeferral checked_here(false);
      auto r = integrate_by_rules(k.f, x, pool, checked);
      ASSERT_TRUE(r.ok());
      answer = r.value();
    }
    DerivationLog simplified = simplify(*answer, pool);
    auto tier = rational_or_u_substitution(k.f, x, pool, 0);
    ASSERT_TRUE(tier.ok());
    EXPECT_EQ(tier.value().value, simplified.value);
    ASSERT_EQ(tier.value().steps.size(), checked.steps.size() + simplified.steps.size());
    for (std::size_t i = 0; i < checked.steps.size(); ++i) {
      EXPECT_STREQ(tier.value().steps[i].rule, checked.steps[i].rule);
      EXPECT_EQ(tier.value().steps[i].after, checked.steps[i].after);
    }
    EXPECT_NE(check_antiderivative(tier.value().value, k.f, x, pool), VerificationStatus::NotVerified);
  }
}

// Levels 0 to 2 search; the third level returns at once.
TEST_F(USubstitution, DepthLimit) {
  auto at2 = u_substitution(two_x_cos_x2(), x, pool, 2);
  ASSERT_TRUE(at2.ok());
  EXPECT_EQ(at2.value(), std::optional<ExprId>(fn("sin", x2())));
  auto at3 = u_substitution(two_x_cos_x2(), x, pool, kUSubstitutionDepth);
  ASSERT_TRUE(at3.ok());
  EXPECT_FALSE(at3.value());
}

// The nested integrations run under rootsum policy 2 and leave the
// caller's value in place, on success and on failure.
TEST_F(USubstitution, RootsumPolicyIsRestored) {
  set_rootsum_policy(1);
  EXPECT_TRUE(rational_or_u_substitution(two_x_cos_x2(), x, pool, 0).ok());
  EXPECT_EQ(rootsum_policy(), 1);
  EXPECT_FALSE(rational_or_u_substitution(fn("exp", x2()), x, pool, 0).ok());
  EXPECT_EQ(rootsum_policy(), 1);
  set_rootsum_policy(0);
}

TEST_F(USubstitution, BudgetStopEndsTheSearch) {
  BudgetLimits limits;
  limits.wall_clock = std::chrono::nanoseconds(0);
  push_budget(limits);
  auto r = u_substitution(two_x_cos_x2(), x, pool, 0);
  auto t = rational_or_u_substitution(two_x_cos_x2(), x, pool, 0);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_budget_text(r.error()));
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
  ASSERT_FALSE(t.ok());
  EXPECT_TRUE(is_budget_text(t.error()));
}

// 2x·cos(x²)·Π cos(j + 0·x), the zero slopes kept as built: each j + 0·x
// is a larger candidate than x², sorted first and skipped for its zero
// derivative, and skipped candidates count. With eleven of them x² is the
// twelfth candidate and found; with twelve it is the thirteenth and not
// examined.
TEST_F(USubstitution, TwelveCandidatesPerForm) {
  const auto integrand = [&](int extra) {
    std::vector<ExprId> factors = {I(2), x, fn("cos", x2())};
    for (int j = 1; j <= extra; ++j) factors.push_back(fn("cos", pool.add({I(j), pool.mul({I(0), x})})));
    return pool.mul(factors);
  };
  const ExprId found = integrand(11);
  auto r = u_substitution(found, x, pool, 0);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value());
  EXPECT_NE(check_antiderivative(*r.value(), found, x, pool), VerificationStatus::NotVerified);
  auto missed = u_substitution(integrand(12), x, pool, 0);
  ASSERT_TRUE(missed.ok());
  EXPECT_FALSE(missed.value());
}

// Pre-order: a function's argument and a power's base before what they
// hold; var itself, constants and repeats are not candidates.
TEST_F(USubstitution, CandidatesInPreOrder) {
  const ExprId inner = pool.add({x2(), I(1)});
  const ExprId c = fn("cos", inner);
  const ExprId e = fn("sin", pool.mul({pw(c, I(3)), fn("exp", c), fn("log", x), fn("exp", y)}));
  std::vector<ExprId> out;
  SubstitutionSeen seen;
  collect_substitution_candidates(e, x, pool, out, seen);
  const ExprId product = std::get<node::Func>(pool.get(e)).args[0];
  EXPECT_EQ(out, (std::vector<ExprId>{product, c, inner})) << display_plain(pool, pool.mul(out));
}

}  // namespace
}  // namespace veltrane
