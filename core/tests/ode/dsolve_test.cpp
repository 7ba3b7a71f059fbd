#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "ode/dsolve/dsolve.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "dsolve_fixture.hpp"

namespace veltrane {
namespace {

namespace dd = dsolve_detail;

struct Dsolve : DsolveFixture {
  // The equation p = f(x, y).
  DsolveProblem first(ExprId f) { return DsolveProblem{{p}, x, y, add({p, minus(f)})}; }

  OdeSolution solved(const DsolveProblem& prob) {
    auto r = solve(prob);
    if (!r.ok()) {
      ADD_FAILURE() << failure_text(r.error());
      return {};
    }
    EXPECT_EQ(r->solutions.size(), 1u);
    return r->solutions.at(0);
  }
};

TEST_F(Dsolve, StructuralPredicates) {
  EXPECT_FALSE(dd::contains_symbol(pool, add({i(2), pw(i(3), q(1, 2))})));
  EXPECT_TRUE(dd::contains_symbol(pool, fn("sin", add({i(1), x}))));
  EXPECT_TRUE(dd::contains_symbol(pool, pool.imaginary_unit()));
  EXPECT_TRUE(dd::contains_sin_or_cos(pool, fn("exp", fn("cos", x))));
  EXPECT_FALSE(dd::contains_sin_or_cos(pool, fn("tan", x)));
  EXPECT_FALSE(dd::contains_sin_or_cos(pool, fn("sinh", x)));
  EXPECT_TRUE(dd::occurs_in(pool, add({x, y}), x));
  EXPECT_FALSE(dd::occurs_in(pool, x, x));
  EXPECT_TRUE(dd::occurs_in(pool, pw(x, i(2)), i(2)));
  EXPECT_EQ(dd::match_unary_call(pool, y, fn("exp", y)), "exp");
  EXPECT_FALSE(dd::match_unary_call(pool, y, fn("exp", mul({i(2), y}))));
  EXPECT_FALSE(dd::match_unary_call(pool, y, pool.func("exp", {y, i(1)})));
  EXPECT_FALSE(dd::match_unary_call(pool, y, y));
  EXPECT_EQ(dd::sum_expanded(pool, {}), i(0));
}

TEST_F(Dsolve, AnnotationsAndAssumedSigns) {
  dd::DsolveContext ctx;
  dd::add_note(ctx, "n");
  dd::add_note(ctx, "n");
  EXPECT_EQ(ctx.notes.size(), 1u);
  EXPECT_EQ(dd::sign_from_assumptions(ctx, a, pool), 3);
  std::vector<SideCondition> positive{SideCondition::positive(a)};
  ctx.assumptions = &positive;
  EXPECT_EQ(dd::sign_from_assumptions(ctx, mul({i(2), a}), pool), 0);
  EXPECT_EQ(dd::sign_from_assumptions(ctx, minus(a), pool), 1);
  std::vector<SideCondition> nonzero{SideCondition::non_zero(a)};
  ctx.assumptions = &nonzero;
  EXPECT_EQ(dd::sign_from_assumptions(ctx, mul({i(3), a}), pool), 2);
}

TEST_F(Dsolve, ConstantsSkipNamesInUseAndRollBack) {
  dd::DsolveContext ctx;
  ctx.used_names = {"C1"};
  ExprId drawn = dd::fresh_constant(ctx, pool);
  EXPECT_EQ(display_plain(pool, drawn), "C2");
  dd::rollback_constants(ctx, 1, 0);
  EXPECT_EQ(display_plain(pool, dd::fresh_constant(ctx, pool)), "C2");
  EXPECT_EQ(display_plain(pool, dd::fresh_constant(ctx, pool)), "C3");

  // Through the driver: an equation that mentions C1 is answered with C2.
  OdeSolution s = solved(first(mul({c1, y})));
  ASSERT_EQ(s.constants.size(), 1u);
  EXPECT_EQ(display_plain(pool, s.constants[0]), "C2");
}

TEST_F(Dsolve, IntegratingFactorsFoldLogarithms) {
  struct Case {
    ExprId integral;
    ExprId expected;
  };
  const Case cases[] = {
      {fn("log", x), x},
      {add({mul({i(3), fn("log", x)}), minus(fn("log", add({i(1), x})))}),
       mul({pw(x, i(3)), pw(add({i(1), x}), i(-1))})},
      {add({mul({i(2), fn("log", x)}), x}), mul({pw(x, i(2)), fn("exp", x)})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(
        dd::is_zero_expanded(dd::simplified_difference(dd::exp_folding_logs(c.integral, pool), c.expected, pool), pool))
        << display_plain(pool, dd::exp_folding_logs(c.integral, pool));
  }
  // A symbolic coefficient stays inside the exponential.
  ExprId kept = dd::exp_folding_logs(mul({x, fn("log", x)}), pool);
  EXPECT_EQ(pool.kind(kept), NodeKind::Func) << display_plain(pool, kept);
}

TEST_F(Dsolve, PowersOfProductsAndTheQuadratureLadder) {
  ExprId cube = dd::expand_powers_of_products(pw(mul({i(2), x, y}), i(3)), pool);
  EXPECT_EQ(cube, mul({pw(i(2), i(3)), pw(x, i(3)), pw(y, i(3))}));
  ExprId half = pw(mul({x, y}), q(1, 2));
  EXPECT_EQ(dd::expand_powers_of_products(half, pool), half);

  dd::DsolveContext ctx;
  auto none = dd::dsolve_needs_integral({}, x, ctx, pool);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text, "required integral did not close: no candidate form");
  auto closed = dd::dsolve_needs_integral({mul({i(2), x})}, x, ctx, pool);
  ASSERT_TRUE(closed.ok());
  EXPECT_TRUE(dd::is_zero_expanded(dd::simplified_difference(closed.value(), pw(x, i(2)), pool), pool));
}

TEST_F(Dsolve, RelationsSolvedForY) {
  struct Case {
    ExprId relation;
    ExprId expected;  // 0 when the inversion must give none
  };
  const ExprId rhs = add({x, c1});
  const Case cases[] = {
      {add({fn("atan", y), minus(rhs)}), fn("tan", rhs)},
      {add({mul({i(3), fn("asin", y)}), minus(x)}), fn("sin", mul({q(1, 3), x}))},
      {add({fn("log", y), minus(x), minus(c1)}), mul({c1, fn("exp", x)})},
      {add({y, mul({i(2), fn("log", y)}), minus(rhs)}),
       mul({i(2), fn("lambert_w", mul({q(1, 2), fn("exp", mul({q(1, 2), rhs}))}))})},
      {add({mul({x, y}), fn("exp", y), c1}), 0},
      {add({fn("log", y), fn("log", add({y, i(1)})), minus(rhs)}), 0},
  };
  for (const Case& c : cases) {
    std::optional<ExprId> got = dd::solve_relation_for_y(c.relation, x, y, c1, pool);
    if (c.expected == 0) {
      EXPECT_FALSE(got) << display_plain(pool, c.relation);
      continue;
    }
    ASSERT_TRUE(got) << display_plain(pool, c.relation);
    // Compared by value at a few points, not by text.
    for (double xv : {0.2, 0.6}) {
      F64Bindings b{{x, xv}, {c1, 0.4}};
      EXPECT_NEAR(eval_f64(*got, b, pool).value_or(NAN), eval_f64(c.expected, b, pool).value_or(NAN), 1e-12)
          << display_plain(pool, *got);
    }
  }
}

TEST_F(Dsolve, GateAcceptsSolutionsAndNamesWhatFailed) {
  const DsolveProblem growth = first(y);
  EXPECT_TRUE(verify_ode_solution(growth, mul({c1, fn("exp", x)}), {c1}, pool).ok());
  auto wrong = verify_ode_solution(growth, mul({c1, fn("exp", mul({i(2), x}))}), {c1}, pool);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text.rfind("residual did not reduce to zero (samples: 0 agreeing, 15 disagreeing", 0), 0u)
      << wrong.error().text;
  // A tiny-scaled equation: the absolute tolerance still refuses the wrong
  // candidate of y' = 1e-3 (the residual is 1e-3 everywhere).
  auto tiny = verify_ode_solution(first(q(1, 1000)), i(0), {}, pool);
  EXPECT_FALSE(tiny.ok());
  // An unknown function in the residual.
  auto unknown = verify_ode_solution(first(fn("erf", x)), x, {}, pool);
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().text.find("(residual contains a construct the sampler cannot evaluate)"),
            std::string::npos);
  // A free parameter goes through the complex sweep: y' = a·y.
  EXPECT_TRUE(verify_ode_solution(first(mul({a, y})), mul({c1, fn("exp", mul({a, x}))}), {c1}, pool).ok());
  auto param_wrong = verify_ode_solution(first(mul({a, y})), mul({c1, fn("exp", x)}), {c1}, pool);
  ASSERT_FALSE(param_wrong.ok());
  EXPECT_EQ(param_wrong.error().text.rfind("residual did not reduce to zero over the parameters a (", 0), 0u);
}

