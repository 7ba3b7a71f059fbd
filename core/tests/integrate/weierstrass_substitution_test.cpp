/*
 * Checks integration by the half-angle substitution t = tan(x/2), from recognising an integrand
 * through rewriting it in t to the answer taken back to x. The recogniser and the rewrite are
 * tested alone, then weierstrass_integrate runs the whole path and the full driver must show its
 * step. A result has three outcomes: an answer, an empty optional for a quiet decline, and an
 * error when the budget stops the work. The rootsum policy and the budget stack live outside the
 * fixture, so tests that change them put them back before an assertion can return early.
 */
#include "integrate/weierstrass_substitution.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

struct Weierstrass : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId fn(const char* name, ExprId e) { return pool.func(name, {e}); }
  // The factor (1 + t²)^-1, shared by the images of sin x and cos x.
  ExprId over_one_plus_t2() { return pw(pool.add({I(1), pw(t, I(2))}), I(-1)); }
};

TEST_F(Weierstrass, RecognisesReciprocalTrigSums) {
  struct Case {
    const char* what;
    ExprId e;
    bool trig_of_var;
    bool reciprocal_sum;
  };
  const ExprId two_plus_cos = pool.add({I(2), fn("cos", x)});
  // The argument must be x itself, so cos 2x fails both columns, while cos(sin x) passes through
  // its inner sin x. Passing does not promise a rewrite: x/(2 + cos x)² is recognised, yet the
  // bare x in it cannot be expressed in t.
  const std::vector<Case> cases = {
      {"1/(2 + cos x)", pw(two_plus_cos, I(-1)), true, true},
      {"x/(2 + cos x)^2", pool.mul({x, pw(two_plus_cos, I(-2))}), true, true},
      {"exp(1/(1 + tan x))", fn("exp", pw(pool.add({I(1), fn("tan", x)}), I(-1))), true, true},
      {"2 + cos x", two_plus_cos, true, false},
      {"1/cos x (not a sum)", pw(fn("cos", x), I(-1)), true, false},
      {"1/(2 + cos 2x)", pw(pool.add({I(2), fn("cos", pool.mul({I(2), x}))}), I(-1)), false, false},
      {"1/(2 + cos(sin x))", pw(pool.add({I(2), fn("cos", fn("sin", x))}), I(-1)), true, true},
      {"1/(1 + x)", pw(pool.add({I(1), x}), I(-1)), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_trig_of_var(c.e, x, pool), c.trig_of_var) << c.what;
    EXPECT_EQ(has_reciprocal_trig_sum(c.e, x, pool), c.reciprocal_sum) << c.what;
  }
}

TEST_F(Weierstrass, RewritesSinCosTanOfTheVariable) {
  const ExprId neg = I(-1);
  const ExprId t2 = pw(t, I(2));
  EXPECT_EQ(weierstrass_rewrite(fn("sin", x), x, t, pool), pool.mul({I(2), t, over_one_plus_t2()}));
  EXPECT_EQ(weierstrass_rewrite(fn("cos", x), x, t, pool),
            pool.mul({pool.add({I(1), pool.mul({neg, t2})}), over_one_plus_t2()}));
  EXPECT_EQ(weierstrass_rewrite(fn("tan", x), x, t, pool),
            pool.mul({I(2), t, pw(pool.add({I(1), pool.mul({neg, t2})}), neg)}));
  // An expression free of x comes back as the same node, function calls included.
  const ExprId y = pool.symbol("y", Domain::Real);
  EXPECT_EQ(weierstrass_rewrite(pool.mul({y, fn("exp", y)}), x, t, pool), pool.mul({y, fn("exp", y)}));
  // Any other occurrence of x refuses the substitution.
  for (ExprId e : {x, pool.add({I(1), fn("cos", x), x}), fn("cos", pool.mul({I(2), x})), pw(I(2), fn("sin", x)),
                   fn("exp", fn("sin", x))}) {
    // An x left behind would give an integrand in two variables. No double-angle formula is
    // applied to cos 2x, and sin x is refused inside an exponent or exp, though it is rewritten
    // elsewhere.
    EXPECT_FALSE(weierstrass_rewrite(e, x, t, pool)) << display_plain(pool, e);
  }
}

// sin x/(tan x + 1 − tan x) keeps its sum as built; in t it is 4t/(1+t²)²,
// which the substitution tier integrates, and the answer in tan(x/2) is
// accepted by the derivative check.
TEST_F(Weierstrass, IntegratesThroughTheHalfAngleTangent) {
  const ExprId tanx = fn("tan", x);
  const ExprId sum = pool.add({tanx, I(1), pool.mul({I(-1), tanx})});
  // Should the pool cancel the two tangents, the base would no longer be a sum and the test would
  // lose its subject.
  ASSERT_EQ(pool.kind(sum), NodeKind::Add);
  const ExprId f = pool.mul({fn("sin", x), pw(sum, I(-1))});
  // The sum equals 1, so 2t/(1+t²) times dx = 2/(1+t²) dt gives 4t/(1+t²)², with integral
  // -2/(1+t²). In x that is -(1 + cos x), whose derivative is sin x.
  auto r = weierstrass_integrate(f, x, pool);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value());
  EXPECT_NE(check_antiderivative(*r.value(), f, x, pool), VerificationStatus::NotVerified)
      << display_plain(pool, *r.value());
  auto d = integrate(f, x, pool);
  ASSERT_TRUE(d.ok());
  bool weierstrass_step = false;
  // The rule name is a C string; string_view compares its characters, where == on the pointers
  // would compare addresses.
  for (const auto& s : d.value().steps) weierstrass_step |= std::string_view(s.rule) == "int_weierstrass_trig";
  EXPECT_TRUE(weierstrass_step);
}

// Whether the rule answers (1/(2 + cos x)) or declines quietly (sin x, no
// integral in t), the caller's rootsum policy is left as it was.
TEST_F(Weierstrass, DeclineRestoresThePolicy) {
  // A value other than the 0 restored below, so that a policy reset to 0 instead of put back would
  // show.
  set_rootsum_policy(1);
  const ExprId f = pw(pool.add({I(2), fn("cos", x)}), I(-1));
  auto r = weierstrass_integrate(f, x, pool);
  EXPECT_EQ(rootsum_policy(), 1);
  auto none = weierstrass_integrate(fn("sin", x), x, pool);
  EXPECT_EQ(rootsum_policy(), 1);
  set_rootsum_policy(0);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
}

// With no wall-clock time allowed, the stop must surface as an error, since an empty optional
// would read as an ordinary decline. The budget is popped before the assertions so that a failure
// cannot leave it in force for later tests.
TEST_F(Weierstrass, BudgetStopInTheIntegralInT) {
  BudgetLimits limits;
  limits.wall_clock = std::chrono::nanoseconds(0);
  push_budget(limits);
  auto r = weierstrass_integrate(pw(pool.add({I(2), fn("cos", x)}), I(-1)), x, pool);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_budget_text(r.error()));
}

}  // namespace
}  // namespace veltrane
