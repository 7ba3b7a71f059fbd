/*
 * Runs the differential elimination on small DAEs, which adds derivatives of the equations round
 * by round and computes Gröbner bases of the grown system. The fixture holds the expression pool,
 * and its helpers build a DAE and run the ordinary or the parametric loop. The tests fix how a run
 * ends: with the round budget spent, with nothing new to add, or with the unit ideal, which makes
 * the system inconsistent. They also cover parameters kept out of the ring, the elimination of
 * chosen variables, and index reduction falling back to this elimination.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "ideal/diffalg.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane {
namespace {

// The pool must be declared before the ids, because members are initialised in that order and
// sym() uses the pool. GoogleTest builds a new fixture for each test, so ids never pass from one
// test's pool to another's.
struct RgFixture : ::testing::Test {
  ExprPool pool;
  ExprId t = sym("t"), x = sym("x"), y = sym("y"), a = sym("a");
  // The spelling of these names matters. The tests compare the ids with the derivatives that the
  // elimination creates itself, so the symbols must be named as it names them.
  ExprId dx = sym("dx/dt"), ddx = sym("ddx/dt/dt"), dy = sym("dy/dt");

  ExprId sym(const char* name) { return pool.symbol(name, Domain::Real); }
  // Builds p − q as p + (−1)·q.
  ExprId sub(ExprId p, ExprId q) { return pool.add({p, pool.mul({pool.integer(-1), q})}); }
  // The entry at position i of ders is the derivative of the entry at position i of vars, so both
  // lists must keep the same order.
  DAE make(std::vector<ExprId> eqs, std::vector<ExprId> vars, std::vector<ExprId> ders) {
    DAE d;
    d.equations = std::move(eqs);
    d.variables = std::move(vars);
    d.derivatives = std::move(ders);
    d.time_var = t;
    return d;
  }
  RosenfeldGroebnerResult run(const DAE& d, std::uint64_t rounds, MonomialOrder order = kGrevlex) {
    auto r = rosenfeld_groebner(d, pool, order, rounds);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }
  ParametricRosenfeldGroebnerResult run_param(const DAE& d, std::vector<ExprId> params,
                                              RosenfeldGroebnerOptions options) {
    auto r = rosenfeld_groebner_parametric(d, pool, params, options);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }
  // Only for failures that hold a DiffAlgError. std::get throws when the variant holds
  // BudgetExceeded, so cancelled runs are checked with holds_alternative instead.
  std::string failure(const Result<RosenfeldGroebnerResult, DiffAlgFailure>& r) {
    EXPECT_FALSE(r.ok());
    return r.ok() ? "" : std::get<DiffAlgError>(r.error()).display();
  }
};

TEST_F(RgFixture, OneRoundOfExponentialGrowthIsKeptAndTruncated) {
  const DAE d = make({sub(dx, x)}, {x}, {dx});
  // Before any round the ring is the time variable, then the variable, then its derivative. The
  // round below appends ddx at the end.
  EXPECT_EQ(ring_variables_of_dae(d, d.equations, pool), (std::vector<ExprId>{t, x, dx}));
  const RosenfeldGroebnerResult r = run(d, 1);
  EXPECT_TRUE(r.consistent);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.prolongation_rounds, 1u);
  EXPECT_EQ(r.variables, (std::vector<ExprId>{t, x, dx, ddx}));
  // The working DAE treats dx as a variable of its own with derivative ddx. Its equations stay as
  // given, and the differentiated relation is looked for in the basis.
  EXPECT_EQ(r.working_dae.variables, (std::vector<ExprId>{x, dx}));
  EXPECT_EQ(r.working_dae.derivatives, (std::vector<ExprId>{dx, ddx}));
  EXPECT_EQ(r.working_dae.equations, d.equations);
  ASSERT_TRUE(r.final_basis.has_value());
  ASSERT_EQ(r.bases.size(), 1u);
  EXPECT_EQ(r.bases[0], *r.final_basis);
  // Both relations lie in the basis's ideal.
  for (ExprId e : {sub(dx, x), sub(ddx, dx), sub(ddx, x)}) {
    // The relation is converted in the ring of the result, whose variables include ddx. The third
    // one, ddx − x, is the sum of the first two, so it is no generator and tests real membership.
    auto p = expr_to_gbpoly(e, r.variables, pool);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(groebner_contains(*r.final_basis, p.value()));
  }
}

TEST_F(RgFixture, RoundBudgetsAndStoppingReasons) {
  struct Case {
    DAE dae;
    std::uint64_t budget;
    bool consistent, truncated;
    std::uint64_t rounds;
  };
  // x' = x brings in a higher derivative with each round, so the first two rows end only when the
  // budget of 0 or 3 is spent. In the fourth row x − (x − 1) = 1, so the first basis already shows
  // the contradiction, with no rounds used.
  const std::vector<Case> cases = {
      {make({sub(dx, x)}, {x}, {dx}), 0, true, true, 0},
      {make({sub(dx, x)}, {x}, {dx}), 3, true, true, 3},
      // The derivative of a - 1 (a no variable) is 0: nothing new.
      {make({sub(a, pool.integer(1))}, {x}, {dx}), 8, true, false, 0},
      {make({x, sub(x, pool.integer(1))}, {x}, {dx}), 8, false, false, 0},
      // d/dt (t - 1) = 1 is kept; the next basis is the unit ideal.
      {make({sub(t, pool.integer(1))}, {x}, {dx}), 8, false, false, 1},
      // With the budget spent the ordinary loop still recomputes the basis
      // and reports the unit ideal as truncated.
      {make({sub(t, pool.integer(1))}, {x}, {dx}), 1, false, true, 1},
  };
  for (const Case& c : cases) {
    const RosenfeldGroebnerResult r = run(c.dae, c.budget);
    EXPECT_EQ(r.consistent, c.consistent);
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(r.prolongation_rounds, c.rounds);
    // An inconsistent run returns no basis at all, so a caller must look at consistent before
    // reading final_basis.
    EXPECT_EQ(r.final_basis.has_value(), c.consistent);
    EXPECT_EQ(r.bases.size(), c.consistent ? 1u : 0u);
  }
}

TEST_F(RgFixture, Failures) {
  const RosenfeldGroebnerOptions options;
  EXPECT_EQ(failure(rosenfeld_groebner(make({}, {x}, {dx}), pool, kGrevlex, 8)), "empty equation system");
  auto p = rosenfeld_groebner_parametric(make({}, {x}, {dx}), pool, std::vector<ExprId>{a}, options);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(std::get<DiffAlgError>(p.error()).display(), "empty equation system");

  const std::string text = failure(rosenfeld_groebner(make({pool.func("sin", {x})}, {x}, {dx}), pool, kGrevlex, 8));
  // The text is checked by its prefix and by the name of the function, which leaves the exact
  // printing of the expression open.
  EXPECT_EQ(text.rfind("not a polynomial: ", 0), 0u) << text;
  EXPECT_NE(text.find("sin"), std::string::npos) << text;

  request_cancel();
  auto stopped = rosenfeld_groebner(make({sub(dx, x)}, {x}, {dx}), pool, kGrevlex, 8);
  auto stopped_p = rosenfeld_groebner_parametric(make({sub(dx, x)}, {x}, {dx}), pool, std::vector<ExprId>{a}, options);
  // Cleared before the assertions, since a failing one would otherwise leave the cancel request
  // set for the tests that follow.
  clear_cancel();
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(stopped.error()));
  ASSERT_FALSE(stopped_p.ok());
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(stopped_p.error()));
}

TEST_F(RgFixture, ParametricLoopTestsTheUnitIdealAtTheStartOfARound) {
  // The same system and budget as the ordinary loop's truncated unit ideal
  // above: the parametric loop finds the unit ideal at the start of round 1,
  // before the budget test, and reports it untruncated.
  RosenfeldGroebnerOptions options;
  options.max_prolong_rounds = 1;
  const DAE d = make({sub(t, pool.integer(1))}, {x}, {dx});
  const ParametricRosenfeldGroebnerResult r = run_param(d, {a}, options);
  EXPECT_FALSE(r.consistent);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.prolongation_rounds, 1u);
  EXPECT_FALSE(r.final_basis.has_value());
  options.max_prolong_rounds = 0;
  const ParametricRosenfeldGroebnerResult r0 = run_param(d, {a}, options);
  // With no rounds allowed, t − 1 is never differentiated and the contradiction 1 = 0 stays
  // hidden. A consistent answer that is also truncated is therefore not final.
  EXPECT_TRUE(r0.consistent);
  EXPECT_TRUE(r0.truncated);
  EXPECT_EQ(r0.prolongation_rounds, 0u);
}

TEST_F(RgFixture, ParametersStayOutOfTheRing) {
  // a is both a DAE variable and a parameter: it is a parameter.
  const DAE d = make({sub(dx, pool.mul({a, x}))}, {x, a}, {dx, sym("da/dt")});
  RosenfeldGroebnerOptions options;
  options.max_prolong_rounds = 1;
  const ParametricRosenfeldGroebnerResult r = run_param(d, {a}, options);
  // The DAE lists a among its variables, so it has to be taken out of the ring. Otherwise it would
  // be both an unknown and part of the coefficients.
  EXPECT_EQ(std::count(r.variables.begin(), r.variables.end(), a), 0);
  EXPECT_EQ(r.variables[0], t);
  EXPECT_TRUE(r.consistent);
  // No elimination list is set here, so there is no informative round to record.
  EXPECT_FALSE(r.minimal_prolongation_rounds.has_value());
}

TEST_F(RgFixture, EliminationTracksTheFirstInformativeRound) {
  // x' = a·x observed through y = x: the relation y' − a·y free of x
  // appears after one prolongation.
  const DAE d = make({sub(dx, pool.mul({a, x})), sub(y, x)}, {x, y}, {dx, dy});
  RosenfeldGroebnerOptions options;
  options.eliminate = {x};
  options.max_prolong_rounds = 2;
  // In lex order the variables listed first are eliminated first. With the x chain ahead of the y
  // chain, relations free of x and its derivatives show up as basis elements of their own.
  options.order = kLex;
  const ParametricRosenfeldGroebnerResult full = run_param(d, {a}, options);
  // t, then the x chain with R + 1 = 3 pre-built jets, then the y chain.
  ASSERT_GE(full.variables.size(), 11u);
  EXPECT_EQ(full.variables[0], t);
  EXPECT_EQ(full.variables[1], x);
  EXPECT_EQ(full.variables[2], dx);
  EXPECT_EQ(full.variables[3], ddx);
  EXPECT_EQ(full.variables[4], sym("dddx/dt/dt/dt"));
  EXPECT_EQ(full.variables[5], sym("ddddx/dt/dt/dt/dt"));
  EXPECT_EQ(full.variables[6], y);
  // Round 0 knows only x' = a·x and y = x, and nothing ties y' to them. Differentiating y = x
  // gives y' = x' = a·x = a·y, so round 1 is the first to yield a relation without x.
  EXPECT_EQ(full.minimal_prolongation_rounds, std::optional<std::uint64_t>{1});
  EXPECT_EQ(full.prolongation_rounds, 2u);
  EXPECT_TRUE(full.truncated);

  // The run above went on to its full budget of 2 after finding that relation. With minimal set,
  // it stops at round 1 and still reports truncated, since it did not run to completion.
  options.minimal = true;
  const ParametricRosenfeldGroebnerResult early = run_param(d, {a}, options);
  EXPECT_EQ(early.minimal_prolongation_rounds, std::optional<std::uint64_t>{1});
  EXPECT_EQ(early.prolongation_rounds, 1u);
  EXPECT_TRUE(early.truncated);
  EXPECT_TRUE(early.consistent);
  ASSERT_TRUE(early.final_basis.has_value());

  // A huge budget pre-builds a bounded number of jets per position and
  // still stops at the first informative round.
  options.max_prolong_rounds = std::uint64_t{1} << 40;
  const ParametricRosenfeldGroebnerResult huge = run_param(d, {a}, options);
  EXPECT_EQ(huge.minimal_prolongation_rounds, std::optional<std::uint64_t>{1});
  // t plus two chains, each with the variable, its derivative and kMaxPrebuiltJets more. Without
  // that cap the ring would grow with the budget of 2⁴⁰.
  EXPECT_EQ(huge.variables.size(), 1 + 2 * (2 + kMaxPrebuiltJets));

  // A symbol that occurs nowhere: the first non-empty basis is informative.
  options.eliminate = {sym("z")};
  const ParametricRosenfeldGroebnerResult nowhere = run_param(d, {a}, options);
  // z is not in the ring, so every basis element is free of it and round 0 already qualifies. As
  // minimal is still set, the run stops there.
  EXPECT_EQ(nowhere.minimal_prolongation_rounds, std::optional<std::uint64_t>{0});
  EXPECT_EQ(nowhere.prolongation_rounds, 0u);
}

TEST_F(RgFixture, PaddingAndUnitTests) {
  GbPoly one = gbpoly_constant(BigRat(1), 2);
  GbPoly xv = gbpoly_monomial({1, 0}, BigRat(1));
  EXPECT_TRUE(basis_has_unit(std::vector<GbPoly>{xv, one}));
  EXPECT_FALSE(basis_has_unit(std::vector<GbPoly>{xv}));
  EXPECT_FALSE(basis_has_unit(std::vector<GbPoly>{}));

  const DAE d = make({sub(x, a)}, {x}, {dx});
  auto g = rosenfeld_groebner_parametric(d, pool, std::vector<ExprId>{a}, RosenfeldGroebnerOptions{});
  ASSERT_TRUE(g.ok());
  ASSERT_TRUE(g.value().final_basis.has_value());
  const ParametricGroebnerBasis& b = *g.value().final_basis;
  // Extending by zero variables must give back an equal basis.
  EXPECT_EQ(param_basis_extend_vars(b, 0), b);
  const ParametricGroebnerBasis wider = param_basis_extend_vars(b, 2);
  EXPECT_EQ(wider.n_vars, b.n_vars + 2);
  for (const ParametricGbPoly& p : wider.polys) {
    EXPECT_EQ(p.n_vars, b.n_vars + 2);
    // The variable count and the length of each exponent vector must grow together, or the terms
    // would no longer fit the ring they claim.
    for (const auto& [e, c] : p.terms) EXPECT_EQ(e.size(), b.n_vars + 2);
  }
}

TEST_F(RgFixture, IndexReductionFallsBackToElimination) {
  // Reduced structurally (x' = y, x = cos t has index 2): the elimination
  // never runs.
  const DAE matched = make({sub(dx, y), sub(x, pool.func("cos", {t}))}, {x, y}, {dx, sym("dy")});
  auto p = dae_index_reduce(matched, pool, kGrevlex);
  ASSERT_TRUE(p.ok());
  // x is fixed by its own equation, so y = x' takes one differentiation and y' a second, hence
  // index 2. The arm tells which part of the result to read: dae() here, elimination in the case
  // below.
  EXPECT_EQ(p.value().arm, DaeIndexReduction::Arm::Pantelides);
  EXPECT_EQ(p.value().dae().index, std::optional<std::uint64_t>{2});

  // A constant equation matches nothing; the elimination finds it
  // inconsistent.
  auto c = dae_index_reduce(make({pool.integer(1)}, {x}, {dx}), pool, kGrevlex);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.value().arm, DaeIndexReduction::Arm::RosenfeldGroebner);
  EXPECT_FALSE(c.value().elimination.consistent);

  auto s = dae_index_reduce(make({x, sym("z"), pool.func("sin", {sym("z")})}, {x}, {dx}), pool, kGrevlex);
  ASSERT_FALSE(s.ok());
  const std::string text = std::get<DaeError>(s.error()).display();
  // The elimination's own message is kept whole behind the prefix of the index reduction, so the
  // text names both the stage and the cause.
  EXPECT_EQ(text.rfind("differentiation error: not a polynomial: ", 0), 0u) << text;
}

}  // namespace
}  // namespace veltrane