TEST_F(Dsolve, ImplicitGateFixedRefusals) {
  const DsolveProblem prob = first(mul({x, fn("exp", y)}));
  struct Case {
    DsolveProblem problem;
    ExprId relation;
    const char* text;
  };
  const Case cases[] = {
      {DsolveProblem{{p, a}, x, y, prob.equation}, add({y, c1}),
       "implicit solutions are only verified for first-order equations"},
      {prob, add({x, c1}), "implicit relation does not depend on y"},
      {prob, add({x, y}), "implicit relation carries no integration constant, so it is not a general solution"},
      {prob, add({y, mul({c1, x})}),
       "the slope field \u2212Gx/Gy still mentions an integration constant, so the relation cannot be checked off its "
       "own level sets"},
  };
  for (const Case& c : cases) {
    auto r = verify_implicit_solution(c.problem, c.relation, {c1}, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, c.text);
  }
  // The separable relation of y' = x·e^y holds along its slope field.
  ExprId relation = add({minus(fn("exp", minus(y))), mul({q(-1, 2), pw(x, i(2))}), minus(c1)});
  EXPECT_TRUE(verify_implicit_solution(prob, relation, {c1}, pool).ok());
}

TEST_F(Dsolve, EvaluatorsShareRepeatedSubexpressions) {
  // e_{k+1} = e_k·e_k + 1: 40 distinct nodes, 2^40 paths.
  ExprId e = x;
  for (int k = 0; k < 40; ++k) e = add({mul({e, e}), i(1)});
  RealBindings b{{x, 0.0}};
  ASSERT_TRUE(verify_eval_real(e, b, pool).has_value());
  ComplexPointBindings cb{{x, {0.0, 0.0}}};
  ASSERT_TRUE(verify_eval_complex(e, cb, pool).has_value());
  // Complex arithmetic: I² = −1, log of a negative number on the principal branch.
  auto v = verify_eval_complex(add({pw(pool.imaginary_unit(), i(2)), fn("log", i(-1))}), {}, pool);
  ASSERT_TRUE(v);
  EXPECT_NEAR(v->first, -1.0, 1e-15);
  EXPECT_NEAR(v->second, std::numbers::pi, 1e-15);
}

