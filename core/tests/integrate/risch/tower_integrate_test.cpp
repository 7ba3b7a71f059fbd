#include "integrate/risch/tower_integrate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "diff/diff.hpp"
#include "integrate/algebraic/numeric_derivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/radical_residue_criterion.hpp"
#include "integrate/risch/radical_subst.hpp"
#include "integrate/risch/simple_radical_risch.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class RischTowerRoutes : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId E = pool.func("exp", {x});
  ExprId L = pool.func("log", {x});
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId q(std::int32_t a, std::int32_t b) { return pool.rational_i32(a, b); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId inv(ExprId b) { return pw(b, -1); }
  ExprId ex(ExprId a) { return pool.func("exp", {a}); }
  ExprId sq(ExprId a) { return pool.func("sqrt", {a}); }
  ExprId E1 = pool.add({E, I(1)});  // eˣ + 1

  // The derivative of F agrees with f at a few points.
  bool differentiates_to(ExprId F, ExprId f) {
    const std::optional<ExprId> d = diff_value(F, x, pool);
    if (!d) return false;
    int agree = 0;
    for (double s : {0.4, 0.9, 1.7, 2.6}) {
      const std::optional<double> a = eval_check_f64(simplify(*d, pool).value, x, pool, s);
      const std::optional<double> b = eval_check_f64(f, x, pool, s);
      if (!a || !b) return false;
      if (std::fabs(*a - *b) > 1e-8 * (std::fabs(*b) + 1)) return false;
      ++agree;
    }
    return agree == 4;
  }
  static bool has_rule(const DerivationLog& log, std::string_view rule) {
    for (const auto& s : log.steps)
      if (rule == s.rule) return true;
    return false;
  }
};

TEST_F(RischTowerRoutes, RadicalOverTranscendentalAnswers) {
  // eˣ·√(eˣ+1) and the logarithmic level: √(log x + 1)/x·(log x)².
  const ExprId Lp1 = pool.add({L, I(1)});
  const std::vector<ExprId> cases = {
      pool.mul({E, sq(E1)}),
      pool.mul({pw(E, 2), sq(E1)}),
      pool.mul({inv(x), sq(Lp1)}),
      pool.mul({E, pool.pow(E1, q(1, 3))}),
  };
  for (ExprId f : cases) {
    const RouteOutcome r = risch_radical_over_transcendental(f, x, pool);
    ASSERT_EQ(r.kind, RouteOutcome::Kind::Found) << display_plain(pool, f);
    EXPECT_TRUE(has_rule(r.found, "risch_radical_over_transcendental"));
    EXPECT_TRUE(differentiates_to(r.found.value, f)) << display_plain(pool, r.found.value);
  }
}

TEST_F(RischTowerRoutes, RadicalOverTranscendentalDeclines) {
  const std::vector<ExprId> cases = {
      pool.mul({sq(x), sq(E1)}),                                      // √x is not in F(y)
      pool.mul({pool.pow(E1, q(1, 2)), pool.pow(E1, q(1, 4))}),       // two radicals
      pool.mul({E, sq(pool.add({E, L}))}),                            // two generators
      pool.mul({x, sq(E1)}),                                          // outside the ansatz
      pool.mul({pool.func("sin", {x}), sq(E1)}),                      // sin x is not in F(y)
      pool.mul({E, pool.pow(E1, pool.rational_i64(1, 1000000000))}),  // degree too large
  };
  for (ExprId f : cases)
    EXPECT_EQ(risch_radical_over_transcendental(f, x, pool).kind, RouteOutcome::Kind::Declined)
        << display_plain(pool, f);
  // (eˣ+1)^(1/2) and (eˣ+1)^(3/2) are one radical.
  const auto one = find_unique_tower_radical(pool.add({pool.pow(E1, q(1, 2)), pool.pow(E1, q(3, 2))}), x, pool);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, 2u);
}

