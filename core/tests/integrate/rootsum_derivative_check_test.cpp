#include "integrate/rootsum_derivative_check.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "integrate/antiderivative_check.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/display.hpp"
#include "kernel/node.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {
namespace {

struct RootSumDerivativeCheck : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId inv(ExprId e) { return pool.pow(e, I(-1)); }
  ExprId xn(std::int32_t n) { return pool.pow(x, I(n)); }
  ExprId poly(const std::vector<long>& cs) {
    QPoly p;
    for (long c : cs) p.emplace_back(c);
    qpoly_trim(p);
    return qpoly_to_expr(p, x, pool);
  }
  // deg 18 / ((x − 1)·irreducible deg 19): a RootSum over a field of degree
  // 19 with coefficients of thousands of digits.
  ExprId big() {
    const ExprId p = poly({9, 1, 0, 9, -1, -6, -3, 0, 7, -5, 4, 9, -8, 2, -5, 9, 7, -7, 9});
    const ExprId q = poly({-2, 5, 5, 2, 9, -1, 1, 8, -8, 5, 8, 3, 0, -6, -6, -7, 1, -6, -9, 1});
    return pool.mul({p, inv(pool.add({x, I(-1)})), inv(q)});
  }
  // The first RootSum term of F.
  const node::RootSum* first_root_sum(ExprId F) {
    if (const auto* rs = std::get_if<node::RootSum>(&pool.get(F))) return rs;
    if (const auto* a = std::get_if<node::Add>(&pool.get(F))) {
      for (ExprId t : a->args)
        if (const auto* rs = std::get_if<node::RootSum>(&pool.get(t))) return rs;
    }
    return nullptr;
  }
};

