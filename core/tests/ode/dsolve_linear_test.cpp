#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "ode/dsolve/dsolve.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "dsolve_fixture.hpp"

namespace veltrane {
namespace {

namespace dl = dsolve_detail;

// Linear equations in x, y and y' = p, y'' = p2, y''' = p3, y'''' = p4.
struct DsolveLinear : DsolveFixture {
  ExprId p2 = pool.symbol("p2", Domain::Real);
  ExprId p3 = pool.symbol("p3", Domain::Real);
  ExprId p4 = pool.symbol("p4", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);

  DsolveProblem second(ExprId f) { return DsolveProblem{{p, p2}, x, y, f}; }
  DsolveProblem third(ExprId f) { return DsolveProblem{{p, p2, p3}, x, y, f}; }
  // y⁽ⁿ⁾ = 0 in the symbols p, p2, ..., pn.
  DsolveProblem nth_derivative_vanishes(int n) {
    std::vector<ExprId> derivs{p};
    for (int k = 2; k <= n; ++k) derivs.push_back(pool.symbol("p" + std::to_string(k), Domain::Real));
    return DsolveProblem{derivs, x, y, derivs.back()};
  }
  DsolveResult answered(const DsolveProblem& prob, const std::vector<SideCondition>& facts = {}) {
    auto r = solve(prob, facts);
    if (!r.ok()) {
      ADD_FAILURE() << display_plain(pool, prob.equation) << ": " << failure_text(r.error());
      return {};
    }
    EXPECT_EQ(r->solutions.size(), 1u);
    return std::move(r.value());
  }
  double at(ExprId e, double xv, const std::vector<ExprId>& constants = {}, double c = 0.0) {
    F64Bindings bind{{x, xv}};
    for (ExprId k : constants) bind[k] = c;
    return eval_f64(e, bind, pool).value_or(NAN);
  }
};

TEST_F(DsolveLinear, AnswersSatisfyTheirEquations) {
  struct Case {
    DsolveProblem problem;
    const char* method;
    std::size_t constants;
    bool positive_only = false;  // the answer holds log(x), so it states x > 0
  };
  const ExprId q_plus_y = add({p2, y});
  const Case cases[] = {
      {second(q_plus_y), "constant_coefficient", 2},
      {second(add({p2, mul({i(-2), p}), y})), "constant_coefficient", 2},
      {third(add({p3, minus(y)})), "constant_coefficient", 3},
      {nth_derivative_vanishes(9), "constant_coefficient", 9},
      {DsolveProblem{{p, p2, p3, p4}, x, y, add({p4, mul({i(5), p2}), mul({i(6), y})})}, "constant_coefficient", 4},
      {second(add({q_plus_y, minus(fn("sin", x))})), "constant_coefficient", 2},
      {second(add({p2, mul({i(-2), p}), y, minus(fn("exp", x))})), "constant_coefficient", 2},
      {second(add({p2, minus(y), minus(fn("exp", x))})), "constant_coefficient", 2},
      {second(add({p2, minus(x)})), "constant_coefficient", 2},
      {second(add({q_plus_y, minus(x)})), "constant_coefficient", 2},
      // e^x/x is no ansatz shape: variation of parameters.
      {second(add({p2, mul({i(-2), p}), y, minus(mul({fn("exp", x), pw(x, -1)}))})), "constant_coefficient", 2},
      {second(add({mul({pw(x, 2), p2}), mul({x, p}), minus(y)})), "euler_cauchy", 2},
      {second(add({mul({pw(x, 2), p2}), minus(mul({x, p})), y})), "euler_cauchy", 2, true},
      {second(add({mul({pw(x, 2), p2}), mul({x, p}), y})), "euler_cauchy", 2, true},
      {second(add({mul({pw(x, 2), p2}), mul({x, p}), minus(y), minus(x)})), "euler_cauchy", 2, true},
      {second(add({mul({x, p2}), minus(mul({add({x, i(1)}), p})), y})), "reduction_of_order", 2},
  };
  for (const Case& c : cases) {
    DsolveResult r = answered(c.problem);
    if (r.solutions.empty()) continue;
    const OdeSolution& sol = r.solutions[0];
    EXPECT_STREQ(sol.method, c.method) << display_plain(pool, c.problem.equation);
    EXPECT_EQ(sol.constants.size(), c.constants) << display_plain(pool, c.problem.equation);
    if (c.positive_only) {
      EXPECT_TRUE(r.side_conditions.size() == 1 && r.side_conditions[0] == SideCondition::positive(x));
      EXPECT_EQ(r.notes.size(), 1u);
    } else {
      EXPECT_TRUE(r.side_conditions.empty() && r.notes.empty());
    }
    expect_satisfies(c.problem, sol, {}, {0.35, 0.8, 1.45});
  }
}

TEST_F(DsolveLinear, ParticularPartsAndBases) {
  // y'' + y = sin x: with C1 = C2 = 0 the answer is −x·cos(x)/2.
  OdeSolution forced = answered(second(add({p2, y, minus(fn("sin", x))}))).solutions.at(0);
  for (double xv : {0.4, 1.3}) {
    EXPECT_NEAR(at(forced.expr, xv, forced.constants), -xv * std::cos(xv) / 2, 1e-12);
  }
  // x²y'' + xy' − y = x: the basis x, 1/x (the constants' coefficients) and a
  // particular part x·log(x)/2 up to a multiple of x.
  OdeSolution euler = answered(second(add({mul({pw(x, 2), p2}), mul({x, p}), minus(y), minus(x)}))).solutions.at(0);
  ASSERT_EQ(euler.constants.size(), 2u);
  auto coefficient_of = [&](ExprId k, double xv) {
    F64Bindings bind{{x, xv}, {euler.constants[0], 0.0}, {euler.constants[1], 0.0}};
    const double base = eval_f64(euler.expr, bind, pool).value();
    bind[k] = 1.0;
    return eval_f64(euler.expr, bind, pool).value() - base;
  };
  EXPECT_NEAR(coefficient_of(euler.constants[0], 0.7), 0.7, 1e-12);
  EXPECT_NEAR(coefficient_of(euler.constants[1], 0.7), 1 / 0.7, 1e-12);
  auto rest_over_x = [&](double xv) { return (at(euler.expr, xv, euler.constants) - xv * std::log(xv) / 2) / xv; };
  EXPECT_NEAR(rest_over_x(0.5), rest_over_x(2.5), 1e-12);
  // y''' − y = 0: the frequency √3/2 cannot be made exact and stays a Float.
  OdeSolution cubic = answered(third(add({p3, minus(y)}))).solutions.at(0);
  bool float_frequency = false;
  std::vector<ExprId> stack{cubic.expr};
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    if (pool.kind(e) == NodeKind::Float)
      float_frequency |= std::abs(*const_to_f64(e, pool) - std::sqrt(3.0) / 2) < 1e-15;
    for (ExprId k : operands(pool, e)) stack.push_back(k);
  }
  EXPECT_TRUE(float_frequency) << display_plain(pool, cubic.expr);
  // xy'' − (x + 1)y' + y = 0: e^x is found first, the second solution is x + 1.
  OdeSolution reduced = answered(second(add({mul({x, p2}), minus(mul({add({x, i(1)}), p})), y}))).solutions.at(0);
  EXPECT_EQ(display_plain(pool, reduced.constants[0]), "C1");
  for (double xv : {0.3, 1.7}) {
    F64Bindings first_only{{x, xv}, {reduced.constants[0], 1.0}, {reduced.constants[1], 0.0}};
    EXPECT_NEAR(eval_f64(reduced.expr, first_only, pool).value(), std::exp(xv), 1e-12);
    F64Bindings second_only{{x, xv}, {reduced.constants[0], 0.0}, {reduced.constants[1], 1.0}};
    const double ratio = eval_f64(reduced.expr, second_only, pool).value() / (xv + 1);
    EXPECT_NEAR(std::abs(ratio), 1.0, 1e-12);
  }
}

TEST_F(DsolveLinear, SymbolicCoefficientsRecordWhatTheyAssume) {
  // a·y'' + b·y' = 0: basis 1, e^(−b·x/a), assuming a ≠ 0 and b ≠ 0 (at
  // b = 0 both members are 1).
  DsolveResult damped = answered(second(add({mul({a, p2}), mul({b, p})})));
  ASSERT_EQ(damped.solutions.size(), 1u);
  EXPECT_STREQ(damped.solutions[0].method, "constant_coefficient_symbolic");
  ASSERT_EQ(damped.side_conditions.size(), 2u);
  EXPECT_EQ(damped.side_conditions[0].kind, SideCondition::NonZero);
  EXPECT_EQ(damped.side_conditions[0].expr, a);
  EXPECT_EQ(damped.side_conditions[1].expr, b);
  EXPECT_TRUE(damped.notes.empty());
  // a·y'' = 0: basis 1, x.
  DsolveResult flat = answered(second(mul({a, p2})));
  ASSERT_EQ(flat.solutions.size(), 1u);
  EXPECT_EQ(flat.side_conditions.size(), 1u);
  expect_satisfies(second(mul({a, p2})), flat.solutions[0], F64Bindings{{a, 1.7}});
  expect_satisfies(second(add({mul({a, p2}), mul({b, p})})), damped.solutions[0], F64Bindings{{a, 1.7}, {b, -0.6}});

  // y'' + 2zw·y' + w²·y = 0: the discriminant'p3 sign is unknown.
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId w = pool.symbol("w", Domain::Real);
  const DsolveProblem oscillator = second(add({p2, mul({i(2), z, w, p}), mul({pw(w, 2), y})}));
  DsolveResult open = answered(oscillator);
  ASSERT_EQ(open.solutions.size(), 1u);
  EXPECT_STREQ(open.solutions[0].method, "constant_coefficient_symbolic");
  ASSERT_EQ(open.side_conditions.size(), 1u);
  ASSERT_EQ(open.notes.size(), 1u);
  const std::string d = display_plain(pool, open.side_conditions[0].expr);
  EXPECT_EQ(open.notes[0].rfind("the two exponentials coincide where the characteristic discriminant " + d +
                                    " vanishes; there the general solution is C1\u00B7e^(",
                                0),
            0u)
      << open.notes[0];
  EXPECT_NE(open.notes[0].find(") + C2\u00B7x\u00B7e^("), std::string::npos) << open.notes[0];
  EXPECT_NE(open.notes[0].find("\u00B7x), which this two-parameter family does not span"), std::string::npos);
  // The discriminant 4z²w² − 4w² times a positive number at a point is
  // checked by value, not by its text.
  F64Bindings point{{z, 0.5}, {w, 2.0}};
  EXPECT_NEAR(eval_f64(open.side_conditions[0].expr, point, pool).value(), 4 * 0.25 * 4 - 4 * 4, 1e-12);
  // With w² − z²w² > 0 the discriminant is known negative.
  const std::vector<SideCondition> facts{SideCondition::positive(add({pw(w, 2), minus(mul({pw(z, 2), pw(w, 2)}))}))};
  DsolveResult settled = answered(oscillator, facts);
  ASSERT_EQ(settled.solutions.size(), 1u);
  EXPECT_STREQ(settled.solutions[0].method, "constant_coefficient_symbolic_oscillatory");
  EXPECT_TRUE(settled.side_conditions.empty());
  EXPECT_TRUE(settled.notes.empty());
}

TEST_F(DsolveLinear, Refusals) {
  struct Case {
    DsolveProblem problem;
    const char* text;
  };
  const std::string u = "dsolve: unsupported ODE: ";
  const Case cases[] = {
      {second(add({mul({y, p2}), y})), "equation is not linear in y and its derivatives"},
      {second(add({fn("sin", p2), minus(x)})), "equation is not linear in y and its derivatives"},
      {second(add({p2, mul({x, y})})),
       "second-order equation is neither constant-coefficient nor Euler\u2013Cauchy, and no first solution was found "
       "for reduction of order"},
      {third(add({p3, mul({x, y})})), "higher-order non-constant-coefficient equations are not supported"},
      {third(add({p3, mul({i(-2), y})})), "characteristic polynomial has an irreducible factor of degree \u2265 3"},
      {third(add({mul({a, p3}), y})),
       "characteristic polynomial has symbolic coefficients and degree 3 after factoring out \u03BB^0; no closed-form "
       "roots exist beyond degree 2 for arbitrary symbolic coefficients, and this solver will not return an "
       "unverifiable root form"},
      {second(add({mul({a, y}), minus(x)})),
       "every derivative coefficient vanishes; this is an algebraic equation, not an ODE"},
      // A Float leading coefficient below 1e-12 leaves a one-member basis, so
      // tan(x) gets no variation of parameters.
      {second(add({mul({pool.float_(53, 1e-13), p2}), p, y, minus(fn("tan", x))})),
       "could not find a particular solution (RHS not handled / integral did not close)"},
      // The same coefficient exact: the root −1 of the trimmed polynomial is
      // no root of 10⁻¹³·λ² + λ + 1.
      {second(add({mul({q(1, 1000000), q(1, 10000000), p2}), p, y, minus(fn("tan", x))})),
       "the characteristic root -1 found in double precision is not an exact root of the characteristic polynomial, "
       "whose coefficients are exact"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.problem), u + c.text) << display_plain(pool, c.problem.equation);
  // y⁽⁹⁾ = eˣ/x: the ansatz declines and nine solutions are too many for the
  // Wronskians expanded by minors.
  DsolveProblem ninth = nth_derivative_vanishes(9);
  ninth.equation = add({ninth.equation, minus(mul({fn("exp", x), pw(x, -1)}))});
  EXPECT_EQ(refusal(ninth), u + "variation of parameters is limited to 8 homogeneous solutions (its Wronskians are "
                                "expanded by minors); this equation has 9");
}

TEST_F(DsolveLinear, CharacteristicRootsComeInSearchOrder) {
  dl::DsolveContext ctx;
  auto reals = [](const std::vector<dl::CharRoot>& roots) {
    std::vector<double> out;
    for (const dl::CharRoot& r : roots) out.push_back(r.pair ? NAN : r.re);
    return out;
  };
  // λ² − λ − 6 by the quadratic formula: 3, then −2.
  EXPECT_EQ(reals(dl::characteristic_roots({-6, -1, 1}, ctx).value()), (std::vector<double>{3, -2}));
  // (λ + 2)(λ − 3)(λ − 5): −2 is reached first (as −12/6), then the quotient'p3 5 and 3.
  EXPECT_EQ(reals(dl::characteristic_roots({30, -1, -6, 1}, ctx).value()), (std::vector<double>{-2, 5, 3}));
  // (λ² + 2)(λ² + 3): no rational root; the factor λ² + 2 is found first.
  auto pairs = dl::characteristic_roots({6, 0, 5, 0, 1}, ctx).value();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_NEAR(pairs[0].im, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(pairs[1].im, std::sqrt(3.0), 1e-12);
  // λ²(λ − 1)²: multiplicities.
  auto repeated = dl::characteristic_roots({0, 0, 1, -2, 1}, ctx).value();
  ASSERT_EQ(repeated.size(), 2u);
  EXPECT_EQ(repeated[0].multiplicity + repeated[1].multiplicity, 4u);
  EXPECT_FALSE(dl::characteristic_roots({-2, 0, 0, 1}, ctx));
  // λ¹²: every term is below 1e-7 at −1/6, which is still no root.
  std::vector<double> flat(13, 0.0);
  flat.back() = 1;
  auto zero = dl::characteristic_roots(flat, ctx).value();
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0].re, 0.0);
  EXPECT_EQ(zero[0].multiplicity, 12u);
  auto [quotient, remainder] = dl::divide_by_quadratic({6, 0, 5, 0, 1}, 0, 2);
  EXPECT_EQ(quotient, (std::vector<double>{3, 0, 1}));
  EXPECT_EQ(remainder, (std::vector<double>{0, 0}));
}

