// The guarded rebuild as the simplifier runs it: after the rule passes,
// with the domain facts of the result's Positive and NonZero symbols.
#include <gtest/gtest.h>

#include "assume/assume.hpp"
#include "kernel/display.hpp"
#include "pattern/pattern.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class GuardedSimplify : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId p = pool.symbol("p", Domain::Positive);
  ExprId q = pool.symbol("q", Domain::Positive);
  ExprId n = pool.symbol("n", Domain::NonZero);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId log(ExprId a) { return pool.func("log", {a}); }
  ExprId exp(ExprId a) { return pool.func("exp", {a}); }
  std::string show(ExprId e) { return display_plain(pool, e); }
};

TEST_F(GuardedSimplify, PositiveSymbolsAuthoriseTheGuardedRewrites) {
  DerivationLog log_pq = simplify(log(pool.mul({p, q})), pool);
  EXPECT_EQ(log_pq.value, pool.add({log(p), log(q)})) << show(log_pq.value);
  ASSERT_FALSE(log_pq.steps.empty());
  EXPECT_STREQ(log_pq.steps.back().rule, "log_of_product_positive");
  EXPECT_EQ(log_pq.steps.back().side_conditions,
            (std::vector<SideCondition>{SideCondition::positive(p), SideCondition::positive(q)}));

  EXPECT_EQ(simplify(exp(log(p)), pool).value, p);
  EXPECT_EQ(simplify(pool.func("sqrt", {pool.pow(p, pool.integer(2))}), pool).value, p);
  EXPECT_EQ(simplify(pool.func("abs", {p}), pool).value, p);
}

TEST_F(GuardedSimplify, NoFactNoGuardedRewrite) {
  // log(2·p) needs a fact on the number 2 as well.
  for (ExprId e : {exp(log(z)), pool.func("abs", {z}), log(pool.mul({z, p})), log(pool.mul({pool.integer(2), p}))}) {
    DerivationLog r = simplify(e, pool);
    for (const DerivationStep& s : r.steps) {
      EXPECT_TRUE(s.side_conditions.empty()) << show(e) << ": " << s.rule;
    }
  }
}

TEST_F(GuardedSimplify, OrdinaryRulesComeFirst) {
  // n^0 is 1 by pow_zero in the passes, before the rebuild could use n ≠ 0.
  DerivationLog r = simplify(pool.pow(n, pool.integer(0)), pool);
  EXPECT_EQ(r.value, pool.integer(1));
  ASSERT_FALSE(r.steps.empty());
  EXPECT_STREQ(r.steps.front().rule, "pow_zero");
  for (const DerivationStep& s : r.steps) EXPECT_STRNE(s.rule, "pow_zero_nonzero");
}

TEST_F(GuardedSimplify, UserRulesThenTheRebuild) {
  // The rule makes exp(log(p)) out of g(p); the rebuild then uses p > 0.
  ExprId u = pool.symbol("u", Domain::Real);
  DerivationLog r = simplify_with(pool.func("g", {p}), pool, {PatternRule(pool.func("g", {u}), exp(log(u)))});
  EXPECT_EQ(r.value, p);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_STREQ(r.steps[0].rule, "pattern_rule");
  EXPECT_STREQ(r.steps[1].rule, "exp_of_log");
}

TEST_F(GuardedSimplify, RefinedFactsReachTheRebuild) {
  Assumptions a;
  ASSERT_TRUE(a.refine(pool.gt(z, pool.integer(0)), pool).ok());
  DerivationLog r = a.simplify(pool.func("abs", {z}), pool);
  EXPECT_EQ(r.value, z);
  ASSERT_FALSE(r.steps.empty());
  EXPECT_STREQ(r.steps.back().rule, "abs_of_positive");
  EXPECT_EQ(r.steps.back().side_conditions, std::vector<SideCondition>{SideCondition::positive(z)});
}

}  // namespace
}  // namespace veltrane
