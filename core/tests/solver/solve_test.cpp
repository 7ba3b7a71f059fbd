#include "solver/solve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../poly/gbpoly_fixture.hpp"
#include "kernel/display.hpp"
#include "poly/groebner/gbpoly_expr.hpp"
#include "solver/solve_records.hpp"

namespace veltrane {
namespace {

class Solve : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);

  ExprId i(int v) { return pool.integer(v); }
  ExprId q(int n, int d) { return pool.rational_i32(n, d); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pw(ExprId base, int e) { return pool.pow(base, i(e)); }
  ExprId neg(ExprId e) { return mul({i(-1), e}); }
  ExprId inv(ExprId e) { return pw(e, -1); }

  // Every equation, with the tuple substituted for the variables and the
  // given numbers for the parameters, has a ball that holds 0.
  void expect_solves(const std::vector<ExprId>& eqs, const std::vector<ExprId>& vars, const std::vector<ExprId>& tuple,
                     const std::vector<ExprId>& params = {}, const std::vector<ExprId>& param_values = {}) {
    ASSERT_EQ(tuple.size(), vars.size());
    std::vector<ExprId> all_vars = vars;
    all_vars.insert(all_vars.end(), params.begin(), params.end());
    std::vector<ExprId> all_values;
    SubstituteMemo pmemo;
    for (ExprId t : tuple) all_values.push_back(substitute_values(t, params, param_values, pool, pmemo));
    all_values.insert(all_values.end(), param_values.begin(), param_values.end());
    for (ExprId e : eqs) {
      SubstituteMemo memo;
      const ExprId at = substitute_values(e, all_vars, all_values, pool, memo);
      RootCertMemo balls;
      RootCertBall r = certify_root_ball(balls, at, pool);
      ASSERT_TRUE(r.ball.has_value()) << display_plain(pool, at);
      EXPECT_FALSE(ball_excludes_zero(*r.ball)) << display_plain(pool, at);
    }
  }

  std::vector<std::string> conditions() {
    std::vector<std::string> out;
    for (const SideCondition& c : solve_tls_take_ids()) out.push_back(display_plain(pool, c.expr));
    return out;
  }

  double real_value(ExprId e) {
    RootCertMemo memo;
    RootCertBall r = certify_root_ball(memo, e, pool);
    EXPECT_TRUE(r.ball.has_value());
    return r.ball ? r.ball->re.mid_f64() : NAN;
  }
};

TEST_F(Solve, PolynomialSystemsGiveTheirSolutionsWhichSubstituteBack) {
  struct Case {
    std::vector<ExprId> eqs;
    std::vector<ExprId> vars;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {{add({pw(x, 2), i(-1)})}, {x}, 2},
      {{add({pw(x, 2), mul({i(-2), x}), i(1)})}, {x}, 1},
      {{add({pw(x, 2), i(1)})}, {x}, 2},
      {{add({pw(x, 2), pw(y, 2), i(-1)}), add({x, neg(y)})}, {x, y}, 2},
      {{add({mul({x, y}), i(-2)}), add({x, y, i(-3)})}, {x, y}, 2},
      {{add({pw(x, 2), i(-2)}), add({pw(y, 2), i(-3)})}, {x, y}, 4},
  };
  for (const Case& c : cases) {
    auto r = solve(c.eqs, c.vars, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_EQ(r->kind, SolveOutcome::Kind::Solutions);
    EXPECT_EQ(r->solutions.size(), c.count) << display_plain(pool, c.eqs[0]);
    for (const auto& t : r->solutions) expect_solves(c.eqs, c.vars, t);
    EXPECT_TRUE(conditions().empty());
  }
}

TEST_F(Solve, RootsComeInOrderPlusSquareRootFirst) {
  auto r = solve(std::vector<ExprId>{add({pw(x, 2), i(-1)})}, std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->solutions.size(), 2u);
  EXPECT_EQ(root_exact_value(r->solutions[0][0], pool), std::nullopt);  // holds a square root
  EXPECT_DOUBLE_EQ(real_value(r->solutions[0][0]), 1.0);
  EXPECT_DOUBLE_EQ(real_value(r->solutions[1][0]), -1.0);
  // x² + 1: +i first, on the imaginary axis.
  auto c = solve(std::vector<ExprId>{add({pw(x, 2), i(1)})}, std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(c.ok());
  RootCertMemo memo;
  RootCertBall first = certify_root_ball(memo, c->solutions[0][0], pool);
  ASSERT_TRUE(first.ball);
  EXPECT_TRUE(first.ball->re.contains_zero());
  EXPECT_NEAR(first.ball->im.mid_f64(), 1.0, 1e-30);
}

TEST_F(Solve, OutcomesWithoutSolutionTuples) {
  // Inconsistent: basis {1}.
  auto none = solve(std::vector<ExprId>{add({x, i(-1)}), add({x, i(-2)})}, std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->kind, SolveOutcome::Kind::NoSolutions);
  // x/(x − 1) − 1/(x − 1): the only candidate makes the denominator vanish.
  auto rational = solve(std::vector<ExprId>{add({mul({x, inv(add({x, i(-1)}))}), neg(inv(add({x, i(-1)})))})},
                        std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(rational.ok());
  EXPECT_EQ(rational->kind, SolveOutcome::Kind::Solutions);
  EXPECT_TRUE(rational->solutions.empty());
  // x·y: a curve, the basis comes back.
  auto curve = solve(std::vector<ExprId>{mul({x, y})}, std::vector<ExprId>{x, y}, pool);
  ASSERT_TRUE(curve.ok());
  ASSERT_EQ(curve->kind, SolveOutcome::Kind::Basis);
  EXPECT_EQ(curve->basis, std::vector<GbPoly>{gbtest::parse("x*y", "xy")});
}

TEST_F(Solve, ParameterSolutionsRecordWhatTheyAssume) {
  const std::vector<ExprId> eqs{add({mul({a, x}), neg(b)})};
  auto r = solve(eqs, std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->solutions.size(), 1u);
  EXPECT_EQ(conditions(), std::vector<std::string>{"a"});
  expect_solves(eqs, {x}, r->solutions[0], {a, b}, {i(3), q(5, 7)});
  // A second call starts from an empty list.
  record_side_condition(b);
  auto again = solve(std::vector<ExprId>{add({x, i(-1)})}, std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(conditions().empty());
}

TEST_F(Solve, NodalEquationListsLeadingCoefficientAndDenominator) {
  const ExprId vo = pool.symbol("Vo", Domain::Real);
  const ExprId vin = pool.symbol("Vin", Domain::Real);
  const ExprId s = pool.symbol("s", Domain::Real);
  const ExprId cap = pool.symbol("C", Domain::Real);
  for (const bool positive : {false, true}) {
    const ExprId r1 = pool.symbol("R1", positive ? Domain::Positive : Domain::Real);
    const std::vector<ExprId> eqs{add({mul({add({vo, neg(vin)}), inv(r1)}), mul({vo, s, cap})})};
    auto r = solve(eqs, std::vector<ExprId>{vo}, pool);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->solutions.size(), 1u);
    const std::vector<std::string> conds = conditions();
    ASSERT_EQ(conds.size(), positive ? 1u : 2u);
    // The coefficient of Vo in the cleared numerator, 1 + s·C·R1 in some order.
    EXPECT_NE(conds[0].find("R1"), std::string::npos);
    EXPECT_NE(conds[0].find("s"), std::string::npos);
    if (!positive) {
      EXPECT_EQ(conds[1], "R1");
    }
    expect_solves(eqs, {vo}, r->solutions[0], {vin, s, cap, r1}, {i(2), q(1, 3), i(5), i(7)});
  }
}

TEST_F(Solve, ParameterConditionsInTheBasisReturnTheBasis) {
  // {x − 1, a − 1}: the back-substitution would ignore a − 1.
  auto r = solve(std::vector<ExprId>{add({x, neg(a)}), add({x, i(-1)})}, std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->kind, SolveOutcome::Kind::Basis);
  EXPECT_EQ(r->basis.size(), 2u);
}

TEST_F(Solve, FailuresCarryTheirCodes) {
  auto cubic = solve(std::vector<ExprId>{add({pw(x, 3), i(-2)})}, std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(cubic.ok());
  EXPECT_EQ(cubic.error().kind, SolverError::Kind::DegreeTooHigh);
  EXPECT_EQ(cubic.error().degree, 3u);
  EXPECT_EQ(cubic.error().code(), "E-SOLVE-002");
  // A factoring cubic is refused the same way.
  auto factoring = solve(std::vector<ExprId>{add({pw(x, 3), mul({i(-6), pw(x, 2)}), mul({i(11), x}), i(-6)})},
                         std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(factoring.ok());
  EXPECT_EQ(factoring.error().code(), "E-SOLVE-002");
  // katsura-2 meets its quartic in u2.
  std::vector<ExprId> us{pool.symbol("u0", Domain::Real), pool.symbol("u1", Domain::Real),
                         pool.symbol("u2", Domain::Real)};
  std::vector<ExprId> katsura;
  for (const GbPoly& p : gbtest::katsura(2)) katsura.push_back(*gbpoly_to_expr(p, us, pool));
  auto k2 = solve(katsura, us, pool);
  ASSERT_FALSE(k2.ok());
  EXPECT_EQ(k2.error().degree, 4u);

  auto undefined = solve(std::vector<ExprId>{inv(add({x, neg(x)}))}, std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(undefined.ok());
  EXPECT_EQ(undefined.error().kind, SolverError::Kind::NotPolynomial);
  EXPECT_EQ(solve_tls_take_record(), std::optional<std::string>("a denominator is identically zero"));

  auto trig = solve(std::vector<ExprId>{add({pool.func("sin", {x}), y}), y}, std::vector<ExprId>{x, y}, pool);
  ASSERT_FALSE(trig.ok());
  EXPECT_EQ(trig.error().display(), "not a polynomial: function 'sin' is not a polynomial");
  EXPECT_EQ(solve_tls_take_record(), std::nullopt);
}

TEST_F(Solve, BudgetStopIsCarriedByTheFailure) {
  request_cancel();
  auto r = solve(std::vector<ExprId>{add({pw(x, 2), i(-1)})}, std::vector<ExprId>{x}, pool);
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().conversion.budget.has_value());
}

TEST_F(Solve, ParametersFollowTheVariablesByAscendingId) {
  const ExprId z = pool.symbol("z", Domain::Real);
  const std::vector<ExprId> params =
      solve_collect_parameters(std::vector<ExprId>{add({mul({z, x}), b, a})}, std::vector<ExprId>{x}, pool);
  EXPECT_EQ(params, (std::vector<ExprId>{a, b, z}));
}

// ---- back-substitution ------------------------------------------------------------

TEST_F(Solve, BackSubstitutionChoosesLowDegreeAndDecidableLeadingCoefficients) {
  const std::vector<ExprId> xy{x, y};
  // x·y: no polynomial in exactly one unassigned variable.
  auto stuck = solve_core(std::vector<GbPoly>{gbtest::parse("x*y", "xy")}, xy, 2, pool);
  ASSERT_TRUE(stuck.ok());
  EXPECT_EQ(stuck->kind, CoreOutcome::Kind::Stuck);
  // x − 1 is used although y³ − 2 is present; the next pass meets the cubic.
  auto cubic = solve_core(gbtest::parse_list({"x - 1", "y^3 - 2"}, "xy"), xy, 2, pool);
  ASSERT_FALSE(cubic.ok());
  EXPECT_EQ(cubic.error().degree, 3u);
  // The degree-1 polynomial wins wherever it stands.
  auto linear = solve_core(gbtest::parse_list({"x^2 - 1", "x - 1"}, "x"), std::vector<ExprId>{x}, 1, pool);
  ASSERT_TRUE(linear.ok());
  ASSERT_EQ(linear->solutions.size(), 1u);
  EXPECT_EQ(root_exact_value(linear->solutions[0][0], pool), BigRat(1));
  // (x − 1)·y² + y − 2 has leading coefficient 0 at x = 1; y² − 4 is used.
  auto later = solve_core(gbtest::parse_list({"x - 1", "x*y^2 - y^2 + y - 2", "y^2 - 4"}, "xy"), xy, 2, pool);
  ASSERT_TRUE(later.ok());
  ASSERT_EQ(later->solutions.size(), 2u);
  EXPECT_DOUBLE_EQ(real_value(later->solutions[0][1]), 2.0);
  EXPECT_DOUBLE_EQ(real_value(later->solutions[1][1]), -2.0);
  // a·x² + x with the parameter a: a is recorded, two roots.
  (void)solve_tls_take_ids();
  auto param = solve_core(std::vector<GbPoly>{gbtest::parse("a*x^2 + x", "xa")}, std::vector<ExprId>{x, a}, 1, pool);
  ASSERT_TRUE(param.ok());
  EXPECT_EQ(param->solutions.size(), 2u);
  EXPECT_EQ(conditions(), std::vector<std::string>{"a"});
}

// ---- root balls ---------------------------------------------------------------------

TEST_F(Solve, RootBallsTellUndefinedFromNotANumber) {
  RootCertMemo memo;
  RootCertBall root = certify_root_ball(memo, pool.func("sqrt", {i(-4)}), pool);
  ASSERT_TRUE(root.ball);
  EXPECT_TRUE(root.ball->re.contains_zero());
  EXPECT_NEAR(root.ball->im.mid_f64(), 2.0, 1e-40);
  RootCertBall pole = certify_root_ball(memo, inv(i(0)), pool);
  EXPECT_FALSE(pole.ball);
  EXPECT_TRUE(pole.undefined);
  RootCertBall symbol = certify_root_ball(memo, add({x, i(1)}), pool);
  EXPECT_FALSE(symbol.ball);
  EXPECT_FALSE(symbol.undefined);
}

// Where root_ball_certain answers yes, certify_root_ball gives a ball: the
// phase that forms balls only on demand relies on it.
TEST_F(Solve, CertainRootBallsExist) {
  const ExprId big = pool.intern(node::Integer{BigInt(1) << 1100});
  struct Case {
    ExprId e;
    bool certain;
  } cases[] = {
      {mul({neg(i(-1)), inv(i(1))}), true},
      {mul({neg(q(-3, 7)), inv(q(5, 2))}), true},
      {add({pw(q(2, 3), 64), pw(i(-3), -64), mul({i(5), pw(add({i(1), q(1, 9)}), 3)})}), true},
      {pw(i(2), 0), true},
      {inv(i(0)), false},                          // undefined
      {inv(add({i(1), i(-1)})), false},            // a negative power of a sum
      {pw(i(3), 65), false},                       // exponent past 64
      {add({big, i(1)}), false},                   // a leaf past 1024 bits
      {pool.func("sqrt", {i(4)}), false},          // not a rational operation
      {add({x, i(1)}), false},                     // not a number
      {mul({pool.float_(53, 0.5), i(2)}), false},  // a Float
  };
  RootCertMemo memo;
  for (const Case& c : cases) {
    SCOPED_TRACE(display_plain(pool, c.e));
    EXPECT_EQ(root_ball_certain(c.e, pool), c.certain);
    if (c.certain) {
      EXPECT_TRUE(certify_root_ball(memo, c.e, pool).ball.has_value());
    }
  }
  ExprId chain = i(1);
  for (int k = 0; k < 40; ++k) chain = add({chain, pool.integer(k + 2)});
  EXPECT_FALSE(root_ball_certain(mul({chain, chain}), pool));  // more than 64 nodes visited
}

// Two points are one only when they are one number: balls that overlap
// at 192 bits are formed again at higher precisions, and values that differ
// (by 2⁻⁷⁰, or by 10⁻⁴⁰ behind a square root) separate; the two roots of a
// quadratic whose discriminant vanishes without being known to never do.
TEST_F(Solve, TuplesAreOnePointOnlyWhenTheirValuesAreEqual) {
  auto point = [&](int shift) {
    BigRat v(1);
    v += BigRat(BigInt(1), BigInt(1) << shift);
    return std::vector<ComplexBall>{ComplexBall::from_rational(BigRat(1)), ComplexBall::from_rational(v)};
  };
  const std::vector<ComplexBall> base{ComplexBall::from_rational(BigRat(1)), ComplexBall::from_rational(BigRat(1))};
  EXPECT_TRUE(ball_tuples_coincide(base, base));
  EXPECT_FALSE(ball_tuples_coincide(base, point(70)));
  EXPECT_FALSE(ball_tuples_coincide(base, point(60)));
  EXPECT_FALSE(ball_tuples_coincide(base, std::vector<ComplexBall>{base[0]}));

  const ExprId s2 = pool.func("sqrt", {i(2)});
  const ExprId tiny = pool.func("sqrt", {pool.rational(BigInt(1), BigInt(1000))});
  BigInt e80(1);
  for (int k = 0; k < 80; ++k) e80 *= 10;
  const ExprId tiny40 = pool.func("sqrt", {pool.rational(BigInt(1), e80)});
  // Δ = (2√2)² − 8 is 0, but not as an exact rational.
  const ExprId delta = pool.func("sqrt", {add({pw(mul({i(2), s2}), 2), i(-8)})});
  struct Case {
    std::vector<ExprId> a, b;
    bool one;
  };
  const std::vector<Case> cases{
      {{i(1), s2}, {i(1), s2}, true},
      {{i(1), mul({q(1, 2), pool.func("sqrt", {i(8)})})}, {i(1), s2}, true},
      {{add({s2, delta})}, {add({s2, neg(delta)})}, true},
      {{i(1)}, {add({i(1), pool.rational(BigInt(1), BigInt(1) << 70)})}, false},
      {{i(1)}, {add({i(1), tiny40})}, false},
      {{tiny40}, {neg(tiny40)}, false},
      {{tiny}, {neg(tiny)}, false},
      {{i(1)}, {i(1), i(1)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(root_tuples_coincide(c.a, c.b, pool), c.one) << display_plain(pool, c.b[0]);
}

// A polynomial that vanishes exactly at the known values is not refuted,
// whatever its balls say: the balls passed here are deliberately off (they
// exclude the values), so only the exact test can keep the point. Without
// known values, or where the polynomial does not vanish there, the balls
// decide as before.
TEST_F(Solve, ExactlyVanishingPolynomialsAreSettledWithoutTheirBalls) {
  const std::vector<GbPoly> system = gbtest::parse_list({"x^2*y - 1/4", "x + y - 3/2"}, "xy");
  const std::vector<std::optional<ComplexBall>> off{ComplexBall::from_rational(BigRat(5)),
                                                    ComplexBall::from_rational(BigRat(7))};
  const std::vector<std::optional<BigRat>> root{BigRat(1, 2), BigRat(1)};
  const std::vector<std::optional<BigRat>> not_root{BigRat(1, 2), BigRat(2)};
  const std::vector<std::optional<BigRat>> half_known{BigRat(1, 2), std::nullopt};
  struct Case {
    const std::vector<std::optional<BigRat>>* values;
    bool refuted;
  } cases[] = {{&root, false}, {&not_root, true}, {&half_known, true}};
  for (const Case& c : cases) EXPECT_EQ(ball_refutes_system_at(system, off, *c.values), c.refuted);
  EXPECT_TRUE(ball_refutes_system(system, off));
  // With balls that hold the root, both answers agree.
  const std::vector<std::optional<ComplexBall>> at_root{ComplexBall::from_rational(BigRat(1, 2)),
                                                        ComplexBall::from_rational(BigRat(1))};
  EXPECT_FALSE(ball_refutes_system(system, at_root));
  EXPECT_FALSE(ball_refutes_system_at(system, at_root, root));
}

TEST_F(Solve, ExactValuesAndStructuralZeros) {
  EXPECT_EQ(root_exact_value(add({q(1, 2), mul({i(3), pw(q(2, 3), -2)})}), pool), BigRat(29, 4));
  EXPECT_EQ(root_exact_value(pw(i(0), -1), pool), std::nullopt);
  EXPECT_EQ(root_exact_value(pool.func("sqrt", {i(4)}), pool), std::nullopt);
  EXPECT_TRUE(is_structurally_zero(add({i(0), pw(i(0), 3), pool.func("sqrt", {i(0)})}), pool));
  EXPECT_FALSE(is_structurally_zero(mul({i(0), x}), pool));
  EXPECT_FALSE(is_structurally_zero(pw(i(0), 0), pool));
}

}  // namespace
}  // namespace veltrane
