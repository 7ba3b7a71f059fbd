/*
 * Checks the rewrite for two anticommuting generators, first as a single rule and then through
 * simplify_clifford_orthogonal. A generator times itself becomes 1, and e1·e2 becomes −e2·e1. The
 * reversed order is left alone, so the rewrite cannot undo itself.
 */
#include <gtest/gtest.h>

#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class Clifford : public RuleTest {
 protected:
  // The last field, false, makes the symbol non-commuting. Symbols of the same names made with
  // pool.symbol are different to the rule and do not match.
  ExprId e1 = pool.intern(node::Symbol{"cliff_e1", Domain::Real, false});
  ExprId e2 = pool.intern(node::Symbol{"cliff_e2", Domain::Real, false});
  ExprId e3 = pool.intern(node::Symbol{"cliff_e3", Domain::Real, false});
};

TEST_F(Clifford, Anticommutation) {
  check_rows(
      rule::clifford_orthogonal{},
      {
          {"e1·e1", pool.mul({e1, e1}), n(1)},
          {"e2·e2", pool.mul({e2, e2}), n(1)},
          {"e1·e2", pool.mul({e1, e2}), pool.mul({n(-1), e2, e1})},
          {"e2·e1 is the normal order", pool.mul({e2, e1}), std::nullopt},
          {"a third generator", pool.mul({e1, e3}), std::nullopt},
          {"three factors", pool.mul({e1, e2, e1}), std::nullopt},
          {"commutative symbols of those names",
           pool.mul({pool.symbol("cliff_e1", Domain::Real), pool.symbol("cliff_e2", Domain::Real)}), std::nullopt},
      });
}

TEST_F(Clifford, ThroughTheEntryPoint) {
  DerivationLog log = simplify_clifford_orthogonal(pool.mul({e1, e2}), pool);
  EXPECT_EQ(log.value, pool.mul({n(-1), e2, e1}));
  ASSERT_EQ(log.steps.size(), 1u);
  EXPECT_STREQ(log.steps[0].rule, "clifford_orthogonal");
  // Collection comes first: e1·e1 becomes e1².
  EXPECT_EQ(simplify_clifford_orthogonal(pool.mul({e1, e1}), pool).value, pool.pow(e1, n(2)));
  // e1·e2 + e2·e1 = 0.
  ExprId e = pool.add({pool.mul({e1, e2}), pool.mul({e2, e1})});
  // The first product turns into −e2·e1, which then cancels against the second term.
  EXPECT_EQ(simplify_clifford_orthogonal(e, pool).value, n(0));
}

}  // namespace
}  // namespace veltrane
