/*
 * Exercises the structural index reduction of differential-algebraic systems and the building of
 * such systems from connected circuit components. The fixture's make pairs variables with
 * derivative symbols by position, and reduce or error_text hands the system to pantelides, which
 * returns a new system with the differentiated equations appended, their differentiation orders
 * and the index. Expected expressions are built in the same pool, where a symbol requested again
 * by name has the same id, so a name such as ddx/dt finds a symbol the reduction created. Later
 * tests call the total derivative and the chain extension directly, then check what flatten makes
 * of components and connections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "ode/dae.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct DaeFixture : ::testing::Test {
  // The pool has to stay the first member: the symbols below are initialized in declaration order
  // and call sym, which uses it.
  ExprPool pool;
  ExprId t = sym("t");
  ExprId x = sym("x"), y = sym("y"), u = sym("u"), lam = sym("lam");
  ExprId dx = sym("dx"), dy = sym("dy"), du = sym("du"), dlam = sym("dlam");

  ExprId sym(const char* name) { return pool.symbol(name, Domain::Real); }
  ExprId neg(ExprId e) { return pool.mul({pool.integer(-1), e}); }
  ExprId sub(ExprId a, ExprId b) { return pool.add({a, neg(b)}); }
  // Variable k belongs to derivative k, and the lists may differ in length, in which case the
  // surplus has no partner. The index stays unset, since it is a result of the reduction and not
  // an input.
  DAE make(std::vector<ExprId> eqs, std::vector<ExprId> vars, std::vector<ExprId> ders) {
    DAE d;
    d.equations = std::move(eqs);
    d.variables = std::move(vars);
    d.derivatives = std::move(ders);
    d.time_var = t;
    return d;
  }
  // Equal as values: the simplified difference is zero.
  bool same_value(ExprId a, ExprId b) { return simplify(sub(a, b), pool).value == pool.integer(0); }
  PantelidesResult reduce(const DAE& d) {
    auto r = pantelides(d, pool);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }
  // ASSERT macros need a void function, so a reduction that unexpectedly succeeds is recorded with
  // EXPECT and an empty string is returned, which matches none of the expected messages. std::get
  // throws if the error is a budget stop and not a DaeError.
  std::string error_text(const DAE& d) {
    auto r = pantelides(d, pool);
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    return std::get<DaeError>(r.error()).display();
  }
};

TEST_F(DaeFixture, TextFormHasOneLinePerEquation) {
  EXPECT_EQ(make({}, {}, {}).display(pool), "");
  // The text is two spaces, the left side and " = 0", with a newline between equations but none
  // after the last.
  EXPECT_EQ(make({sub(dx, x)}, {x}, {dx}).display(pool), "  " + display_plain(pool, sub(dx, x)) + " = 0");
  EXPECT_EQ(make({x, y}, {x}, {dx}).display(pool), "  x = 0\n  y = 0");
}

TEST_F(DaeFixture, MatchedSystemsKeepIndexZero) {
  const std::vector<DAE> cases = {
      make({}, {}, {}),
      make({sub(dx, x)}, {x}, {dx}),
  };
  for (const DAE& d : cases) {
    const PantelidesResult r = reduce(d);
    EXPECT_EQ(r.dae.index, std::optional<std::uint64_t>{0});
    EXPECT_EQ(r.dae.equations, d.equations);
    EXPECT_EQ(r.dae.variables, d.variables);
    EXPECT_EQ(r.differentiated_count, 0u);
    // There is one order for every equation, original or created; an equation that was never
    // differentiated has order 0.
    EXPECT_EQ(r.differentiation_orders, std::vector<std::uint64_t>(d.equations.size(), 0));
  }
}

TEST_F(DaeFixture, ConstraintsOnStatesAreDifferentiatedUpToTheIndex) {
  // Each equation is matched to a highest-order derivative only: x itself
  // is no unknown of the matching once dx occurs, so a constraint on x is
  // differentiated until it reaches one.
  const ExprId z = sym("z"), dz = sym("dz"), ddx = sym("ddx/dt");
  // sin t depends on time alone, so its derivative comes from the explicit dependence on t and not
  // from any variable.
  const ExprId sin_t = pool.func("sin", {t}), cos_t = pool.func("cos", {t});
  const ExprId circle = pool.add({pool.pow(x, pool.integer(2)), pool.pow(y, pool.integer(2)), pool.integer(-1)});
  struct Case {
    const char* what;
    DAE dae;
    std::uint64_t index;
    // The created equations, in order, with their differentiation orders.
    std::vector<ExprId> created;
    std::vector<std::uint64_t> orders;
  };
  // In the first case x = sin t offers no highest-order unknown, so it is differentiated once to
  // x' = cos t, which takes dx and leaves z to the other equation. In the second the circle is
  // differentiated twice and brings in ddx; dx is then no longer the highest order, so x' = u has
  // to follow once. Here y is not among the variables, so y² drops out of the derivatives. In
  // both, an unknown that occurs undifferentiated (z, lam) adds one to the largest order: 1 + 1 =
  // 2 and 2 + 1 = 3.
  const Case cases[] = {
      {"x' = x + z, x = sin t", make({sub(sub(dx, x), z), sub(x, sin_t)}, {x, z}, {dx, dz}), 2, {sub(dx, cos_t)}, {1}},
      {"x' = u, u' = -lam x, x² + y² = 1",
       make({sub(dx, u), pool.add({du, pool.mul({lam, x})}), circle}, {x, u, lam}, {dx, du, dlam}),
       3,
       {pool.mul({pool.integer(2), x, dx}),
        pool.add({pool.mul({pool.integer(2), x, ddx}), pool.mul({pool.integer(2), pool.pow(dx, pool.integer(2))})}),
        sub(ddx, du)},
       {1, 2, 1}},
  };
  for (const Case& c : cases) {
    const PantelidesResult r = reduce(c.dae);
    EXPECT_EQ(r.dae.index, std::optional<std::uint64_t>{c.index}) << c.what;
    const std::size_t n = c.dae.equations.size();
    // The original equations keep the first n places and created ones follow in the order they
    // were made, so created equation k is at n + k.
    ASSERT_EQ(r.dae.equations.size(), n + c.created.size()) << c.what;
    EXPECT_EQ(r.differentiated_count, c.created.size()) << c.what;
    for (std::size_t k = 0; k < c.created.size(); ++k) {
      EXPECT_TRUE(same_value(r.dae.equations[n + k], c.created[k])) << c.what << ", created equation " << k;
      EXPECT_EQ(r.differentiation_orders[n + k], c.orders[k]) << c.what << ", created equation " << k;
    }
  }
}

TEST_F(DaeFixture, ThePendulumHasIndexThreeInEveryEquationOrder) {
  // x' = u, y' = v, u' = -lam x, v' = -lam y - g, x² + y² = 1: the constraint
  // is differentiated twice, x' = u and y' = v once each.
  const ExprId v = sym("v"), dv = sym("dv"), g = sym("g");
  const ExprId ddx = sym("ddx/dt"), ddy = sym("ddy/dt");
  const ExprId two = pool.integer(2);
  const std::vector<ExprId> system = {sub(dx, u), sub(dy, v), pool.add({du, pool.mul({lam, x})}),
                                      pool.add({dv, pool.mul({lam, y}), g}),
                                      pool.add({pool.pow(x, two), pool.pow(y, two), pool.integer(-1)})};
  // Each created equation and the number of times its source was
  // differentiated to give it.
  const std::vector<std::pair<ExprId, std::uint64_t>> created = {
      {pool.add({pool.mul({two, x, dx}), pool.mul({two, y, dy})}), 1},
      {pool.add({pool.mul({two, x, ddx}), pool.mul({two, y, ddy}), pool.mul({two, pool.pow(dx, two)}),
                 pool.mul({two, pool.pow(dy, two)})}),
       2},
      {sub(ddx, du), 1},
      {sub(ddy, dv), 1},
  };
  // std::next_permutation returns false after the last arrangement in sorted order, so the loop
  // covers all 120 orders only because it starts from the sorted one.
  std::vector<std::size_t> order = {0, 1, 2, 3, 4};
  do {
    std::vector<ExprId> eqs;
    for (std::size_t i : order) eqs.push_back(system[i]);
    const PantelidesResult r = reduce(make(eqs, {x, y, u, v, lam}, {dx, dy, du, dv, dlam}));
    EXPECT_EQ(r.dae.index, std::optional<std::uint64_t>{3});
    ASSERT_EQ(r.dae.equations.size(), 9u);
    EXPECT_EQ(r.differentiated_count, 4u);
    // The order in which equations are created may vary with the input order, so each expected one
    // is searched for among places 5 to 8. Its order of differentiation must match too, and
    // exactly one hit rules out both a missing and a duplicated equation.
    for (const auto& [want, times] : created) {
      std::size_t found = 0;
      for (std::size_t k = 5; k < 9; ++k) {
        if (same_value(r.dae.equations[k], want) && r.differentiation_orders[k] == times) ++found;
      }
      EXPECT_EQ(found, 1u) << display_plain(pool, want);
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(DaeFixture, AnAlgebraicUnknownAddsOneToTheIndex) {
  // x' = z, z = x: matched as it stands, z at order 0.
  const ExprId z = sym("z"), dz = sym("dz");
  // dz occurs in no equation, so z itself is the unknown to match: the first equation takes dx and
  // the second takes z. Nothing is differentiated, and the index is 0 + 1 = 1.
  const PantelidesResult r = reduce(make({sub(dx, z), sub(z, x)}, {x, z}, {dx, dz}));
  EXPECT_EQ(r.dae.index, std::optional<std::uint64_t>{1});
  EXPECT_EQ(r.differentiated_count, 0u);
}

TEST_F(DaeFixture, AlgebraicConstraintIsDifferentiatedOnceAndExtendsTheChain) {
  const DAE d = make({sub(dx, y), sub(x, pool.func("cos", {t}))}, {x, y}, {dx, dy});
  const PantelidesResult r = reduce(d);
  EXPECT_EQ(r.dae.index, std::optional<std::uint64_t>{2});
  ASSERT_EQ(r.dae.equations.size(), 3u);
  EXPECT_TRUE(same_value(r.dae.equations[2], pool.add({dx, pool.func("sin", {t})})));
  // The new equation mentions dx, so dx joins the variables and is paired with a new symbol
  // ddx/dt. The pairing by position must survive this: dx and ddx/dt both stand at place 2.
  EXPECT_EQ(r.dae.variables, (std::vector<ExprId>{x, y, dx}));
  EXPECT_EQ(r.dae.derivatives, (std::vector<ExprId>{dx, dy, sym("ddx/dt")}));
  EXPECT_EQ(r.differentiation_orders, (std::vector<std::uint64_t>{0, 0, 1}));
  EXPECT_FALSE(d.index.has_value());  // the input is untouched
}

TEST_F(DaeFixture, EquationsInvolvingNoPositionGiveIndexTooHigh) {
  const ExprId outside = sym("z");
  // Differentiating an equation without any paired variable can never produce a derivative to
  // match, so no number of rounds would help. Such systems are refused with the same message as
  // those whose index really passes 10.
  const std::vector<DAE> cases = {
      make({pool.integer(1)}, {x}, {dx}),
      make({sub(dx, x), outside}, {x}, {dx}),
      // Only the paired prefix counts: y has no derivative symbol.
      make({sub(dx, x), y}, {x, y}, {dx}),
  };
  for (const DAE& d : cases) EXPECT_EQ(error_text(d), "DAE structural index too high (> 10)");
}

// x0' = x1, ..., x(n-2)' = x(n-1), x0 = sin t: index n, the constraint
// differentiated n - 1 times, every other equation once less than the one
// before it. The differentiations pass down the chain one round at a time,
// so index 10 takes well over ten rounds; past 10 the reduction refuses.
TEST_F(DaeFixture, TheLimitIsOnTheIndexNotOnTheRounds) {
  // Builds n - 1 links and one constraint in n variables. The last variable, x(n-1), occurs
  // without its derivative, so it adds one to the n - 1 differentiations of the constraint and the
  // index comes to n.
  auto chain = [&](std::size_t n) {
    std::vector<ExprId> vars, ders, eqs;
    for (std::size_t i = 0; i < n; ++i) {
      vars.push_back(sym(("x" + std::to_string(i)).c_str()));
      ders.push_back(sym(("dx" + std::to_string(i)).c_str()));
    }
    for (std::size_t i = 0; i + 1 < n; ++i) eqs.push_back(sub(ders[i], vars[i + 1]));
    eqs.push_back(sub(vars[0], pool.func("sin", {t})));
    return make(eqs, vars, ders);
  };
  for (std::size_t n : {6u, 10u}) {
    const PantelidesResult r = reduce(chain(n));
    EXPECT_EQ(r.dae.index, std::optional<std::uint64_t>{n});
    // The orders run n - 1, n - 2, ..., 0 over the n equations, which sum to n(n - 1)/2: 15
    // created equations for n = 6 and 45 for n = 10.
    EXPECT_EQ(r.differentiated_count, n * (n - 1) / 2);
    EXPECT_EQ(*std::max_element(r.differentiation_orders.begin(), r.differentiation_orders.end()), n - 1);
  }
  EXPECT_EQ(error_text(chain(11)), "DAE structural index too high (> 10)");
}

TEST_F(DaeFixture, DifferentiationFailureIsReported) {
  // One unknown can be matched to just one of the two equations, so differentiation is unavoidable
  // and reaches a function without a known derivative.
  const DAE d = make({x, pool.func("mystery", {x})}, {x}, {dx});
  EXPECT_EQ(error_text(d), "differentiation error: cannot differentiate unknown function 'mystery'");
}

TEST_F(DaeFixture, CancellationStopsTheReduction) {
  // The request is not tied to this call or pool, so it must be cleared before the first ASSERT: a
  // failed ASSERT returns at once and would leave the request standing for later tests.
  request_cancel();
  auto r = pantelides(make({sub(dx, y), sub(dy, x), sub(x, y)}, {x, y}, {dx, dy}), pool);
  clear_cancel();
  ASSERT_FALSE(r.ok());
  // Cancellation arrives as the budget alternative of the error, not as a DaeError, so a caller
  // can tell a stopped run from a system that cannot be reduced.
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
}

TEST_F(DaeFixture, TotalDerivativeAndChainExtension) {
  // d/dt (t·x + dx) = x + t·dx + ddx/dt
  auto p = prolong_equations(pool.add({pool.mul({t, x}), dx}), {x}, {dx}, t, pool);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(same_value(p.value(), pool.add({x, pool.mul({t, dx}), sym("ddx/dt")})));
  // A derivative symbol that is already a variable gets no jet term.
  auto q = prolong_equations(dx, {x, dx}, {dx, sym("ddx/dt")}, t, pool);
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q.value(), sym("ddx/dt"));
  // A symbol in neither list counts as a constant, and the result is the literal 0, compared by id
  // without simplifying.
  auto zero = prolong_equations(sym("c"), {x}, {dx}, t, pool);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero.value(), pool.integer(0));

  // Lists of unequal length keep their pairing: the new pair goes in at the
  // end of the paired positions.
  std::vector<ExprId> vars{x, y}, ders{dx};
  // One pair exists, so dx goes in at place 1, ahead of y. Appended after y instead, it would
  // leave y at place 1, paired with ddx/dt.
  extend_derivative_chain(vars, ders, pool.add({dx, x}), pool);
  EXPECT_EQ(vars, (std::vector<ExprId>{x, dx, y}));
  EXPECT_EQ(ders, (std::vector<ExprId>{dx, sym("ddx/dt")}));
  std::vector<ExprId> vars2{x}, ders2{dx, dy};
  // The expression mentions ddx/dt but not dx, and the chain is still extended. This time the
  // derivative list is the longer one, so ddx/dt goes in before the unpaired dy.
  extend_derivative_chain(vars2, ders2, sym("ddx/dt"), pool);
  EXPECT_EQ(vars2, (std::vector<ExprId>{x, dx}));
  EXPECT_EQ(ders2, (std::vector<ExprId>{dx, sym("ddx/dt"), dy}));
  // Not mentioned: nothing changes.
  std::vector<ExprId> vars3{x}, ders3{dx};
  extend_derivative_chain(vars3, ders3, x, pool);
  EXPECT_EQ(vars3, std::vector<ExprId>{x});
}

// --- acausal components ---------------------------------------------------------------

TEST_F(DaeFixture, ComponentsHaveTwoPortsAndTheirEquations) {
  const ExprId r = sym("r"), c = sym("c"), v = sym("V");
  const Component res = resistor("R1", r, pool);
  ASSERT_EQ(res.ports.size(), 2u);
  EXPECT_EQ(res.ports[0].name, "R1.p");
  EXPECT_EQ(res.ports[1].name, "R1.n");
  EXPECT_EQ(res.ports[0].potential, sym("R1.p.v"));
  EXPECT_EQ(res.ports[0].flow, sym("R1.p.i"));
  EXPECT_EQ(res.ports[1].potential, sym("R1.n.v"));
  EXPECT_EQ(res.ports[1].flow, sym("R1.n.i"));
  ASSERT_EQ(res.equations.size(), 1u);
  // The equation is p.v - n.v - r·p.i = 0, so the current counted is the one at the p port and a
  // positive current goes with a drop from p to n.
  EXPECT_TRUE(
      same_value(res.equations[0], pool.add({sym("R1.p.v"), neg(sym("R1.n.v")), neg(pool.mul({r, sym("R1.p.i")}))})));
  EXPECT_TRUE(res.states.empty());

  const Component src = voltage_source("V1", v, pool);
  ASSERT_EQ(src.equations.size(), 1u);
  EXPECT_TRUE(same_value(src.equations[0], pool.add({sym("V1.p.v"), neg(sym("V1.n.v")), neg(v)})));

  // The capacitor needs a state of its own, because its law C·vc' = i contains a derivative. The
  // second equation ties that state to the voltage between the ports.
  const Component cap = capacitor("C1", c, pool);
  ASSERT_EQ(cap.equations.size(), 2u);
  EXPECT_EQ(cap.states, std::vector<ExprId>{sym("C1.vc")});
  EXPECT_EQ(cap.derivatives, std::vector<ExprId>{sym("dC1.vc/dt")});
  EXPECT_TRUE(same_value(cap.equations[0], sub(pool.mul({c, sym("dC1.vc/dt")}), sym("C1.p.i"))));
  EXPECT_TRUE(same_value(cap.equations[1], sub(sym("C1.vc"), sub(sym("C1.p.v"), sym("C1.n.v")))));

  EXPECT_EQ(res.port("R1.n"), res.ports[1]);
  // Ports are looked up by their full name with the component prefix; any other name gives an
  // empty optional.
  EXPECT_FALSE(res.port("p").has_value());
  EXPECT_FALSE(res.port("R1.q").has_value());
}

TEST_F(DaeFixture, RcCircuitFlattensToTenEquationsInThirteenVariables) {
  AcausalSystem sys;
  const Component v1 = voltage_source("V1", sym("V"), pool);
  const Component r1 = resistor("R1", sym("R"), pool);
  const Component c1 = capacitor("C1", sym("C"), pool);
  sys.add_component(v1);
  sys.add_component(r1);
  sys.add_component(c1);
  sys.connect(*v1.port("V1.p"), *r1.port("R1.p"));
  sys.connect(*r1.port("R1.n"), *c1.port("C1.p"));
  sys.connect(*c1.port("C1.n"), *v1.port("V1.n"));
  const DAE d = sys.flatten(t, pool);
  EXPECT_FALSE(d.index.has_value());
  EXPECT_EQ(d.time_var, t);
  // Component equations come first, in the order the components were added: 1 for V1, 1 for R1 and
  // 2 for C1. Each of the three connections then adds two, potentials equal and flows summing to
  // zero, which gives 4 + 6 = 10 with the connections starting at place 4.
  ASSERT_EQ(d.equations.size(), 10u);
  EXPECT_EQ(d.equations[0], v1.equations[0]);
  EXPECT_EQ(d.equations[3], c1.equations[1]);
  EXPECT_TRUE(same_value(d.equations[4], sub(sym("V1.p.v"), sym("R1.p.v"))));
  EXPECT_TRUE(same_value(d.equations[5], pool.add({sym("V1.p.i"), sym("R1.p.i")})));
  EXPECT_TRUE(same_value(d.equations[9], pool.add({sym("C1.n.i"), sym("V1.n.i")})));
  // Three components with two ports of two symbols give 12 variables, potential before flow, and
  // the capacitor state makes 13.
  std::vector<ExprId> expected;
  for (const char* c : {"V1", "R1", "C1"}) {
    for (const char* p : {".p", ".n"}) {
      for (const char* q : {".v", ".i"}) expected.push_back(sym((std::string(c) + p + q).c_str()));
    }
  }
  expected.push_back(sym("C1.vc"));
  EXPECT_EQ(d.variables, expected);
  // Every variable gets a derivative symbol, port potentials and flows included, so the two lists
  // pair up completely and can go to the reduction as they are.
  ASSERT_EQ(d.derivatives.size(), 13u);
  EXPECT_EQ(d.derivatives[0], sym("dV1.p.v/dt"));
  EXPECT_EQ(d.derivatives[12], sym("dC1.vc/dt"));

  // A component added twice contributes its equations twice but its
  // symbols once; a port met again is not added again.
  AcausalSystem twice;
  twice.add_component(r1);
  twice.add_component(r1);
  twice.connect(r1.ports[0], r1.ports[0]);
  const DAE d2 = twice.flatten(t, pool);
  // Two copies of the resistor law and the two equations of the connection make 4, while the
  // symbols are those of a single resistor with two ports.
  EXPECT_EQ(d2.equations.size(), 4u);
  EXPECT_EQ(d2.variables.size(), 4u);

  // Ports met only in connections contribute equations but no variables.
  AcausalSystem dangling;
  dangling.connect(Port::make("G.p", pool), Port::make("G.n", pool));
  const DAE d3 = dangling.flatten(t, pool);
  EXPECT_EQ(d3.equations.size(), 2u);
  EXPECT_TRUE(d3.variables.empty());

  const DAE empty = AcausalSystem{}.flatten(t, pool);
  EXPECT_TRUE(empty.equations.empty());
  EXPECT_TRUE(empty.variables.empty());
}

}  // namespace
}  // namespace veltrane
