#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "ode/dae.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct DaeFixture : ::testing::Test {
  ExprPool pool;
  ExprId t = sym("t");
  ExprId x = sym("x"), y = sym("y"), u = sym("u"), lam = sym("lam");
  ExprId dx = sym("dx"), dy = sym("dy"), du = sym("du"), dlam = sym("dlam");

  ExprId sym(const char* name) { return pool.symbol(name, Domain::Real); }
  ExprId neg(ExprId e) { return pool.mul({pool.integer(-1), e}); }
  ExprId sub(ExprId a, ExprId b) { return pool.add({a, neg(b)}); }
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
  std::string error_text(const DAE& d) {
    auto r = pantelides(d, pool);
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    return std::get<DaeError>(r.error()).display();
  }
};

TEST_F(DaeFixture, TextFormHasOneLinePerEquation) {
  EXPECT_EQ(make({}, {}, {}).display(pool), "");
  EXPECT_EQ(make({sub(dx, x)}, {x}, {dx}).display(pool), "  " + display_plain(pool, sub(dx, x)) + " = 0");
  EXPECT_EQ(make({x, y}, {x}, {dx}).display(pool), "  x = 0\n  y = 0");
}

TEST_F(DaeFixture, MatchedSystemsKeepIndexZero) {
  const ExprId pendulum_c = pool.add({pool.pow(x, pool.integer(2)), pool.pow(y, pool.integer(2)), pool.integer(-1)});
  const std::vector<DAE> cases = {
      make({}, {}, {}),
      make({sub(dx, x)}, {x}, {dx}),
      // The first equation takes x, is moved to u by the second, which is
      // moved to lam by the third.
      make({sub(dx, u), pool.add({du, pool.mul({lam, x})}), pendulum_c}, {x, u, lam}, {dx, du, dlam}),
  };
  for (const DAE& d : cases) {
    const PantelidesResult r = reduce(d);
    EXPECT_EQ(r.dae.index, std::optional<std::uint64_t>{0});
    EXPECT_EQ(r.dae.equations, d.equations);
    EXPECT_EQ(r.dae.variables, d.variables);
    EXPECT_EQ(r.differentiated_count, 0u);
    EXPECT_EQ(r.differentiation_orders, std::vector<std::uint64_t>(d.equations.size(), 0));
  }
}

TEST_F(DaeFixture, AlgebraicConstraintIsDifferentiatedOnceAndExtendsTheChain) {
  const DAE d = make({sub(dx, y), sub(dy, x), sub(x, y)}, {x, y}, {dx, dy});
  const PantelidesResult r = reduce(d);
  EXPECT_EQ(r.dae.index, std::optional<std::uint64_t>{1});
  ASSERT_EQ(r.dae.equations.size(), 4u);
  EXPECT_TRUE(same_value(r.dae.equations[3], sub(dx, dy)));
  EXPECT_EQ(r.dae.variables, (std::vector<ExprId>{x, y, dx, dy}));
  EXPECT_EQ(r.dae.derivatives, (std::vector<ExprId>{dx, dy, sym("ddx/dt"), sym("ddy/dt")}));
  EXPECT_EQ(r.differentiation_orders, (std::vector<std::uint64_t>{0, 0, 0, 1}));
  EXPECT_EQ(r.differentiated_count, 1u);
  EXPECT_FALSE(d.index.has_value());  // the input is untouched
}

TEST_F(DaeFixture, EquationsInvolvingNoPositionGiveIndexTooHigh) {
  const ExprId outside = sym("z");
  const std::vector<DAE> cases = {
      make({pool.integer(1)}, {x}, {dx}),
      make({sub(dx, x), outside}, {x}, {dx}),
      // Only the paired prefix counts: y has no derivative symbol.
      make({sub(dx, x), y}, {x, y}, {dx}),
  };
  for (const DAE& d : cases) EXPECT_EQ(error_text(d), "DAE structural index too high (> 10)");
}

TEST_F(DaeFixture, DifferentiationFailureIsReported) {
  const DAE d = make({x, pool.func("mystery", {x})}, {x}, {dx});
  EXPECT_EQ(error_text(d), "differentiation error: cannot differentiate unknown function 'mystery'");
}

TEST_F(DaeFixture, CancellationStopsTheReduction) {
  request_cancel();
  auto r = pantelides(make({sub(dx, y), sub(dy, x), sub(x, y)}, {x, y}, {dx, dy}), pool);
  clear_cancel();
  ASSERT_FALSE(r.ok());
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
  auto zero = prolong_equations(sym("c"), {x}, {dx}, t, pool);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero.value(), pool.integer(0));

  // Lists of unequal length keep their pairing: the new pair goes in at the
  // end of the paired positions.
  std::vector<ExprId> vars{x, y}, ders{dx};
  extend_derivative_chain(vars, ders, pool.add({dx, x}), pool);
  EXPECT_EQ(vars, (std::vector<ExprId>{x, dx, y}));
  EXPECT_EQ(ders, (std::vector<ExprId>{dx, sym("ddx/dt")}));
  std::vector<ExprId> vars2{x}, ders2{dx, dy};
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
  EXPECT_TRUE(
      same_value(res.equations[0], pool.add({sym("R1.p.v"), neg(sym("R1.n.v")), neg(pool.mul({r, sym("R1.p.i")}))})));
  EXPECT_TRUE(res.states.empty());

  const Component src = voltage_source("V1", v, pool);
  ASSERT_EQ(src.equations.size(), 1u);
  EXPECT_TRUE(same_value(src.equations[0], pool.add({sym("V1.p.v"), neg(sym("V1.n.v")), neg(v)})));

  const Component cap = capacitor("C1", c, pool);
  ASSERT_EQ(cap.equations.size(), 2u);
  EXPECT_EQ(cap.states, std::vector<ExprId>{sym("C1.vc")});
  EXPECT_EQ(cap.derivatives, std::vector<ExprId>{sym("dC1.vc/dt")});
  EXPECT_TRUE(same_value(cap.equations[0], sub(pool.mul({c, sym("dC1.vc/dt")}), sym("C1.p.i"))));
  EXPECT_TRUE(same_value(cap.equations[1], sub(sym("C1.vc"), sub(sym("C1.p.v"), sym("C1.n.v")))));

  EXPECT_EQ(res.port("R1.n"), res.ports[1]);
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
  ASSERT_EQ(d.equations.size(), 10u);
  EXPECT_EQ(d.equations[0], v1.equations[0]);
  EXPECT_EQ(d.equations[3], c1.equations[1]);
  EXPECT_TRUE(same_value(d.equations[4], sub(sym("V1.p.v"), sym("R1.p.v"))));
  EXPECT_TRUE(same_value(d.equations[5], pool.add({sym("V1.p.i"), sym("R1.p.i")})));
  EXPECT_TRUE(same_value(d.equations[9], pool.add({sym("C1.n.i"), sym("V1.n.i")})));
  std::vector<ExprId> expected;
  for (const char* c : {"V1", "R1", "C1"}) {
    for (const char* p : {".p", ".n"}) {
      for (const char* q : {".v", ".i"}) expected.push_back(sym((std::string(c) + p + q).c_str()));
    }
  }
  expected.push_back(sym("C1.vc"));
  EXPECT_EQ(d.variables, expected);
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
