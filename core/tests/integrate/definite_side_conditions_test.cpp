#include "integrate/definite_side_conditions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace veltrane {
namespace {

constexpr double kDscTestInf = std::numeric_limits<double>::infinity();

// A condition "e > 0" of the variable alone must hold strictly between the
// bounds: polynomials by their exact roots (a root at a bound passes), other
// forms by samples and their values at the bounds, infinite ends included;
// conditions with a parameter and "≠ 0" conditions are not checked here.
TEST(DefiniteSideConditions, ConditionsAcrossTheInterval) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  auto I = [&](std::int32_t v) { return pool.integer(v); };
  const ExprId x_minus_1 = pool.add({x, I(-1)});
  const ExprId both_sides = pool.mul({pool.add({x, I(1)}), x_minus_1});
  const ExprId past_surd = pool.add({x, pool.mul({I(-1), pool.func("sqrt", {I(2)})})});
  struct Case {
    SideCondition condition;
    double lo, hi;
    bool fails;
  };
  const Case cases[] = {
      {SideCondition::positive(x_minus_1), 2, 3, false},
      {SideCondition::positive(x_minus_1), 1, 3, false},
      {SideCondition::positive(x_minus_1), 0.5, 3, true},
      {SideCondition::positive(x_minus_1), 2, kDscTestInf, false},
      {SideCondition::positive(x_minus_1), -kDscTestInf, 3, true},
      {SideCondition::positive(both_sides), -3, -2, false},
      {SideCondition::positive(both_sides), -0.5, -0.2, true},
      {SideCondition::positive(both_sides), -2, 2, true},
      {SideCondition::positive(both_sides), -kDscTestInf, -1, false},
      {SideCondition::positive(past_surd), 1.5, 3, false},
      {SideCondition::positive(past_surd), std::sqrt(2.0), 3, false},
      {SideCondition::positive(past_surd), 1.4, 3, true},
      {SideCondition::positive(pool.add({x, pool.mul({I(-1), a})})), 0, 1, false},
      {SideCondition::non_zero(x), -1, 1, false},
  };
  for (const Case& c : cases) {
    DerivationLog log{x, {}};
    log.push(DerivationStep{"rule", x, x, {c.condition}});
    const std::optional<std::string> text = side_condition_refusal(log, x, c.lo, c.hi, pool);
    EXPECT_EQ(text.has_value(), c.fails) << c.condition.fmt(pool) << " on [" << c.lo << ", " << c.hi << "]";
    if (text) {
      EXPECT_NE(text->find("holds only where " + c.condition.fmt(pool)), std::string::npos) << *text;
    }
  }
}

}  // namespace
}  // namespace veltrane
