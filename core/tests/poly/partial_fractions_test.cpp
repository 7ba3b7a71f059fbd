#include "poly/partial_fractions.hpp"

#include <gtest/gtest.h>

#include "kernel/display.hpp"
#include "multipoly_fixture.hpp"
#include "poly/apart_param.hpp"
#include "poly/cancel.hpp"

namespace veltrane {
namespace {

class PartialFractionsTest : public test::MultiPolyFixture {
 protected:
  ExprId inv(ExprId e) { return pw(e, -1); }
  // The decomposition put back over one denominator equals the input's.
  void expect_reproduces(ExprId input, ExprId result, std::vector<ExprId> vars) {
    auto a = cancel(input, vars, pool);
    auto b = cancel(result, vars, pool);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b) << display_plain(pool, input) << " vs " << display_plain(pool, result);
  }
  std::vector<std::string> condition_texts(const std::vector<SideCondition>& cs) {
    std::vector<std::string> out;
    for (const SideCondition& c : cs) out.push_back(c.fmt(pool));
    return out;
  }
};

TEST_F(PartialFractionsTest, RationalCases) {
  struct Case {
    ExprId input;
    const char* text;
  };
  const Case cases[] = {
      {inv(add({pw(x, 2), I(-1)})), "(((x + -1)^-1 * 1/2) + (-1/2 * (x + 1)^-1))"},
      // 2x + 1 becomes the monic x + 1/2.
      {inv(add({mul({I(2), x}), I(1)})), "(1/2 * (x + 1/2)^-1)"},
      // The coefficient of (x^2 + 1)^-1 is zero: no term; the numerator 1 is kept.
      {inv(pw(add({pw(x, 2), I(1)}), 2)), "(1 * (x^2 + 1)^-2)"},
      // The polynomial part comes first.
      {mul({add({pw(x, 3), I(1)}), inv(add({pw(x, 2), I(1)}))}), "(x + ((x^2 + 1)^-1 * (1 + (x * -1))))"},
      {add({pw(x, 2), I(1)}), "(x^2 + 1)"},
      {I(0), "0"},
      // Cancelled before anything else.
      {mul({add({pw(x, 2), I(-1)}), inv(add({x, I(-1)}))}), "(x + 1)"},
  };
  for (const Case& c : cases) {
    auto r = apart_rational(c.input, x, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(display_plain(pool, *r), c.text);
    expect_reproduces(c.input, *r, {x});
  }
}

// Repeated and irreducible factors of several degrees together, and
// rational coefficients.
TEST_F(PartialFractionsTest, RationalRepeatedFactorsReproduceTheInput) {
  const ExprId num = add({pw(x, 5), mul({I(3), pw(x, 2)}), neg(x), I(7)});
  const ExprId den = mul({pw(add({x, I(-1)}), 3), pw(add({x, I(2)}), 2), pw(add({pw(x, 2), I(1)}), 3),
                          pw(add({pw(x, 2), x, I(1)}), 2), add({mul({I(2), x}), I(5)})});
  const ExprId e = mul({num, inv(den), pool.rational_i32(3, 4)});
  auto r = apart_rational(e, x, pool);
  ASSERT_TRUE(r.ok());
  expect_reproduces(e, *r, {x});
  // 3 + 2 + 3 + 2 + 1 fractions at most; every numerator of a linear factor is constant.
  ASSERT_EQ(pool.kind(*r), NodeKind::Add);
  EXPECT_LE(std::get<node::Add>(pool.get(*r)).args.size(), 11u);
}

TEST_F(PartialFractionsTest, RationalRefusals) {
  const ExprId a = pool.symbol("a", Domain::Real);
  auto other = apart_rational(inv(add({x, a})), x, pool);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().kind, ApartError::Kind::NotRational);
  EXPECT_EQ(other.error().display(), "apart: input is not a rational function of the variable");
  // The converter refuses a division by zero itself.
  auto zero = apart_rational(mul({x, inv(I(0))}), x, pool);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().kind, ApartError::Kind::NotRational);
  EXPECT_EQ(ApartError::of(ApartError::Kind::ZeroDenominator).display(), "apart: zero denominator");
  EXPECT_EQ(ApartError::of(ApartError::Kind::FactorizationFailed).display(), "apart: denominator factorization failed");
}