TEST_F(Dsolve, FirstOrderAnswers) {
  struct Case {
    ExprId equation;
    const char* method;
    SolutionForm form;
  };
  const Case cases[] = {
      {add({p, minus(y)}), "separable", SolutionForm::Explicit},
      {add({y, minus(mul({x, p})), minus(pw(p, i(2)))}), "clairaut", SolutionForm::Explicit},
      {add({p, minus(mul({x, pw(y, i(2))}))}), "bernoulli", SolutionForm::Explicit},
      {add({p, mul({i(2), y, pw(x, i(-1))}), minus(x)}), "linear", SolutionForm::Explicit},
      {add({p, minus(mul({x, fn("exp", y)}))}), "separable", SolutionForm::Implicit},
      {add({p, minus(mul({y, pw(x, i(-1))})), minus(mul({x, pw(y, i(2))}))}), "bernoulli", SolutionForm::Explicit},
      {add({p, minus(fn("sin", x))}), "linear", SolutionForm::Explicit},
      {add({p, minus(y), minus(pw(y, i(2)))}), "separable", SolutionForm::Explicit},
      {add({p, minus(x), minus(y)}), "linear", SolutionForm::Explicit},
      {add({p, minus(add({i(1), pw(y, i(2))}))}), "separable", SolutionForm::Explicit},
  };
  for (const Case& c : cases) {
    const DsolveProblem prob{{p}, x, y, c.equation};
    OdeSolution s = solved(prob);
    EXPECT_STREQ(s.method, c.method) << display_plain(pool, c.equation);
    EXPECT_EQ(s.form, c.form) << display_plain(pool, c.equation);
    ASSERT_EQ(s.constants.size(), 1u);
    EXPECT_EQ(s.constants[0], c1);
    if (s.form == SolutionForm::Explicit) expect_satisfies(prob, s);
  }
}