TEST_F(DsolveLinear, NumericHelpers) {
  EXPECT_EQ(dl::float_to_exact(pool, -0.5), q(-1, 2));
  EXPECT_EQ(dl::float_to_exact(pool, 3.0), i(3));
  EXPECT_EQ(dl::float_to_exact(pool, 1.0 / 7), q(1, 7));
  EXPECT_EQ(pool.kind(dl::float_to_exact(pool, std::sqrt(3.0) / 2)), NodeKind::Float);
  EXPECT_EQ(pool.kind(dl::float_to_exact(pool, 1e300)), NodeKind::Integer);
  EXPECT_EQ(pool.kind(dl::float_to_exact(pool, INFINITY)), NodeKind::Float);

  auto swapped = dl::gauss_jordan_solve({{0, 1}, {1, 0}}, {2, 3});
  ASSERT_TRUE(swapped);
  EXPECT_EQ(*swapped, (std::vector<double>{3, 2}));
  EXPECT_FALSE(dl::gauss_jordan_solve({{0, 1}, {0, 2}}, {1, 1}));

  EXPECT_EQ(dl::polynomial_degree_in(add({pw(x, 2), i(1)}), x, pool), 2u);
  EXPECT_EQ(dl::polynomial_degree_in(mul({a, x, pw(x, 3)}), x, pool), 4u);
  EXPECT_EQ(dl::polynomial_degree_in(a, x, pool), 0u);
  EXPECT_FALSE(dl::polynomial_degree_in(pw(x, -1), x, pool));
  EXPECT_FALSE(dl::polynomial_degree_in(fn("sin", x), x, pool));

  EXPECT_EQ(dl::numeric_linear_coefficient(mul({i(3), x}), x, pool), 3.0);
  EXPECT_FALSE(dl::numeric_linear_coefficient(pw(x, 2), x, pool));
  EXPECT_FALSE(dl::numeric_linear_coefficient(mul({a, x}), x, pool));
}

