/*
 * Checks how an assumption record takes in predicates and what can be concluded from it
 * afterwards. A new predicate is tested together with those already held; a contradiction is
 * refused and leaves no trace, while anything else is stored with the side conditions it yields.
 * Those facts then answer is_positive and unlock guarded rewrites in simplify. Expected
 * expressions are rebuilt through the same pool and compared as ids, so the tests depend on equal
 * expressions sharing one id.
 */
#include <gtest/gtest.h>

#include "assume/assume.hpp"

namespace veltrane {
namespace {

class Refine : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId zero = pool.integer(0);
  Assumptions a;
};

TEST_F(Refine, AcceptsAConsistentPredicateAndRecordsItsSideConditions) {
  // The count is taken after the fixture has created x, y and zero, so the one extra node can only
  // be x > 0.
  std::uint64_t nodes_before = pool.len();
  ASSERT_TRUE(a.refine(pool.gt(x, zero), pool).ok());
  EXPECT_EQ(pool.len(), nodes_before + 1);  // only the predicate: a first one is tested alone
  EXPECT_EQ(a.predicates(), std::vector<ExprId>{pool.gt(x, zero)});
  EXPECT_EQ(a.facts(), std::vector<SideCondition>{SideCondition::positive(x)});

  // The symbol stands on the right here, yet the fact recorded is still about y.
  ASSERT_TRUE(a.refine(pool.pred_ne(zero, y), pool).ok());
  EXPECT_EQ(a.facts(), (std::vector<SideCondition>{SideCondition::positive(x), SideCondition::non_zero(y)}));
}

TEST_F(Refine, RefusesAContradictionAndLeavesTheRecordUnchanged) {
  ASSERT_TRUE(a.refine(pool.gt(x, zero), pool).ok());
  Status<AssumptionError> refused = a.refine(pool.lt(x, zero), pool);
  ASSERT_FALSE(refused.ok());
  const AssumptionError& e = refused.error();
  EXPECT_EQ(e.display(), "assumption contradicts the current context");
  EXPECT_EQ(e.code(), "E-SIMPLIFY-001");
  EXPECT_EQ(e.remediation(), "remove the conflicting refinement or create a separate AssumptionContext");
  EXPECT_EQ(a.predicates(), std::vector<ExprId>{pool.gt(x, zero)});
  EXPECT_EQ(a.facts(), std::vector<SideCondition>{SideCondition::positive(x)});
  // The whole conjunction is tested: with x > 0 held, x = 0 is refused and
  // x ≠ 0 accepted.
  EXPECT_FALSE(a.refine(pool.pred_eq(x, zero), pool).ok());
  // The refused x = 0 must not have been stored, so the record ends with two predicates.
  EXPECT_TRUE(a.refine(pool.pred_ne(x, zero), pool).ok());
  EXPECT_EQ(a.predicates().size(), 2u);
}

TEST_F(Refine, AnUndecidedPredicateIsAccepted) {
  // x·y > 0 is outside both fragments the satisfiability search decides.
  ExprId undecided = pool.gt(pool.mul({x, y}), zero);
  ASSERT_TRUE(a.refine(undecided, pool).ok());
  EXPECT_EQ(a.facts(), std::vector<SideCondition>{SideCondition::positive(pool.mul({x, y}))});
}

// The conjunction yields one fact per part. Repeating it lengthens the predicate list but not the
// fact list.
TEST_F(Refine, TheSamePredicateTwiceKeepsOneCopyOfEachFact) {
  ExprId both = pool.pred_and({pool.gt(x, zero), pool.pred_ne(y, zero)});
  ASSERT_TRUE(a.refine(both, pool).ok());
  ASSERT_TRUE(a.refine(both, pool).ok());
  EXPECT_EQ(a.predicates(), (std::vector<ExprId>{both, both}));
  EXPECT_EQ(a.facts(), (std::vector<SideCondition>{SideCondition::positive(x), SideCondition::non_zero(y)}));
}

TEST_F(Refine, PositivityIsLiteral) {
  ExprId p = pool.symbol("p", Domain::Positive);
  ASSERT_TRUE(a.refine(pool.lt(zero, y), pool).ok());
  // x ≥ 0 allows 0, so it does not make x positive. 2·y is positive whenever y is, but no such
  // inference is drawn.
  ASSERT_TRUE(a.refine(pool.ge(x, zero), pool).ok());
  EXPECT_TRUE(a.is_positive(y, pool));
  EXPECT_FALSE(a.is_positive(x, pool));
  EXPECT_TRUE(a.is_positive(p, pool));
  EXPECT_FALSE(a.is_positive(pool.mul({pool.integer(2), y}), pool));
}

TEST_F(Refine, SimplifyAppliesTheGuardedRewritesTheFactsAuthorise) {
  ExprId e = pool.func("exp", {pool.func("log", {x})});
  // A fresh record knows nothing about the Real symbol x.
  EXPECT_EQ(Assumptions{}.simplify(e, pool).value, e);

  ASSERT_TRUE(a.refine(pool.gt(x, zero), pool).ok());
  DerivationLog log = a.simplify(e, pool);
  EXPECT_EQ(log.value, x);
  ASSERT_FALSE(log.steps.empty());
  const DerivationStep& last = log.steps.back();
  EXPECT_STREQ(last.rule, "exp_of_log");
  EXPECT_EQ(last.side_conditions, std::vector<SideCondition>{SideCondition::positive(x)});

  // The domains of the expression's symbols join the held facts.
  ExprId p = pool.symbol("p", Domain::Positive);
  EXPECT_EQ(Assumptions{}.simplify(pool.func("exp", {pool.func("log", {p})}), pool).value, p);
}

}  // namespace
}  // namespace veltrane