TEST_F(Dsolve, RiccatiExactAndHomogeneousClasses) {
  struct Case {
    ExprId equation;
    const char* method;
    SolutionForm form;
  };
  const Case cases[] = {
      {add({p, minus(add({pw(add({y, minus(x)}), i(2)), i(1)}))}), "riccati", SolutionForm::Explicit},
      {add({mul({add({x, mul({i(2), y})}), p}), mul({i(2), x}), y}), "exact", SolutionForm::Explicit},
      {add({mul({add({pw(x, i(2)), mul({x, y})}), p}), mul({i(3), x, y}), pw(y, i(2))}), "exact_integrating_factor_x",
       SolutionForm::Explicit},
      {add({p, minus(mul({y, pw(x, i(-1))})), minus(fn("exp", minus(mul({y, pw(x, i(-1))}))))}), "homogeneous",
       SolutionForm::Implicit},
  };
  for (const Case& c : cases) {
    const DsolveProblem prob{{p}, x, y, c.equation};
    OdeSolution s = solved(prob);
    EXPECT_STREQ(s.method, c.method) << display_plain(pool, c.equation);
    ASSERT_EQ(s.form, c.form) << display_plain(pool, c.equation);
    ASSERT_EQ(s.constants, std::vector<ExprId>{c1});
    if (s.form == SolutionForm::Explicit) expect_satisfies(prob, s);
  }
  // The closed forms, compared by value: x + 1/(C1 − x), and the + root
  // (−x + √(4·C1 − 3x²))/2 of x² + x·y + y² = C1.
  auto value = [&](ExprId e, double xv, double cv) { return eval_f64(e, F64Bindings{{x, xv}, {c1, cv}}, pool); };
  OdeSolution riccati = solved(first(add({pw(add({y, minus(x)}), i(2)), i(1)})));
  OdeSolution exact = solved(DsolveProblem{{p}, x, y, add({mul({add({x, mul({i(2), y})}), p}), mul({i(2), x}), y})});
  for (double xv : {0.2, 0.7}) {
    EXPECT_NEAR(value(riccati.expr, xv, 3.0).value_or(NAN), xv + 1 / (3.0 - xv), 1e-12);
    EXPECT_NEAR(value(exact.expr, xv, 3.0).value_or(NAN), (-xv + std::sqrt(12.0 - 3 * xv * xv)) / 2, 1e-12);
  }
  // The homogeneous relation e^(y/x) − log x − C1 holds along y = x·log(log x + C1).
  OdeSolution hom = solved(first(add({mul({y, pw(x, i(-1))}), fn("exp", minus(mul({y, pw(x, i(-1))})))})));
  for (double xv : {1.5, 2.5}) {
    const double yv = xv * std::log(std::log(xv) + 2.0);
    EXPECT_NEAR(eval_f64(hom.expr, F64Bindings{{x, xv}, {y, yv}, {c1, 2.0}}, pool).value_or(NAN), 0.0, 1e-12);
  }
}

