#include "integrate/rational_integrate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/antiderivative_check.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/node.hpp"

namespace veltrane {
namespace {

struct RationalIntegrate : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId inv(ExprId e) { return pw(e, -1); }
  ExprId xn(std::int32_t n) { return pw(x, n); }

  bool contains_kind(ExprId e, NodeKind k) {
    if (pool.kind(e) == k) return true;
    for (const Child& c : children(pool, e))
      if (contains_kind(c.id, k)) return true;
    return false;
  }
  bool contains_func(ExprId e, const std::string& name) {
    if (const auto* fn = std::get_if<node::Func>(&pool.get(e)); fn && fn->name == name) return true;
    for (const Child& c : children(pool, e))
      if (contains_func(c.id, name)) return true;
    return false;
  }
};

// Every answer differentiates back to the integrand; the shape of each one
// shows the route that made it.
TEST_F(RationalIntegrate, AntiderivativesDifferentiateToTheIntegrand) {
  struct Case {
    const char* what;
    ExprId f;
    const char* needs_func;  // a function the answer must contain, or null
    bool rootsum;
  };
  const ExprId x2p1 = pool.add({xn(2), I(1)});
  const std::vector<Case> cases = {
      {"1/(x^2+1)", inv(x2p1), "atan", false},
      {"1/(1+x^4)", inv(pool.add({I(1), xn(4)})), nullptr, true},
      {"(x^2+1)^-2", pw(x2p1, -2), "atan", false},
      {"1/(x^3-1)", inv(pool.add({xn(3), I(-1)})), "atan", false},
      {"x/(x^2-2)", pool.mul({x, inv(pool.add({xn(2), I(-2)}))}), "log", false},
      {"1/(x^2-2)", inv(pool.add({xn(2), I(-2)})), "sqrt", false},
      {"1/(x-1)^2", pw(pool.add({x, I(-1)}), -2), nullptr, false},
      {"1/((x-1)^3 (x+1))", pool.mul({pw(pool.add({x, I(-1)}), -3), inv(pool.add({x, I(1)}))}), "log", false},
      {"x^3/(x^2+1)", pool.mul({xn(3), inv(x2p1)}), "log", false},
      {"1/(x^2-1)", inv(pool.add({xn(2), I(-1)})), "log", false},
      {"1/(x^3+x+1)", inv(pool.add({xn(3), x, I(1)})), nullptr, true},
      {"1/((x-1)(x^3-2))", pool.mul({inv(pool.add({x, I(-1)})), inv(pool.add({xn(3), I(-2)}))}), "log", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto F = integrate_rational(c.f, x, pool);
    ASSERT_TRUE(F.has_value());
    EXPECT_NE(check_antiderivative(*F, c.f, x, pool), VerificationStatus::NotVerified) << display_plain(pool, *F);
    if (c.needs_func) {
      EXPECT_TRUE(contains_func(*F, c.needs_func)) << display_plain(pool, *F);
    }
    EXPECT_EQ(contains_kind(*F, NodeKind::RootSum), c.rootsum) << display_plain(pool, *F);
  }
}

// x/(x^2-2) has the rational residue 1/2 and needs no square root.
TEST_F(RationalIntegrate, RationalResiduesGiveLogsWithoutRadicals) {
  auto F = integrate_rational(pool.mul({x, inv(pool.add({xn(2), I(-2)}))}), x, pool);
  ASSERT_TRUE(F.has_value());
  EXPECT_FALSE(contains_func(*F, "sqrt")) << display_plain(pool, *F);
  EXPECT_FALSE(contains_func(*F, "atan")) << display_plain(pool, *F);
}

// 1/(x-1)^2 is all rational part: one term -1·(x-1)^-1, no logarithm.
TEST_F(RationalIntegrate, HermiteReductionAloneForAPurePole) {
  auto F = integrate_rational(pw(pool.add({x, I(-1)}), -2), x, pool);
  ASSERT_TRUE(F.has_value());
  EXPECT_FALSE(contains_func(*F, "log")) << display_plain(pool, *F);
  EXPECT_EQ(check_antiderivative(*F, pw(pool.add({x, I(-1)}), -2), x, pool), VerificationStatus::Exact);
}

// Polynomials, fractions that cancel to one and non-rational integrands are
// not this integrator's.
TEST_F(RationalIntegrate, DeclinesWhatIsNotAProperRationalFunction) {
  const std::vector<ExprId> declined = {
      pool.add({xn(2), I(1)}),
      pool.mul({pool.add({xn(2), I(-1)}), inv(pool.add({x, I(-1)}))}),
      inv(pool.add({pool.func("exp", {x}), I(1)})),
  };
  for (ExprId f : declined) EXPECT_FALSE(integrate_rational(f, x, pool).has_value()) << display_plain(pool, f);
}

// A residue factor of degree two or more: a RootSum under policy 0, nothing
// under 1 (no explicit form) and 2; the previous policy comes back.
TEST_F(RationalIntegrate, RootsumPolicyDecidesIrreducibleResidueFactors) {
  const ExprId f = inv(pool.add({xn(5), x, I(1)}));
  auto F = integrate_rational(f, x, pool);
  ASSERT_TRUE(F.has_value());
  EXPECT_TRUE(contains_kind(*F, NodeKind::RootSum)) << display_plain(pool, *F);
  EXPECT_NE(check_antiderivative(*F, f, x, pool), VerificationStatus::NotVerified) << display_plain(pool, *F);
  for (std::uint8_t policy : {1, 2}) {
    RootsumPolicyScope scope(policy);
    EXPECT_FALSE(integrate_rational(f, x, pool).has_value());
    // Explicit forms are still given under every policy.
    EXPECT_TRUE(integrate_rational(inv(pool.add({xn(3), I(-1)})), x, pool).has_value());
  }
  EXPECT_EQ(rootsum_policy(), 0);
}

}  // namespace
}  // namespace veltrane
