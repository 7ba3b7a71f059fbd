#include "integrate/definite_side_conditions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kernel/display.hpp"

namespace veltrane {
namespace {

// A condition "e > 0" of the variable alone must hold strictly between the
// bounds: polynomials by their exact roots (a root at a bound passes), other
// forms by samples and their values at the bounds, infinite ends included;
// with a parameter as a bound it cannot be decided and refuses. Conditions
// with a parameter and "≠ 0" conditions are not checked here.
TEST(DefiniteSideConditions, ConditionsAcrossTheInterval) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  auto I = [&](std::int32_t v) { return pool.integer(v); };
  auto q = [&](std::int32_t n, std::int32_t d) { return pool.rational_i32(n, d); };
  const ExprId inf = pool.pos_infinity();
  const ExprId minus_inf = pool.mul({I(-1), inf});
  const ExprId root2 = pool.func("sqrt", {I(2)});
  const ExprId x_minus_1 = pool.add({x, I(-1)});
  const ExprId both_sides = pool.mul({pool.add({x, I(1)}), x_minus_1});
  const ExprId past_surd = pool.add({x, pool.mul({I(-1), root2})});
  struct Case {
    SideCondition condition;
    ExprId lo, hi;
    bool fails;
  };
  const Case cases[] = {
      {SideCondition::positive(x_minus_1), I(2), I(3), false},
      {SideCondition::positive(x_minus_1), I(3), I(1), false},
      {SideCondition::positive(x_minus_1), q(1, 2), I(3), true},
      {SideCondition::positive(x_minus_1), I(2), inf, false},
      {SideCondition::positive(x_minus_1), minus_inf, I(3), true},
      {SideCondition::positive(x_minus_1), I(2), a, true},
      {SideCondition::positive(both_sides), I(-3), I(-2), false},
      {SideCondition::positive(both_sides), q(-1, 2), q(-1, 5), true},
      {SideCondition::positive(both_sides), I(-2), I(2), true},
      {SideCondition::positive(both_sides), minus_inf, I(-1), false},
      {SideCondition::positive(past_surd), q(3, 2), I(3), false},
      {SideCondition::positive(past_surd), root2, I(3), false},
      {SideCondition::positive(past_surd), q(7, 5), I(3), true},
      {SideCondition::positive(pool.add({x, pool.mul({I(-1), a})})), I(0), I(1), false},
      {SideCondition::non_zero(x), I(-1), I(1), false},
  };
  for (const Case& c : cases) {
    DerivationLog log{x, {}};
    log.push(DerivationStep{"rule", x, x, {c.condition}});
    const std::optional<std::string> text = side_condition_refusal(log, x, c.lo, c.hi, pool);
    EXPECT_EQ(text.has_value(), c.fails) << c.condition.fmt(pool) << " on [" << display_plain(pool, c.lo) << ", "
                                         << display_plain(pool, c.hi) << "]";
    if (text) {
      EXPECT_NE(text->find("holds only where " + c.condition.fmt(pool)), std::string::npos) << *text;
    }
  }
}

}  // namespace
}  // namespace veltrane