TEST_F(Dsolve, FirstOrderClassesCalledDirectly) {
  dd::DsolveContext ctx;
  // y' = y² − 2y: the first Riccati candidate, y_p = 0, is taken.
  const ExprId logistic = add({pw(y, i(2)), mul({i(-2), y})});
  dd::ClassOutcome r = dd::dsolve_riccati(first(logistic), logistic, ctx, pool);
  ASSERT_EQ(r.kind, dd::ClassOutcome::Kind::Found);
  expect_satisfies(first(logistic), r.solution);
  // y' = a·(y − x)² + 1: with the parameter a the f64 screen concludes
  // nothing, and the symbolic test finds y_p = x.
  ctx = {};
  const ExprId scaled = dd::expanded_value(add({mul({a, pw(add({y, minus(x)}), i(2))}), i(1)}), pool);
  dd::ClassOutcome with_parameter = dd::dsolve_riccati(first(scaled), scaled, ctx, pool);
  ASSERT_EQ(with_parameter.kind, dd::ClassOutcome::Kind::Found);
  expect_satisfies(first(scaled), with_parameter.solution, F64Bindings{{a, 0.4}});
  // y' = 10⁹·(y − x² + 3x − 2)² + 2x − 3 expanded: terms of size 10¹⁰ cancel
  // at y_p = x² − 3x + 2, and their rounding must not screen it out.
  ctx = {};
  const ExprId gap = add({y, minus(pw(x, i(2))), mul({i(3), x}), i(-2)});
  const ExprId steep = dd::expanded_value(add({mul({i(1000000000), pw(gap, i(2))}), mul({i(2), x}), i(-3)}), pool);
  dd::ClassOutcome cancelling = dd::dsolve_riccati(first(steep), steep, ctx, pool);
  ASSERT_EQ(cancelling.kind, dd::ClassOutcome::Kind::Found);
  // y = x² − 3x + 2 + 1/(C1 − 10⁹·x), compared by value (the expanded
  // equation itself loses too many digits in f64 to serve as the check).
  for (double xv : {0.3, 0.9}) {
    const double expected = xv * xv - 3 * xv + 2 + 1 / (5e9 - 1e9 * xv);
    EXPECT_NEAR(eval_f64(cancelling.solution.expr, F64Bindings{{x, xv}, {c1, 5e9}}, pool).value_or(NAN), expected,
                1e-12);
  }
  // y' = (x² + y²)/(x·y): v = √(2·log x + 2·C1), y = x·v.
  ctx = {};
  const ExprId ratio = mul({add({pw(x, i(2)), pw(y, i(2))}), pw(mul({x, y}), i(-1))});
  dd::ClassOutcome h = dd::dsolve_homogeneous(first(ratio), ratio, ctx, pool);
  ASSERT_EQ(h.kind, dd::ClassOutcome::Kind::Found);
  ASSERT_EQ(h.solution.form, SolutionForm::Explicit);
  EXPECT_NEAR(eval_f64(h.solution.expr, F64Bindings{{x, 1.5}, {c1, 0.8}}, pool).value_or(NAN),
              1.5 * std::sqrt(2 * std::log(1.5) + 1.6), 1e-12);
  // Not homogeneous, or homogeneous without a separable reduction.
  for (ExprId f : {mul({y, pw(x, i(-1))}), add({mul({y, pw(x, i(-1))}), x})}) {
    ctx = {};
    EXPECT_EQ(dd::dsolve_homogeneous(first(f), f, ctx, pool).kind, dd::ClassOutcome::Kind::NotApplicable);
  }
  // y' = x·e^y: the factor e^(−y) makes the form exact; the relation is implicit.
  ctx = {};
  dd::ClassOutcome e = dd::dsolve_exact(first(mul({x, fn("exp", y)})), ctx, pool);
  ASSERT_EQ(e.kind, dd::ClassOutcome::Kind::Found);
  EXPECT_EQ(e.solution.form, SolutionForm::Implicit);
  EXPECT_STREQ(e.solution.method, "exact_integrating_factor_y");
  // No factor makes y' = x + y² exact: no candidate and no error text.
  ctx = {};
  EXPECT_EQ(dd::dsolve_exact(first(add({x, pw(y, i(2))})), ctx, pool).kind, dd::ClassOutcome::Kind::NotApplicable);
  // An exact form whose ∫ M dx does not close.
  ctx = {};
  dd::ClassOutcome stuck = dd::dsolve_exact(DsolveProblem{{p}, x, y, add({p, fn("sin", fn("sin", x))})}, ctx, pool);
  ASSERT_EQ(stuck.kind, dd::ClassOutcome::Kind::Failed);
  EXPECT_EQ(stuck.error.text.rfind("required quadrature did not close: exact needs \u222B M dx of `sin(sin(x))`: ", 0),
            0u)
      << stuck.error.text;
}

