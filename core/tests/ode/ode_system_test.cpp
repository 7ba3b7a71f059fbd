/*
 * Builds symbolic first-order systems and checks their construction, text form, simplification,
 * test for explicit time dependence, lowering from higher order, and extension with events. The
 * expressions live in the fixture's pool, where equal symbols share one id, so most checks compare
 * ids directly. Operations that change a system return a new one, and several tests confirm that
 * the source stays as it was. Text forms are compared in full, including line breaks and the order
 * of entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "ode/ode.hpp"

namespace veltrane {
namespace {

struct OdeSystemFixture : ::testing::Test {
  ExprPool pool;
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId v = pool.symbol("v", Domain::Real);

  // EXPECT_TRUE records a failure but does not stop, so value() is still reached on an error;
  // lists of different length belong in a direct call to ODE::make instead.
  ODE make(std::vector<ExprId> states, std::vector<ExprId> rhs) {
    Result<ODE, OdeSystemError> r = ODE::make(std::move(states), std::move(rhs), t, pool);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }
  std::string name(ExprId id) { return display_plain(pool, id); }
};

TEST_F(OdeSystemFixture, ConstructionNamesDerivativesAndChecksCounts) {
  Result<ODE, OdeSystemError> bad = ODE::make({x, v}, {v}, t, pool);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code(), "E-ODE-001");
  EXPECT_EQ(bad.error().display(), "variable and RHS count mismatch");

  const ODE empty = make({}, {});
  EXPECT_EQ(empty.order(), 0u);
  EXPECT_EQ(empty.display(pool), "");
  // With no right-hand sides there is nowhere for t to occur, so the empty system counts as
  // autonomous.
  EXPECT_TRUE(empty.is_autonomous(pool));

  // A state that is not a symbol gets "d?/dt"; two of them share that symbol.
  const ExprId x1 = pool.add({x, pool.integer(1)});
  const ExprId two_x = pool.mul({pool.integer(2), x});
  const ODE ode = make({x, x1, two_x}, {v, x, x});
  ASSERT_EQ(ode.derivatives.size(), 3u);
  EXPECT_EQ(ode.derivatives[0], pool.symbol("dx/dt", Domain::Real));
  EXPECT_EQ(name(ode.derivatives[1]), "d?/dt");
  EXPECT_EQ(ode.derivatives[1], ode.derivatives[2]);
  // The symbol's name is taken over unchanged, including the dot.
  EXPECT_EQ(derivative_name(pool, pool.symbol("R1.vc", Domain::Real)), "dR1.vc/dt");
}

TEST_F(OdeSystemFixture, TextFormAndInitialConditionsKeepEveryPairInOrder) {
  const ODE ode = make({x, v}, {v, x});
  // Each call appends to a copy. A second condition on x does not replace the first, and t is
  // accepted although it is not a state.
  const ODE with = ode.with_ic(x, pool.integer(1)).with_ic(x, pool.integer(2)).with_ic(t, pool.integer(5));
  EXPECT_EQ(with.display(pool), "  dx/dt = v\n  dv/dt = x\n  x(0) = 1\n  x(0) = 2\n  t(0) = 5");
  EXPECT_TRUE(ode.initial_conditions.empty());
  // Line breaks stand between entries, so a system without equations starts directly with its
  // condition and has no blank line.
  EXPECT_EQ(make({}, {}).with_ic(x, pool.integer(3)).display(pool), "  x(0) = 3");
}

TEST_F(OdeSystemFixture, SimplifyRhsKeepsDerivativesAndConditions) {
  // x + (−1)·x stays unsimplified when the pool builds it; reducing it to 0 is left to
  // simplify_rhs.
  const ExprId zero_sum = pool.add({x, pool.mul({pool.integer(-1), x})});
  const ODE ode = make({x}, {zero_sum}).with_ic(x, pool.integer(4));
  const ODE s = ode.simplify_rhs(pool);
  EXPECT_EQ(s.rhs[0], pool.integer(0));
  EXPECT_EQ(s.derivatives, ode.derivatives);
  EXPECT_EQ(s.initial_conditions, ode.initial_conditions);
  // The source system still holds the sum, so simplification worked on a copy.
  EXPECT_EQ(ode.rhs[0], zero_sum);
}

TEST_F(OdeSystemFixture, AutonomySeesTimeThroughEveryKindOfNode) {
  const ExprId tx = pool.mul({t, x});
  struct Case {
    const char* what;
    ExprId rhs;
    bool autonomous;
  };
  // The check looks for t as a node anywhere in the right-hand side. Each kind of node needs its
  // own row, since a walk that skips, say, the conditions of a Piecewise would wrongly report such
  // a system as autonomous.
  const Case cases[] = {
      {"-x", pool.mul({pool.integer(-1), x}), true},
      {"t itself", t, false},
      {"t * x", tx, false},
      {"t in an exponent", pool.pow(x, t), false},
      {"t in a function argument", pool.func("sin", {t}), false},
      {"t only in a Piecewise condition", pool.piecewise({{pool.lt(t, pool.integer(1)), x}}, v), false},
      {"t in a Piecewise branch", pool.piecewise({{pool.lt(x, pool.integer(1)), t}}, v), false},
      {"t in a BigO term", pool.add({x, pool.big_o(pool.pow(t, pool.integer(2)))}), false},
      {"t in a predicate", pool.gt(t, x), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make({x}, {c.rhs}).is_autonomous(pool), c.autonomous) << c.what;
  }
}

TEST_F(OdeSystemFixture, AutonomyVisitsSharedNodesOnce) {
  // e_{k+1} = e_k * e_k + 1: 40 levels, a tree of 2^40 leaves but a DAG of
  // a few nodes per level; a tree walk would not finish.
  ExprId e = x;
  for (int k = 0; k < 40; ++k) e = pool.add({pool.mul({e, e}), pool.integer(1)});
  EXPECT_TRUE(make({x}, {e}).is_autonomous(pool));
  // The true result above needs a complete walk, because no t is found to end it early; this one
  // shows that the walk still finds t beside the large shared part.
  EXPECT_FALSE(make({x}, {pool.add({e, t})}).is_autonomous(pool));
}

TEST_F(OdeSystemFixture, LoweringToFirstOrder) {
  const ExprId minus_4x = pool.mul({pool.integer(-4), x});
  // Order 0 leaves no derivative to solve for, so it is an error and not an empty system.
  Result<ODE, OdeSystemError> zero = lower_to_first_order(x, minus_4x, 0, t, pool);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().code(), "E-ODE-002");
  EXPECT_EQ(zero.error().remediation().value_or(""),
            "use lower_to_first_order() to reduce higher-order ODEs to first-order form");

  Result<ODE, OdeSystemError> second = lower_to_first_order(x, minus_4x, 2, t, pool);
  ASSERT_TRUE(second.ok());
  const ExprId x_1 = pool.symbol("x_1", Domain::Real);
  EXPECT_EQ(second->state_vars, (std::vector<ExprId>{x, x_1}));
  // x'' = −4x becomes x' = x_1 and x_1' = −4x: each state but the last has the next one as its
  // derivative, and the last takes the given right-hand side.
  EXPECT_EQ(second->rhs, (std::vector<ExprId>{x_1, minus_4x}));
  EXPECT_EQ(second->display(pool), "  dx/dt = x_1\n  dx_1/dt = " + name(minus_4x));

  // Order 1 keeps the unknown whatever it is; order 3 of a non-symbol names
  // the states x, x_1, x_2.
  const ExprId two_y = pool.mul({pool.integer(2), pool.symbol("y", Domain::Real)});
  Result<ODE, OdeSystemError> first = lower_to_first_order(two_y, x, 1, t, pool);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->state_vars, std::vector<ExprId>{two_y});
  Result<ODE, OdeSystemError> third = lower_to_first_order(two_y, x, 3, t, pool);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->state_vars, (std::vector<ExprId>{x, x_1, pool.symbol("x_2", Domain::Real)}));

  // A symbol of another domain names a different, Real first state.
  const ExprId z = pool.symbol("z", Domain::Complex);
  Result<ODE, OdeSystemError> complex = lower_to_first_order(z, x, 2, t, pool);
  ASSERT_TRUE(complex.ok());
  EXPECT_NE(complex->state_vars[0], z);
  EXPECT_EQ(complex->state_vars[0], pool.symbol("z", Domain::Real));
}

TEST_F(OdeSystemFixture, HybridTextForms) {
  const ExprId w = pool.symbol("w", Domain::Real);
  const ODE ode = make({x, v}, {v, w});
  const HybridODE bare = HybridODE::make(ode);
  EXPECT_EQ(bare.display(pool), "Continuous dynamics:\n  dx/dt = v\n  dv/dt = w");
  EXPECT_TRUE(bare.guards().empty());
  // The line break after the heading is kept even when no equations follow it.
  EXPECT_EQ(HybridODE::make(make({}, {})).display(pool), "Continuous dynamics:\n");

  // A reset is a pair of target and new value. The direction decides the arrow in the text: 1
  // gives an up arrow, −1 a down arrow, and an event left at its default gives the two-way arrow.
  Event bounce = Event::make("bounce", x, {{v, w}});
  bounce.direction = 1;
  Event stop = Event::make("stop", v, {});
  const ExprId minus_v = pool.mul({pool.integer(-1), v});
  Event both = Event::make("both", x, {{x, pool.integer(0)}, {v, minus_v}});
  both.direction = -1;
  // add_event returns an extended copy, so the calls can be chained while bare keeps no events.
  const HybridODE h = bare.add_event(bounce).add_event(stop).add_event(both);
  EXPECT_EQ(bare.events.size(), 0u);
  // Guards follow the order in which events were added, and a guard shared by two events is listed
  // twice; x appears for both "bounce" and "both".
  EXPECT_EQ(h.guards(), (std::vector<ExprId>{x, v, x}));
  EXPECT_EQ(h.display(pool),
            "Continuous dynamics:\n  dx/dt = v\n  dv/dt = w\nEvents:\n  event 'bounce' \u2191 [x]: v := w\n"
            "  event 'stop' \u2195 [v]: no reset\n  event 'both' \u2193 [x]: x := 0, v := " +
                name(minus_v));
}

}  // namespace
}  // namespace veltrane