TEST_F(RischTowerRoutes, ResidueCriterionProves) {
  // √(eˣ+1)/(eˣ − x): the residues ±√(x+1)/(x−1) are not constant.
  const ExprId f = pool.mul({sq(E1), inv(pool.add({E, pool.mul({I(-1), x})}))});
  const RouteOutcome r = risch_radical_over_transcendental(f, x, pool);
  ASSERT_EQ(r.kind, RouteOutcome::Kind::Failed);
  EXPECT_EQ(r.error.kind, IntegrateError::Kind::NonElementary);
  EXPECT_NE(r.error.text.find("fails the residue criterion"), std::string::npos);
  EXPECT_NE(r.error.text.find(": R ∤ κ(R) in K[z], so no elementary antiderivative exists"), std::string::npos);
  // Constant residues certify nothing: eˣ/((eˣ+2)·√(eˣ+1)) is elementary.
  const ExprId g = pool.mul({E, inv(pool.add({E, I(2)})), inv(sq(E1))});
  EXPECT_NE(risch_radical_over_transcendental(g, x, pool).kind, RouteOutcome::Kind::Failed);
}

TEST_F(RischTowerRoutes, ResidueCriterionObstacles) {
  const TExpr t = TExpr::generator();
  const TExpr one = TowerField::one();
  const TExpr r = TExpr::add(t, one);  // the radicand t + 1
  const ExprId ht = E;
  // No pole in t; a pole at t = 0 on an exponential level; a repeated factor.
  const TExpr inv_t = TExpr::make({RatFnField::one()}, t.num);
  const TExpr inv_t1sq = *texpr_pow(TExpr::make({RatFnField::one()}, TExpr::add(t, texpr_from_int(2)).num), 2);
  for (const TExpr& c : {t, inv_t, inv_t1sq})
    EXPECT_FALSE(residue_criterion_fails({TowerField::zero(), c}, r, ht, 2, x, pool));
  // The squarefree precondition on the radicand.
  EXPECT_TRUE(radical_residue_precondition(r, 2));
  EXPECT_FALSE(radical_residue_precondition(TExpr::mul(r, r), 2));
  EXPECT_FALSE(radical_residue_precondition(texpr_from_int(3), 2));
  // The route skips the criterion on a reducible radicand: the criterion
  // certifies √((eˣ+1)²)/(eˣ − x) (the residue (x+1)/(x−1) is not constant),
  // but it assumes y² − r irreducible and y² − (t+1)² factors, so the route
  // claims nothing and declines.
  const TExpr minus_x = TExpr::from_ratfn(RatFn::make(QPoly{BigRat(0), BigRat(-1)}, qpoly_one()));
  const TExpr a1 = TExpr::make({RatFnField::one()}, TExpr::add(t, minus_x).num);
  EXPECT_TRUE(residue_criterion_fails({TowerField::zero(), a1}, TExpr::mul(r, r), ht, 2, x, pool));
  const ExprId f = pool.mul({sq(pool.pow(E1, I(2))), inv(pool.add({E, pool.mul({I(-1), x})}))});
  EXPECT_EQ(risch_radical_over_transcendental(f, x, pool).kind, RouteOutcome::Kind::Declined);
}

TEST_F(RischTowerRoutes, WronskianCertificate) {
  // (10³⁰x + 1)² − 10⁶⁰x² − 2·10³⁰x − 1 is identically zero; in f64 its
  // cancellation noise is far above 1e-9, but the ball holds 0.
  const BigInt big = BigInt("1000000000000000000000000000000");
  const ExprId b = pool.rational(big, BigInt(1));
  const ExprId b2 = pool.rational(big * big, BigInt(1));
  const ExprId w = pool.add(
      {pw(pool.add({pool.mul({b, x}), I(1)}), 2), pool.mul({I(-1), b2, pw(x, 2)}), pool.mul({I(-2), b, x}), I(-1)});
  EXPECT_FALSE(wronskian_certified_nonzero(w, x, pool));
  EXPECT_TRUE(wronskian_certified_nonzero(pool.add({x, q(-1, 3)}), x, pool));
  EXPECT_FALSE(wronskian_certified_nonzero(pool.func("sin", {pool.mul({I(0), x})}), x, pool));
  // Taylor coefficients in z and the numerator/denominator split.
  const ExprId z = pool.symbol("z", Domain::Complex);
  const std::vector<ExprId> c = z_taylor_coefficients(pool.add({I(3), pool.mul({x, pw(z, 2)})}), z, 2, pool);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], I(3));
  EXPECT_EQ(c[1], I(0));
  EXPECT_EQ(c[2], x);
  const auto [n, d] = split_numer_denom(pool.add({inv(x), pw(pool.add({x, I(1)}), -2)}), pool);
  for (double s : {0.5, 1.5}) {
    const double want = 1 / s + 1 / ((s + 1) * (s + 1));
    EXPECT_NEAR(*eval_check_f64(n, x, pool, s) / *eval_check_f64(d, x, pool, s), want, 1e-12);
  }
}