TEST_F(Dsolve, KnownClosedForms) {
  // y = x·y' + y'² gives C1·x + C1²; y' = −2y/x + x gives (x⁴/4 + C1)/x².
  OdeSolution clairaut = solved(DsolveProblem{{p}, x, y, add({y, minus(mul({x, p})), minus(pw(p, i(2)))})});
  EXPECT_TRUE(
      dd::is_zero_expanded(dd::simplified_difference(clairaut.expr, add({mul({c1, x}), pw(c1, i(2))}), pool), pool));
  OdeSolution linear = solved(first(add({mul({i(-2), y, pw(x, i(-1))}), x})));
  ExprId expected = mul({add({mul({q(1, 4), pw(x, i(4))}), c1}), pw(x, i(-2))});
  EXPECT_TRUE(dd::is_zero_expanded(dd::simplified_difference(linear.expr, expected, pool), pool))
      << display_plain(pool, linear.expr);
  OdeSolution growth = solved(first(y));
  EXPECT_TRUE(dd::is_zero_expanded(dd::simplified_difference(growth.expr, mul({c1, fn("exp", x)}), pool), pool));
}

TEST_F(Dsolve, Refusals) {
  struct Case {
    DsolveProblem problem;
    const char* text;
  };
  const Case cases[] = {
      {DsolveProblem{{}, x, y, add({p, minus(y)})}, "dsolve: unsupported ODE: order 0 ODE"},
      {DsolveProblem{{p}, x, y, add({pw(p, i(2)), minus(y)})},
       "dsolve: unsupported ODE: equation is not linear in y' (or independent of y')"},
      {DsolveProblem{{p}, x, y, add({y, minus(x)})},
       "dsolve: unsupported ODE: equation is not linear in y' (or independent of y')"},
      {DsolveProblem{{p}, x, x, add({p, minus(x)})},
       "dsolve: unsupported ODE: x, y and the derivative symbols must be distinct symbols (one per derivative order)"},
      {DsolveProblem{{p}, x, pw(y, i(2)), add({p, minus(y)})},
       "dsolve: unsupported ODE: x, y and the derivative symbols must be distinct symbols (one per derivative order)"},
      // Riccati without a polynomial particular solution.
      {first(add({pw(y, i(2)), x})),
       "dsolve: no particular solution available: no first-order class produced a verified solution (riccati: "
       "dsolve: no particular solution available: riccati `y' = (x + y^2)` has no polynomial particular solution of "
       "degree \u2264 2; the general solution is in terms of solutions of the associated second-order linear "
       "equation, which dsolve does not emit)"},
      // Nothing of any class: y' = y³ + x·y² is not Riccati (the power 3).
      {first(add({pw(y, i(3)), mul({x, pw(y, i(2))}), x})),
       "dsolve: unsupported ODE: no implemented first-order class matched"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.problem), c.text);
}

TEST_F(Dsolve, QuadratureFailuresAreRankedFirst) {
  // y' = y·sin(sin x): ∫ sin(sin x) dx does not close; separable and linear both fail on it.
  std::string text = refusal(first(mul({y, fn("sin", fn("sin", x))})));
  EXPECT_EQ(text.rfind("dsolve: required quadrature did not close: no first-order class produced a verified "
                       "solution (separable: dsolve: required quadrature did not close: separable needs \u222B g(x) "
                       "dx = \u222B `",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("; linear: dsolve: required quadrature did not close: linear needs \u222B p(x) dx"),
            std::string::npos)
      << text;
}

TEST_F(Dsolve, BudgetStopsEndTheCall) {
  // First order through the integrator, order two through collocation,
  // order three through the root search.
  const ExprId p2 = pool.symbol("p2", Domain::Real);
  const ExprId p3 = pool.symbol("p3", Domain::Real);
  const DsolveProblem problems[] = {
      first(add({mul({i(-2), y, pw(x, i(-1))}), x})),
      DsolveProblem{{p, p2}, x, y, add({p2, y, minus(fn("sin", x))})},
      DsolveProblem{{p, p2, p3}, x, y, add({p3, minus(y)})},
  };
  for (const DsolveProblem& prob : problems) {
    push_budget(BudgetLimits{std::nullopt, 1, std::nullopt, std::nullopt});
    auto stepped = solve(prob);
    pop_budget();
    ASSERT_FALSE(stepped.ok());
    EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(stepped.error()));

    request_cancel();
    auto cancelled = solve(prob);
    clear_cancel();
    ASSERT_FALSE(cancelled.ok());
    ASSERT_TRUE(std::holds_alternative<BudgetExceeded>(cancelled.error()));
    EXPECT_EQ(std::get<BudgetExceeded>(cancelled.error()).kind, BudgetExceeded::Kind::Cancelled);
  }
}

}  // namespace
}  // namespace veltrane
