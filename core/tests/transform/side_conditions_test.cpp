#include "transform/side_conditions.hpp"

#include <algorithm>

#include "transform_fixture.hpp"

namespace veltrane {
namespace {

class SideConditionsTest : public test::TransformFixture {
 protected:
  ExprId a = sym("a"), b = sym("b"), k = sym("k"), x = sym("x");
  ExprId p = sym("p", Domain::Positive), q = sym("q", Domain::Positive);
  ExprId nn = sym("nn", Domain::NonNegative), zc = sym("zc", Domain::Complex);

  std::vector<std::string> recorded(const SideConditionRecorder& rec) {
    std::vector<std::string> out;
    for (const SideCondition& c : rec.conditions()) out.push_back(c.fmt(pool));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(SideConditionsTest, RequirementsRecordOnlyWhatTheInputDoesNotSettle) {
  struct Case {
    SideCondition condition;
    std::vector<std::string> expected;  // sorted
  };
  const Case cases[] = {
      // A product splits into its irreducible factors; constants drop out.
      {SideCondition::non_zero(mul({a, b})), {"a ≠ 0", "b ≠ 0"}},
      {SideCondition::non_zero(mul({I(2), k})), {"k ≠ 0"}},
      // An even power of a real base needs only the base non-zero.
      {SideCondition::positive(pw(x, 2)), {"x ≠ 0"}},
      {SideCondition::positive(pw(zc, 2)), {"zc^2 > 0"}},
      // Domains settle conditions.
      {SideCondition::positive(p), {}},
      {SideCondition::non_zero(neg(p)), {}},
      {SideCondition::in_domain(nn, Domain::NonNegative), {}},
      {SideCondition::in_domain(a, Domain::NonNegative), {"a ∈ NonNegative"}},
      // Non-zero follows factor by factor, positivity only directly.
      {SideCondition::non_zero(mul({p, q})), {}},
      {SideCondition::positive(mul({p, q})), {"(p * q) > 0"}},
      {SideCondition::positive(mul({I(2), pi})), {}},
      // Rational values decide outright.
      {SideCondition::positive(Q(3, 4)), {}},
      {SideCondition::non_zero(I(-7)), {}},
      // So do the values of Floats.
      {SideCondition::non_zero(pool.float_(53, -0.5)), {}},
      {SideCondition::in_domain(pool.float_(53, 1.5), Domain::NonNegative), {}},
  };
  for (const Case& c : cases) {
    SideConditionRecorder rec;
    require_side_condition(rec, c.condition, pool);
    EXPECT_EQ(recorded(rec), c.expected) << c.condition.fmt(pool);
  }
}

TEST_F(SideConditionsTest, RecorderKeepsOrderWithoutRepeats) {
  SideConditionRecorder rec;
  require_nonzero(rec, k, pool);
  require_positive(rec, a, pool);
  require_nonzero(rec, k, pool);
  require_side_condition(rec, SideCondition::in_domain(a, Domain::NonNegative), pool);
  require_side_condition(rec, SideCondition::in_domain(a, Domain::NonNegative), pool);
  std::vector<std::string> texts;
  for (const SideCondition& c : rec.conditions()) texts.push_back(c.fmt(pool));
  EXPECT_EQ(texts, (std::vector<std::string>{"k ≠ 0", "a > 0", "a ∈ NonNegative"}));
}

TEST_F(SideConditionsTest, KnownNegativeNeedsAProof) {
  EXPECT_TRUE(is_known_negative(Q(-1, 3), pool));
  EXPECT_TRUE(is_known_negative(neg(pi), pool));
  EXPECT_TRUE(is_known_negative(mul({I(-3), pi}), pool));
  EXPECT_TRUE(is_known_negative(neg(p), pool));
  EXPECT_FALSE(is_known_negative(neg(a), pool));
  EXPECT_FALSE(is_known_negative(I(0), pool));
}

TEST_F(SideConditionsTest, TheImaginaryUnitIsRead) {
  const ExprId i = i_unit;
  // Proven not real: a non-zero imaginary part, so also proven non-zero.
  for (ExprId e : {i, mul({I(2), i}), add({I(1), i}), add({I(2), mul({I(-2), pi, i})}), mul({p, i}), pw(i, 3)}) {
    EXPECT_TRUE(is_known_nonreal(e, pool)) << text(e);
    EXPECT_TRUE(is_known_not_positive_real(e, pool)) << text(e);
    SideConditionRecorder rec;
    require_nonzero(rec, e, pool);
    EXPECT_EQ(recorded(rec), std::vector<std::string>{}) << text(e);
  }
  // I·a is real only at a = 0, where it is still not positive; a + I·b may be a positive real.
  EXPECT_FALSE(is_known_nonreal(mul({a, i}), pool));
  EXPECT_TRUE(is_known_not_positive_real(mul({a, i}), pool));
  EXPECT_FALSE(is_known_not_positive_real(add({a, mul({b, i})}), pool));
  // I² = −1 and I⁴ = 1 are real; a complex symbol or a function is not read.
  for (ExprId e : {pw(i, 2), mul({i, i}), add({a, pw(i, 4)}), zc, add({I(1), mul({i, fn("exp", a)})})}) {
    EXPECT_FALSE(is_known_nonreal(e, pool)) << text(e);
    EXPECT_FALSE(is_known_not_positive_real(e, pool)) << text(e);
  }
}

TEST_F(SideConditionsTest, ThePerThreadListIsTaken) {
  set_transform_side_conditions({SideCondition::non_zero(k)});
  EXPECT_EQ(taken_conditions(), (std::vector<std::string>{"k ≠ 0"}));
  EXPECT_TRUE(taken_conditions().empty());
}

}  // namespace
}  // namespace veltrane