TEST_F(RischTowerRoutes, ExpTimesRadical) {
  const ExprId E2 = ex(pool.mul({I(2), x}));
  const ExprId Lp1 = pool.add({L, I(1)});
  // (e²ˣ·√(eˣ+1))′ and (eˣ·√(log x + 1))′ on the two level kinds.
  const ExprId f1 = pool.mul({E2, sq(E1), pool.add({I(2), pool.mul({q(1, 2), E, inv(E1)})})});
  const ExprId f2 = pool.mul({E, sq(Lp1), pool.add({I(1), pool.mul({q(1, 2), inv(x), inv(Lp1)})})});
  for (ExprId f : {f1, f2}) {
    const RouteOutcome r = exp_times_radical_route(f, x, pool);
    ASSERT_EQ(r.kind, RouteOutcome::Kind::Found) << display_plain(pool, f);
    EXPECT_TRUE(has_rule(r.found, "risch_exp_times_radical_over_tower"));
    EXPECT_TRUE(differentiates_to(r.found.value, f));
  }
  const std::vector<ExprId> declines = {
      pool.mul({E, sq(E1)}),                                             // only the radicand's own generator
      pool.mul({E2, ex(pool.mul({I(3), x})), sq(E1)}),                   // two exponentials
      pool.mul({E2, sq(pool.add({pw(x, 2), I(1)}))}),                    // radicand without a generator
      pool.mul({E2, sq(E1), sq(pool.add({E, I(2)}))}),                   // two radicals
      pool.mul({E2, sq(pool.add({pool.func("log", {inv(x)}), I(1)}))}),  // log of a non-polynomial
      pool.mul({E2, ex(inv(x)), sq(E1)}),                                // the cofactor keeps exp(1/x)
  };
  for (ExprId f : declines)
    EXPECT_EQ(exp_times_radical_route(f, x, pool).kind, RouteOutcome::Kind::Declined) << display_plain(pool, f);
}

TEST_F(RischTowerRoutes, TowerDerivativeCheck) {
  // A NaN on either side is no mismatch; an unknown function fails.
  const ExprId neg = sq(pool.add({I(-5), x}));
  EXPECT_TRUE(tower_derivative_check(pool.mul({q(2, 3), pool.pow(pool.add({I(-5), x}), q(3, 2))}), neg, x, pool));
  EXPECT_FALSE(tower_derivative_check(pool.func("sin", {x}), pool.func("cos", {x}), x, pool));
  EXPECT_FALSE(tower_derivative_check(pw(x, 2), x, x, pool));
}

TEST_F(RischTowerRoutes, ExpOfAlgebraic) {
  const ExprId s = sq(x);
  const RouteOutcome r = risch_exp_of_algebraic(ex(s), x, pool);
  ASSERT_EQ(r.kind, RouteOutcome::Kind::Found);
  EXPECT_TRUE(has_rule(r.found, "risch_exp_of_algebraic"));
  const ExprId want = pool.mul({pool.add({pool.mul({I(2), s}), I(-2)}), ex(s)});
  EXPECT_TRUE(differentiates_to(r.found.value, ex(s)));
  EXPECT_TRUE(differentiates_to(want, ex(s)));
  // e^√x/x = (2 Ei(√x))′: the equation has no solution in ℚ(x)(√x).
  const RouteOutcome p = risch_exp_of_algebraic(pool.mul({ex(s), inv(x)}), x, pool);
  ASSERT_EQ(p.kind, RouteOutcome::Kind::Failed);
  EXPECT_EQ(p.error.kind, IntegrateError::Kind::NonElementary);
  EXPECT_NE(p.error.text.find("has no rational solution, so no antiderivative of the form v·exp(β) exists"),
            std::string::npos);
  // Collection: exp(√x) yes; exp(√(eˣ)), exp(x²), exp(√2) no; two nodes decline.
  std::vector<ExprId> list;
  collect_algebraic_exponentials(pool.add({ex(sq(E)), ex(pw(x, 2)), ex(sq(I(2))), ex(s), ex(s)}), x, pool, list);
  EXPECT_EQ(list, std::vector<ExprId>{ex(s)});
  EXPECT_EQ(risch_exp_of_algebraic(pool.mul({ex(s), E}), x, pool).kind, RouteOutcome::Kind::Declined);
  EXPECT_EQ(risch_exp_of_algebraic(pool.add({ex(s), ex(pool.pow(x, q(1, 3)))}), x, pool).kind,
            RouteOutcome::Kind::Declined);
}

