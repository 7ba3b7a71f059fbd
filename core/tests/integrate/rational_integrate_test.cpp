#include "integrate/rational_integrate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "budget/budget.hpp"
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
      // The residue factor t² − 1/8 is double: the gcd over its field has degree 2.
      {"x/(x^4-2)", pool.mul({x, inv(pool.add({xn(4), I(-2)}))}), nullptr, true},
      {"1/(x^7+x+1)", inv(pool.add({xn(7), x, I(1)})), nullptr, true},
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

// Declines are remembered by the reduced N/D and the policy: the same
// rational function in other forms and scalings declines again, the answer
// under another policy is unaffected, and a decline forced by a spent budget
// is not remembered.
TEST_F(RationalIntegrate, DeclinesAreRememberedOnlyWhenTheyAreAnswers) {
  const ExprId q = pool.add({xn(5), x, I(1)});
  const ExprId f = inv(q);
  const ExprId scaled = pool.mul({I(3), inv(pool.mul({I(3), q}))});  // the same function
  {
    RootsumPolicyScope scope(2);
    EXPECT_FALSE(integrate_rational(f, x, pool).has_value());
    EXPECT_FALSE(integrate_rational(scaled, x, pool).has_value());
  }
  auto F = integrate_rational(scaled, x, pool);
  ASSERT_TRUE(F.has_value());
  EXPECT_NE(check_antiderivative(*F, f, x, pool), VerificationStatus::NotVerified) << display_plain(pool, *F);

  const ExprId g = inv(pool.add({xn(2), I(3)}));
  BudgetLimits spent;
  spent.max_steps = 0;
  push_budget(spent);
  EXPECT_FALSE(integrate_rational(g, x, pool).has_value());
  pop_budget();
  auto G = integrate_rational(g, x, pool);
  ASSERT_TRUE(G.has_value());
  EXPECT_NE(check_antiderivative(*G, g, x, pool), VerificationStatus::NotVerified) << display_plain(pool, *G);
}