// The integrator's RootSum answers are proved, and answers to a neighbouring
// integrand are not: doubled residues, an extra pole, a missing log term.
TEST_F(RootSumDerivativeCheck, ProvesTheIntegratorsAnswersAndRejectsWrongOnes) {
  struct Case {
    const char* what;
    ExprId f;
  };
  const std::vector<Case> cases = {
      {"1/(x^3-2)", inv(pool.add({xn(3), I(-2)}))},
      {"1/(1+x^4)", inv(pool.add({I(1), xn(4)}))},
      {"x/(x^4-2)", pool.mul({x, inv(pool.add({xn(4), I(-2)}))})},  // the gcd has degree 2 in x
      {"1/(x^7+x+1)", inv(pool.add({xn(7), x, I(1)}))},
      {"1/((x-1)(x^3-2))", pool.mul({inv(pool.add({x, I(-1)})), inv(pool.add({xn(3), I(-2)}))})},
      {"(x^2+1)^-2 (x^3+x+1)^-1",
       pool.mul({pool.pow(pool.add({xn(2), I(1)}), I(-2)), inv(pool.add({xn(3), x, I(1)}))})},
      {"deg 18/((x-1) deg 19)", big()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ExprId> F = integrate_rational(c.f, x, pool);
    ASSERT_TRUE(F.has_value());
    ASSERT_NE(first_root_sum(*F), nullptr) << display_plain(pool, *F);
    EXPECT_TRUE(rootsum_derivative_equals(*F, c.f, x, pool)) << display_plain(pool, *F);
    EXPECT_FALSE(rootsum_derivative_equals(*F, pool.mul({I(2), c.f}), x, pool));
    EXPECT_FALSE(rootsum_derivative_equals(*F, pool.add({c.f, inv(pool.add({x, I(-7)}))}), x, pool));
    EXPECT_FALSE(rootsum_derivative_equals(*F, pool.add({c.f, I(1)}), x, pool));
  }
}

// Shapes the test does not read are not proved: no RootSum, another body, a
// residue polynomial with a double root (each root counted twice), a free
// parameter, a log argument that is not monic over the field.
TEST_F(RootSumDerivativeCheck, UnreadOrUnsoundShapesAreNotProved) {
  const ExprId f = inv(pool.add({xn(3), I(-2)}));
  const std::optional<ExprId> F = integrate_rational(f, x, pool);
  ASSERT_TRUE(F.has_value());
  const node::RootSum* found = first_root_sum(*F);
  ASSERT_NE(found, nullptr);
  const node::RootSum rs = *found;
  const ExprId t = rs.var;
  const auto* body = std::get_if<node::Mul>(&pool.get(rs.body));
  ASSERT_NE(body, nullptr);
  ExprId log_term = 0;
  for (ExprId a : body->args)
    if (a != t) log_term = a;
  ASSERT_NE(log_term, 0u);
  const ExprId log_arg = std::get<node::Func>(pool.get(log_term)).args[0];
  const QPoly r = *expr_to_qpoly(rs.poly, t, pool);

  EXPECT_FALSE(rootsum_derivative_equals(pool.func("log", {x}), inv(x), x, pool));
  const ExprId squared_body = pool.mul({pool.pow(t, I(2)), log_term});
  EXPECT_FALSE(rootsum_derivative_equals(pool.intern(node::RootSum{rs.poly, t, squared_body}), f, x, pool));
  const ExprId double_root = qpoly_to_expr(qpoly_mul(r, r), t, pool);
  EXPECT_FALSE(rootsum_derivative_equals(pool.intern(node::RootSum{double_root, t, rs.body}), f, x, pool));
  const ExprId a = pool.symbol("a", Domain::Real);
  EXPECT_FALSE(rootsum_derivative_equals(*F, pool.mul({a, f}), x, pool));
  const ExprId scaled = pool.mul({t, pool.func("log", {pool.mul({I(2), log_arg})})});
  EXPECT_FALSE(rootsum_derivative_equals(pool.intern(node::RootSum{rs.poly, t, scaled}), f, x, pool));
}

// The gate keeps the floating-point verdict where it suffices and proves the
// answer it cannot sample.
TEST_F(RootSumDerivativeCheck, TheGateFallsBackToTheExactTest) {
  const ExprId small = inv(pool.add({xn(3), I(-2)}));
  const std::optional<ExprId> Fs = integrate_rational(small, x, pool);
  ASSERT_TRUE(Fs.has_value());
  EXPECT_EQ(check_antiderivative(*Fs, small, x, pool), VerificationStatus::Numeric);
  const ExprId f = big();
  const std::optional<ExprId> F = integrate_rational(f, x, pool);
  ASSERT_TRUE(F.has_value());
  EXPECT_EQ(check_antiderivative(*F, f, x, pool), VerificationStatus::Exact);
  EXPECT_EQ(antiderivative_verification(*F, f, x, pool), VerificationStatus::Exact);
  EXPECT_EQ(check_antiderivative(*F, pool.mul({I(3), f}), x, pool), VerificationStatus::NotVerified);
}

// With an arctangent or logs over √2 beside the RootSum, E′ is no rational
// function over ℚ as written: the RootSums are proved against their share of
// f, the rest is sampled, and a wrong integrand is caught by either part.
TEST_F(RootSumDerivativeCheck, SplitsOffTheRootSumsShare) {
  const std::vector<ExprId> quadratics = {pool.add({xn(2), I(3)}), pool.add({xn(2), I(-2)})};
  for (ExprId qd : quadratics) {
    SCOPED_TRACE(display_plain(pool, qd));
    const ExprId f = pool.mul({big(), inv(qd)});
    const std::optional<ExprId> F = integrate_rational(f, x, pool);
    ASSERT_TRUE(F.has_value());
    EXPECT_FALSE(rootsum_derivative_equals(*F, f, x, pool));
    const std::optional<RootSumSplitCheck> split = rootsum_split_check(*F, f, x, pool);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(first_root_sum(split->rest), nullptr);
    EXPECT_EQ(check_antiderivative(split->rest, split->integrand, x, pool), VerificationStatus::Numeric);
    EXPECT_EQ(check_antiderivative(*F, f, x, pool), VerificationStatus::Numeric);
    EXPECT_EQ(check_antiderivative(*F, pool.mul({I(2), f}), x, pool), VerificationStatus::NotVerified);
    EXPECT_EQ(check_antiderivative(*F, pool.add({f, inv(qd)}), x, pool), VerificationStatus::NotVerified);
  }
}

}  // namespace
}  // namespace veltrane