TEST_F(RischTowerRoutes, CountedDerivativeCheck) {
  // log(x − 2) is NaN at 0.55 and 1.3: two agreeing points suffice.
  const ExprId xm2 = pool.add({x, I(-2)});
  EXPECT_TRUE(counted_derivative_check(pool.func("log", {xm2}), inv(xm2), x, pool));
  // An infinite derivative where f is finite fails.
  EXPECT_FALSE(counted_derivative_check(pool.func("log", {pool.add({x, q(-11, 20)})}), I(1), x, pool));
  // Fewer than two points agree: √(x − 3) is finite at 3.4 only.
  const ExprId xm3 = pool.add({x, I(-3)});
  EXPECT_FALSE(counted_derivative_check(pool.mul({q(2, 3), pool.pow(xm3, q(3, 2))}), sq(xm3), x, pool));
}

TEST_F(RischTowerRoutes, SimpleRadical) {
  const ExprId c = pool.pow(x, q(1, 3));
  const RouteOutcome r = simple_radical_risch(c, x, pool);
  ASSERT_EQ(r.kind, RouteOutcome::Kind::Found);
  EXPECT_TRUE(has_rule(r.found, "simple_radical_risch"));
  EXPECT_TRUE(differentiates_to(r.found.value, c));
  EXPECT_EQ(simple_radical_risch(sq(x), x, pool).kind, RouteOutcome::Kind::Declined);
  // The general case: x²(x+1) and x³(x+1) are not squarefree.
  const ExprId g1 = pool.pow(pool.add({pw(x, 3), pw(x, 2)}), q(1, 3));
  const ExprId g2 = pool.mul({x, pool.pow(pool.add({pw(x, 4), pw(x, 3)}), q(2, 3))});
  for (ExprId f : {g1, g2}) {
    const RouteOutcome s = simple_radical_risch(f, x, pool);
    if (s.kind == RouteOutcome::Kind::Found) {
      EXPECT_TRUE(has_rule(s.found, "simple_radical_risch_general"));
      EXPECT_TRUE(differentiates_to(s.found.value, f)) << display_plain(pool, s.found.value);
    } else {
      ASSERT_EQ(s.kind, RouteOutcome::Kind::Failed) << display_plain(pool, f);
      EXPECT_NE(s.error.text.find("simple-radical component"), std::string::npos);
    }
  }
  // c₀ + c₂α² with c₁ = 0, and a component without a rational solution.
  const ExprId mixed = pool.add({x, pool.pow(x, q(2, 3))});
  const RouteOutcome m = simple_radical_risch(mixed, x, pool);
  ASSERT_EQ(m.kind, RouteOutcome::Kind::Found);
  EXPECT_TRUE(differentiates_to(m.found.value, mixed));
  const RouteOutcome n = simple_radical_risch(pool.mul({inv(x), pool.pow(pool.add({x, I(1)}), q(1, 3))}), x, pool);
  ASSERT_EQ(n.kind, RouteOutcome::Kind::Failed);
  EXPECT_EQ(n.error.kind, IntegrateError::Kind::NonElementary);
}

TEST_F(RischTowerRoutes, ThroughTheDriver) {
  // ∫ eˣ√(1+eˣ): either radical route may answer.
  const std::vector<ExprId> cases = {pool.mul({E, sq(pool.add({I(1), E}))}),
                                     pool.mul({ex(pool.mul({I(2), x})), sq(E1)}), ex(sq(x))};
  for (ExprId f : cases) {
    IntegrateResult r = integrate(f, x, pool);
    ASSERT_TRUE(r.ok()) << display_plain(pool, f) << ": " << r.error().text;
    EXPECT_TRUE(differentiates_to(r.value().value, f)) << display_plain(pool, r.value().value);
  }
}

}  // namespace
}  // namespace veltrane