// A long expansion stops on the budget instead of running on.
TEST_F(PartialFractionsTest, RationalHonoursTheBudget) {
  push_budget(BudgetLimits{std::nullopt, 20, std::nullopt, std::nullopt});
  auto r = apart_rational(mul({pw(add({x, I(1)}), 40), inv(pw(x, 40))}), x, pool);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ApartError::Kind::Budget);
  ASSERT_TRUE(r.error().budget.has_value());
  EXPECT_EQ(r.error().budget->kind, BudgetExceeded::Kind::Steps);
}

class ApartParamTest : public PartialFractionsTest {
 protected:
  ExprId s = pool.symbol("s", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
};

TEST_F(ApartParamTest, TwoParametersRecordTheirDifferenceOnce) {
  const ExprId ka = pool.symbol("ka", Domain::Real);
  const ExprId ke = pool.symbol("ke", Domain::Real);
  const ExprId e = inv(mul({add({s, ka}), add({s, ke})}));
  auto r = apart_param(e, s, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(pool.kind(r->value), NodeKind::Add);
  EXPECT_EQ(std::get<node::Add>(pool.get(r->value)).args.size(), 2u);
  // The greatest term (ka) has a positive coefficient.
  EXPECT_EQ(condition_texts(r->side_conditions), std::vector<std::string>{"(ka + (ke * -1)) ≠ 0"});
  expect_reproduces(e, r->value, {s, ka, ke});
}

TEST_F(ApartParamTest, Cases) {
  struct Case {
    ExprId input;
    const char* text;
    std::vector<std::string> conditions;
  };
  const Case cases[] = {
      // a divides the input's denominator: nothing to assume.
      {mul({s, inv(a)}), "(s * a^-1)", {}},
      {inv(add({mul({a, s}), b})), "(a^-1 * (s + (b * a^-1))^-1)", {"a ≠ 0"}},
      // A numerator 1 gives the power alone.
      {inv(add({s, a})), "(s + a)^-1", {}},
      {mul({add({pw(s, 2), a}), inv(add({s, b}))}), nullptr, {}},
  };
  for (const Case& c : cases) {
    auto r = apart_param(c.input, s, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    if (c.text != nullptr) {
      EXPECT_EQ(display_plain(pool, r->value), c.text);
    }
    EXPECT_EQ(condition_texts(r->side_conditions), c.conditions) << display_plain(pool, r->value);
    expect_reproduces(c.input, r->value, {s, a, b});
  }
}

TEST_F(ApartParamTest, Refusals) {
  // Degree 16 in the variable is decomposed, 17 is refused.
  EXPECT_TRUE(apart_param(inv(add({pw(s, 16), a})), s, pool).ok());
  auto deep = apart_param(inv(add({pw(s, 17), a})), s, pool);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().kind, ApartError::Kind::NotRational);
  auto num17 = apart_param(mul({pw(s, 17), inv(add({s, a}))}), s, pool);
  ASSERT_FALSE(num17.ok());
  EXPECT_EQ(num17.error().kind, ApartError::Kind::NotRational);
  // A generator depending on the variable.
  auto gen = apart_param(mul({pool.func("exp", {s}), inv(add({s, a}))}), s, pool);
  ASSERT_FALSE(gen.ok());
  EXPECT_EQ(gen.error().kind, ApartError::Kind::NotRational);
}

TEST_F(ApartParamTest, EntryKeepsTheLastConditions) {
  const ExprId e = inv(add({mul({a, s}), b}));
  auto r = apart(e, s, pool);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(condition_texts(take_apart_side_conditions()), std::vector<std::string>{"a ≠ 0"});
  EXPECT_TRUE(take_apart_side_conditions().empty());  // taken
  // Over ℚ the list is empty; after a failure as well.
  store_apart_side_conditions({SideCondition::non_zero(a)});
  ASSERT_TRUE(apart(inv(add({pw(s, 2), I(-1)})), s, pool).ok());
  EXPECT_TRUE(take_apart_side_conditions().empty());
  store_apart_side_conditions({SideCondition::non_zero(a)});
  EXPECT_FALSE(apart(pool.func("sin", {s}), s, pool).ok());
  EXPECT_TRUE(take_apart_side_conditions().empty());
  // The rational route's other errors are final: no fallback.
  push_budget(BudgetLimits{std::nullopt, 20, std::nullopt, std::nullopt});
  auto stopped = apart(mul({pw(add({s, I(1)}), 40), inv(pw(s, 40))}), s, pool);
  pop_budget();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, ApartError::Kind::Budget);
}

}  // namespace
}  // namespace veltrane
