// The engine side of the closed-form ODE tools: exact series coefficients
// and their expressions, facts that decide an eigenvalue difference, and the
// records of the sensitivity and adjoint constructions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "ode/dsolve/dsolve.hpp"
#include "ode/ode.hpp"
#include "ode/series_solve.hpp"

namespace veltrane {
namespace {

struct OdeClosedFormsTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId k = pool.symbol("k", Domain::Real);

  ExprId i(int v) { return pool.integer(v); }
  ExprId neg(ExprId e) { return pool.mul({i(-1), e}); }
  // Turns numerator and denominator pairs into exact rationals, so series coefficients are
  // compared without a tolerance.
  static std::vector<BigRat> rats(std::vector<std::pair<int, int>> v) {
    std::vector<BigRat> out;
    for (auto [n, d] : v) out.emplace_back(BigRat(n, d));
    return out;
  }
};

TEST_F(OdeClosedFormsTest, IntegerGapGetsTheLogCoefficientAtTheBracket) {
  // x·y'' − y = 0: exponents 1 and 0.
  auto r = series_solve(x, x, i(0), i(-1), i(0), 6, pool);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->solutions.size(), 2u);
  EXPECT_TRUE(r->regular_singular);
  const SeriesSolution& second = r->solutions[1];
  EXPECT_EQ(second.exponent, 0);
  // With y1 = x + x²/2 + x³/12 + … and y2 = ln(x)·y1 + S, the equation leaves 2y1' − y1/x + x·S''
  // − S = 0. The x terms give 3/2 + 2·b2 − 0 = 0, so b2 = −3/4; the x² terms give 5/12 + 6·b3 +
  // 3/4 = 0, so b3 = −7/36.
  EXPECT_EQ(second.coeffs, rats({{1, 1}, {0, 1}, {-3, 4}, {-7, 36}, {-35, 1728}, {-101, 86400}}));
  ASSERT_TRUE(second.has_log());
  EXPECT_EQ(*second.log_coeff, 1);
  EXPECT_EQ(second.log_exponent, 1);
  EXPECT_EQ(*second.log_coeffs, r->solutions[0].coeffs);
  // Truncated at 3: the main series to x^2 with its O-term, the log series to x^2.
  const std::string text = display_plain(pool, series_solution_expr(second, x, i(0), 3, pool));
  EXPECT_NE(text.find("O(x^3)"), std::string::npos) << text;
  EXPECT_NE(text.find("ln(x)"), std::string::npos) << text;
  // Searches for "x^3 *" and not "x^3", since the O-term itself contains the latter.
  EXPECT_EQ(text.find("x^3 *"), std::string::npos) << text;
}

TEST_F(OdeClosedFormsTest, SmallOrdersComputeTwoCoefficients) {
  for (std::uint64_t order : {0u, 1u, 2u}) {
    // y'' + y = 0. Two independent solutions need the coefficients of 1 and x, so smaller orders
    // are raised to 2; the results are the starts of cos x and sin x.
    auto r = series_solve(x, i(1), i(0), i(1), i(0), order, pool);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->order, 2u);
    EXPECT_EQ(r->solutions[0].coeffs, rats({{1, 1}, {0, 1}}));
    EXPECT_EQ(r->solutions[1].coeffs, rats({{0, 1}, {1, 1}}));
  }
}

TEST_F(OdeClosedFormsTest, AFactDecidesTheEigenvalueDifference) {
  const ExprId ka = pool.symbol("ka", Domain::Real);
  const ExprId ke = pool.symbol("ke", Domain::Real);
  auto ode =
      ODE::make({x, y}, {neg(pool.mul({ka, x})), pool.add({pool.mul({ka, x}), neg(pool.mul({ke, y}))})}, t, pool);
  ASSERT_TRUE(ode.ok());
  // The eigenvalues are −ka and −ke. Without facts it is open whether they differ, so the answer
  // comes with one side condition and one note.
  auto open = dsolve_system(*ode, {}, pool);
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(open->side_conditions.size(), 1u);
  ASSERT_EQ(open->notes.size(), 1u);
  // The fact reuses the expression from the first result, so the test does not depend on how the
  // difference is written.
  auto decided = dsolve_system(*ode, {SideCondition::non_zero(open->side_conditions[0].expr)}, pool);
  ASSERT_TRUE(decided.ok());
  EXPECT_TRUE(decided->side_conditions.empty());
  EXPECT_TRUE(decided->notes.empty());
  EXPECT_EQ(decided->y_of_t, open->y_of_t);
}

TEST_F(OdeClosedFormsTest, SensitivityAndAdjointRecords) {
  const ExprId a = pool.symbol("a", Domain::Real);
  auto ode = ODE::make({x, y}, {neg(pool.mul({k, x})), pool.mul({a, x})}, t, pool);
  ASSERT_TRUE(ode.ok());
  auto s = sensitivity_system(*ode, {k, a}, pool);
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->sensitivity_vars.size(), 2u);
  EXPECT_EQ(display_plain(pool, s->sensitivity_vars[1][0]), "dS_x_a");
  // The two original states come first, then one block of two per parameter: state x of the second
  // parameter is at 2 + 1·2 + 0 = 4.
  EXPECT_EQ(s->extended_ode.state_vars[4], s->sensitivity_vars[1][0]);
  EXPECT_EQ(s->original_dim, 2u);
  EXPECT_EQ(s->n_params, 2u);

  auto adj = adjoint_system(*ode, {i(1)}, pool);
  ASSERT_TRUE(adj.ok());
  // One terminal value is given for a system of two states, so just the first costate gets a
  // condition.
  ASSERT_EQ(adj->terminal_conditions.size(), 1u);
  EXPECT_EQ(adj->terminal_conditions[0], std::make_pair(adj->costates[0], i(1)));
  EXPECT_EQ(adj->ode.initial_conditions, adj->terminal_conditions);
  // Marks the stored conditions as holding at the final time, although they sit in the field for
  // initial conditions.
  EXPECT_TRUE(adj->ode.conditions_at_end);

  // A state named like a generated sensitivity is refused, not shared.
  const ExprId taken = pool.symbol("dS_x_k", Domain::Real);
  auto clash = ODE::make({x, taken}, {x, taken}, t, pool);
  ASSERT_TRUE(clash.ok());
  // The pool returns the same id for the same name and domain, so going on would make the
  // sensitivity of x to k and the existing state one unknown.
  auto refused = sensitivity_system(*clash, {k}, pool);
  ASSERT_FALSE(refused.ok());
  const auto& e = std::get<OdeSystemError>(refused.error());
  EXPECT_EQ(e.code(), "E-ODE-004");
  EXPECT_EQ(e.display(), "generated symbol 'dS_x_k' is already used; rename the state or parameter");
}

}  // namespace
}  // namespace veltrane