TEST_F(DsolveLinear, UndeterminedCoefficients) {
  struct Case {
    std::vector<ExprId> coefficients;
    std::vector<ExprId> basis;
    ExprId r;
    double (*expected)(double);  // nullptr: the ansatz declines
  };
  const ExprId cos_x = fn("cos", x);
  const ExprId sin_x = fn("sin", x);
  const ExprId ex = fn("exp", x);
  const Case cases[] = {
      {{i(1), i(0), i(1)}, {cos_x, sin_x}, x, [](double t) { return t; }},
      {{i(-1), i(0), i(1)}, {ex, fn("exp", minus(x))}, ex, [](double t) { return t * std::exp(t) / 2; }},
      {{i(0), i(0), i(1)}, {i(1), x}, x, [](double t) { return t * t * t / 6; }},
      {{i(1), i(0), i(1)}, {cos_x, sin_x}, sin_x, [](double t) { return -t * std::cos(t) / 2; }},
      {{i(1), i(0), i(1)}, {cos_x, sin_x}, add({pw(x, 2), i(1)}), [](double t) { return t * t - 1; }},
      {{i(1), i(0), i(1)}, {cos_x, sin_x}, fn("tan", x), nullptr},
      {{i(1), i(0), i(1)}, {cos_x, sin_x}, add({ex, sin_x}), nullptr},
      {{i(1), i(0), i(1)}, {cos_x, sin_x}, fn("exp", pw(x, 2)), nullptr},
      // A degree far beyond what f64 collocation can snap back.
      {{i(1), i(0), i(1)}, {cos_x, sin_x}, pool.pow(x, pool.integer_i64(1000000000)), nullptr},
  };
  for (const Case& c : cases) {
    dl::DsolveContext ctx;
    auto got = dl::undetermined_coefficients(x, c.coefficients, c.r, c.basis, ctx, pool);
    ASSERT_TRUE(got.ok());
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.value()) << display_plain(pool, c.r);
      continue;
    }
    ASSERT_TRUE(got.value()) << display_plain(pool, c.r);
    for (double xv : {0.3, 1.2}) EXPECT_NEAR(at(*got.value(), xv), c.expected(xv), 1e-12) << display_plain(pool, c.r);
  }
}