QPoly ratq(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

// c·D′/D integrates to c·log of the monic D, on either side of the sizes
// below which the answer is read off without resultants: degree 1 (where the
// general road takes the logarithm from the factor of D), 2, 8, 10 and 16,
// then 17 and more (where the road's residue resultant is read off one
// resultant) and coefficients past 16 bits, with D scaled or not.
TEST_F(RationalIntegrate, ConstantTimesLogarithmicDerivativeGivesOneLogarithm) {
  struct Case {
    const char* what;
    QPoly d;  // the denominator, any scale
    BigRat c;
  };
  const std::vector<Case> cases = {
      {"3/(x+2)", ratq({2, 1}), BigRat(3)},
      {"(2x)/(2x^2+2) · 1/2", ratq({2, 0, 2}), BigRat(1, 2)},
      {"degree 8", ratq({1, 0, 3, 0, 0, 1, 0, 0, 1}), BigRat(-7, 3)},
      {"degree 9", ratq({1, 0, 3, 0, 0, 1, 0, 0, 0, 1}), BigRat(-7, 3)},
      {"degree 10, c = 2 among the points of the resultant", ratq({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), BigRat(2)},
      {"degree 12, rational coefficients",
       {BigRat(1, 3), BigRat(5, 7), 0, 0, 0, 0, 0, BigRat(-1, 2), 0, 0, 0, 0, 3},
       BigRat(-7, 3)},
      {"degree 16", ratq({-2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), BigRat(1, 16)},
      {"degree 16, rational coefficients near 16 bits",
       {BigRat(65521, 65519), BigRat(-65497, 65479), 0, BigRat(3, 65449), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        BigRat(-1, 65533), 1},
       BigRat(-3, 16)},
      {"degree 17", ratq({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), BigRat(-1, 17)},
      {"scaled degree 4", ratq({5, -4, 0, 3, 6}), BigRat(2)},
      {"coefficients past 16 bits", ratq({1, 70001, 1}), BigRat(5, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QPoly n = qpoly_scale(qpoly_derivative(c.d), c.c);
    const ExprId f = pool.mul({qpoly_to_expr(n, x, pool), inv(qpoly_to_expr(c.d, x, pool))});
    const std::optional<ExprId> F = integrate_rational(f, x, pool);
    ASSERT_TRUE(F.has_value());
    const ExprId log = pool.func("log", {qpoly_to_expr(qpoly_monic(c.d), x, pool)});
    EXPECT_EQ(*F, rational_times_expr(c.c, log, pool)) << display_plain(pool, *F);
  }
}

// The logarithms of a/s with rational residues: residues with denominators,
// one residue at several roots, roots of s outside ℚ with rational residues;
// and the refusal when a residue is not rational (the residue polynomial
// does not split over ℚ), also when its other residues are.
TEST_F(RationalIntegrate, ResidueLogarithmsNeedEveryResidueRational) {
  struct Case {
    const char* what;
    QPoly a, s;        // s monic squarefree, deg a < deg s
    std::size_t logs;  // the number of logarithms; 0: refused
  };
  const QPoly x2p1 = ratq({1, 0, 1}), xm1 = ratq({-1, 1}), xp2 = ratq({2, 1});
  const std::vector<Case> cases = {
      {"1/((x - 1)(x - 1/7)): residues ±7/6", {BigRat(1)}, {BigRat(1, 7), BigRat(-8, 7), BigRat(1)}, 2},
      {"2x/(x^2 + 1): one residue at both roots", ratq({0, 2}), x2p1, 1},
      {"(x^2 + 1)′(x - 1) + (x^2 + 1)·3 over (x^2 + 1)(x - 1)",
       qpoly_add(qpoly_mul(ratq({0, 2}), xm1), qpoly_scale(x2p1, BigRat(3))), qpoly_mul(x2p1, xm1), 2},
      {"1/(x^2 + 1): residues ±i/2", {BigRat(1)}, x2p1, 0},
      {"1/(x^2 - 2): residues ±1/(2√2)", {BigRat(1)}, ratq({-2, 0, 1}), 0},
      {"1/(x^2 + 2): residues ±1/(2√-2)", {BigRat(1)}, ratq({2, 0, 1}), 0},
      {"1/(x^2 + x + 1): residues ±1/√-3", {BigRat(1)}, ratq({1, 1, 1}), 0},
      {"1/((x - 1/1049387)(x - 2)): rational residues, a large prime denominator",
       {BigRat(1)},
       qpoly_mul(QPoly{BigRat(-1, 1049387), BigRat(1)}, ratq({-2, 1})),
       2},
      {"1/((x^2 + 1)(x - 1/1049387)): one residue rational, a large prime denominator",
       {BigRat(1)},
       qpoly_mul(x2p1, QPoly{BigRat(-1, 1049387), BigRat(1)}),
       0},
      {"1/((x^2 + 2)(x - 1)(x + 2)): two rational residues and two others",
       {BigRat(1)},
       qpoly_mul(qpoly_mul(ratq({2, 0, 1}), xm1), xp2),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto logs = rational_residue_logs(c.a, c.s, qpoly_derivative(c.s), x, pool);
    if (c.logs == 0) {
      EXPECT_FALSE(logs.has_value());
      continue;
    }
    ASSERT_TRUE(logs.has_value());
    EXPECT_EQ(logs->size(), c.logs);
    const ExprId F = logs->size() == 1 ? (*logs)[0] : pool.add(*logs);
    const ExprId f = pool.mul({qpoly_to_expr(c.a, x, pool), inv(qpoly_to_expr(c.s, x, pool))});
    EXPECT_NE(check_antiderivative(F, f, x, pool), VerificationStatus::NotVerified) << display_plain(pool, F);
  }
}

// Yun's decomposition of 3·(x − 1)²(x + 2)³, of a squarefree and of a
// constant polynomial, and the powers of its factors.
TEST(RationalIntegrateTools, SquarefreeDecomposition) {
  const QPoly xm1 = ratq({-1, 1}), xp2 = ratq({2, 1});
  QPoly d = qpoly_scale(qpoly_mul(qpoly_pow(xm1, 2), qpoly_pow(xp2, 3)), BigRat(3));
  auto sq = qpoly_squarefree(d);
  ASSERT_TRUE(sq.has_value());
  ASSERT_EQ(sq->size(), 2U);
  EXPECT_EQ((*sq)[0], (std::pair<QPoly, std::uint32_t>{xm1, 2}));
  EXPECT_EQ((*sq)[1], (std::pair<QPoly, std::uint32_t>{xp2, 3}));
  const std::vector<QPoly> powers = squarefree_factor_powers(*sq);
  EXPECT_EQ(powers, (std::vector<QPoly>{qpoly_pow(xm1, 2), qpoly_pow(xp2, 3)}));
  EXPECT_EQ(*qpoly_squarefree(ratq({1, 0, 1})), (SquarefreeDecomposition{{ratq({1, 0, 1}), 1}}));
  EXPECT_TRUE(qpoly_squarefree(ratq({7}))->empty());
  EXPECT_TRUE(qpoly_squarefree({})->empty());
}

// The irreducible factors, monic, each as often as its multiplicity: powers
// of one linear factor (read off without factoring) and polynomials that
// only look like one.
TEST_F(RationalIntegrate, IrreducibleFactorsOfPowersAndNearPowers) {
  const QPoly tenth = ratq({-1, 10});  // 10t − 1
  const QPoly t2 = ratq({2, 1});       // t + 2
  struct Case {
    const char* what;
    QPoly p;
    std::vector<QPoly> want;
  };
  const std::vector<Case> cases = {
      {"-3(10t - 1)^10", qpoly_scale(qpoly_pow(tenth, 10), BigRat(-3)),
       std::vector<QPoly>(10, QPoly{BigRat(-1, 10), BigRat(1)})},
      {"(t + 2)^3 / 7", qpoly_scale(qpoly_pow(t2, 3), BigRat(1, 7)), std::vector<QPoly>(3, ratq({2, 1}))},
      {"t^4", ratq({0, 0, 0, 0, 1}), std::vector<QPoly>(4, ratq({0, 1}))},
      {"5t - 3", ratq({-3, 5}), {QPoly{BigRat(-3, 5), BigRat(1)}}},
      {"(t - 1)^3 + 1 (the two top coefficients of a cube)", ratq({0, 3, -3, 1}), {ratq({0, 1}), ratq({3, -3, 1})}},
      {"(t - 1)^2 (t - 2)",
       qpoly_mul(qpoly_pow(ratq({-1, 1}), 2), ratq({-2, 1})),
       {ratq({-2, 1}), ratq({-1, 1}), ratq({-1, 1})}},
  };
  for (const Case& c : cases) {
    const std::optional<std::vector<QPoly>> got = qpoly_irreducible_factors(c.p, x, pool);
    ASSERT_TRUE(got.has_value()) << c.what;
    std::vector<QPoly> sorted_got = *got, sorted_want = c.want;
    std::sort(sorted_got.begin(), sorted_got.end());
    std::sort(sorted_want.begin(), sorted_want.end());
    EXPECT_EQ(sorted_got, sorted_want) << c.what;
  }
}

// 1/((x − 1)(x + 1)) = (1/2)/(x − 1) − (1/2)/(x + 1); no factor and factors
// with a common root give nothing.
TEST(RationalIntegrateTools, PartialFractionNumerators) {
  const QPoly xm1 = ratq({-1, 1}), xp1 = ratq({1, 1});
  auto ns = partial_fraction_numerators(ratq({1}), {xm1, xp1});
  ASSERT_TRUE(ns.has_value());
  EXPECT_EQ(*ns, (std::vector<QPoly>{QPoly{BigRat(1, 2)}, QPoly{BigRat(-1, 2)}}));
  EXPECT_FALSE(partial_fraction_numerators(ratq({1}), {}).has_value());
  EXPECT_FALSE(partial_fraction_numerators(ratq({1}), {xm1, qpoly_mul(xm1, xp1)}).has_value());
  const QPoly x2p1 = ratq({1, 0, 1});
  EXPECT_FALSE(partial_fraction_numerators(ratq({1}), {x2p1, qpoly_mul(x2p1, xp1)}).has_value());
}

// a = Σ nᵢ·∏_{j≠i} fⱼ with deg nᵢ < deg fᵢ, for linear factors (monic or
// not, one with a zero numerator), quadratics and powers in any order.
TEST(RationalIntegrateTools, PartialFractionNumeratorsRebuildTheNumerator) {
  const QPoly xm1 = ratq({-1, 1}), x2p1 = ratq({1, 0, 1}), lin = {BigRat(3), BigRat(-2, 5)};
  const QPoly x2px1 = ratq({1, 1, 1}), sq = qpoly_pow(x2p1, 2);
  struct Case {
    const char* what;
    QPoly a;
    std::vector<QPoly> fs;
  };
  const std::vector<Case> cases = {
      {"x^3 + 2 over (x - 1)(x^2 + 1)(3 - 2x/5)", ratq({2, 0, 0, 1}), {xm1, x2p1, lin}},
      {"x^5 - 7x + 1/3 over (x^2 + 1)^2 (x - 1)(x^2 + x + 1)",
       {BigRat(1, 3), BigRat(-7), BigRat(0), BigRat(0), BigRat(0), BigRat(1)},
       {sq, xm1, x2px1}},
      {"(x^2 + 1)(x^2 + x + 1): a zero numerator at x - 1", qpoly_mul(x2p1, x2px1), {x2px1, xm1, x2p1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ns = partial_fraction_numerators(c.a, c.fs);
    ASSERT_TRUE(ns.has_value());
    ASSERT_EQ(ns->size(), c.fs.size());
    QPoly sum;
    for (std::size_t i = 0; i < c.fs.size(); ++i) {
      EXPECT_LT(qpoly_degree((*ns)[i]), qpoly_degree(c.fs[i]));
      QPoly term = (*ns)[i];
      for (std::size_t j = 0; j < c.fs.size(); ++j)
        if (j != i) term = qpoly_mul(term, c.fs[j]);
      sum = qpoly_add(sum, term);
    }
    QPoly a = c.a;
    qpoly_trim(a);
    qpoly_trim(sum);
    EXPECT_EQ(sum, a);
  }
}

// The rational part differentiates back: (Σ terms)′ + A/S = a/d.
TEST_F(RationalIntegrate, HermiteReductionLeavesASquarefreeRemainder) {
  const QPoly d = qpoly_mul(qpoly_pow(ratq({-1, 1}), 3), ratq({1, 1}));  // (x − 1)³(x + 1)
  auto h = hermite_reduce_rational(ratq({1}), d, x, pool);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->terms.size(), 2U);
  EXPECT_EQ(h->s, ratq({-1, 0, 1}));
  std::vector<ExprId> parts(h->terms);
  const ExprId rational_part = pool.add(std::move(parts));
  const ExprId rest = pool.mul({qpoly_to_expr(h->a, x, pool), inv(qpoly_to_expr(h->s, x, pool))});
  // F = rational part + ∫ A/S, checked against 1/d through the integrator.
  auto log_part = integrate_rational(rest, x, pool);
  ASSERT_TRUE(log_part.has_value());
  const ExprId F = pool.add({rational_part, *log_part});
  const ExprId f = inv(qpoly_to_expr(d, x, pool));
  EXPECT_NE(check_antiderivative(F, f, x, pool), VerificationStatus::NotVerified) << display_plain(pool, F);
  EXPECT_EQ(rational_times_expr(BigRat(1), x, pool), x);
  EXPECT_EQ(rational_times_expr(BigRat(0), x, pool), pool.mul({pool.integer(0), x}));
}

}  // namespace
}  // namespace veltrane