TEST_F(DsolveLinear, VariationOfParametersAndReduction) {
  dl::DsolveContext ctx;
  // A dependent basis has a zero Wronskian.
  auto dependent = dl::variation_of_parameters({x, mul({i(2), x})}, i(1), x, ctx, pool);
  ASSERT_TRUE(dependent.ok());
  EXPECT_FALSE(dependent.value());
  // y'' + x·y = 0 has no first solution among the candidates.
  auto none = dl::find_first_solution(i(0), x, x, pool);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
  // For u = 1 the residual is q itself: zero at three of the five sample
  // points and infinite at the other two is accepted; with a factor the
  // sampler cannot evaluate, no candidate is.
  auto at_points = [&](std::vector<ExprId> factors) {
    for (int k : {37, 81, 129}) factors.push_back(add({x, minus(q(k, 100))}));
    return mul(factors);
  };
  const ExprId poles = mul({pw(add({x, minus(q(173, 100))}), -1), pw(add({x, minus(q(211, 100))}), -1)});
  auto sampled = dl::find_first_solution(i(0), at_points({poles}), x, pool);
  ASSERT_TRUE(sampled.ok() && sampled.value());
  EXPECT_EQ(*sampled.value(), i(1));
  auto unknown = dl::find_first_solution(i(0), at_points({fn("erf", x)}), x, pool);
  ASSERT_TRUE(unknown.ok());
  EXPECT_FALSE(unknown.value());
  // A 3×3 determinant by Laplace expansion: the Wronskian of 1, x, x² is 2.
  const std::vector<std::vector<ExprId>> rows{{i(1), x, pw(x, 2)}, {i(0), i(1), mul({i(2), x})}, {i(0), i(0), i(2)}};
  EXPECT_EQ(dl::expr_determinant(rows, pool), i(2));
}

TEST_F(DsolveLinear, ConstantsOfADeclinedAssemblyAreNotGivenBack) {
  dl::DsolveContext ctx;
  // y'' + y = 0 with a basis that does not solve it: the assembly declines.
  auto declined =
      dl::second_order_from_basis(second(add({p2, y})), {x, pw(x, 2)}, i(1), i(0), "euler_cauchy", ctx, pool);
  ASSERT_TRUE(declined.ok());
  EXPECT_FALSE(declined.value());
  auto answered_after = dl::second_order_from_basis(second(add({p2, y})), {fn("cos", x), fn("sin", x)}, i(1), i(0),
                                                    "reduction_of_order", ctx, pool);
  ASSERT_TRUE(answered_after.ok() && answered_after.value());
  const OdeSolution& sol = answered_after.value()->at(0);
  EXPECT_EQ(display_plain(pool, sol.constants[0]), "C3");
  EXPECT_EQ(display_plain(pool, sol.constants[1]), "C4");
}

}  // namespace
}  // namespace veltrane
