// The algebraic route: its radical tests, the square-root decomposition, the
// closed forms for constant, linear and quadratic radicands and the route
// order. Every closed form is checked by a central difference of the
// answer in complex f64, independent of the symbolic derivative.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "eval/backends.hpp"
#include "integrate/algebraic/algebraic_routing.hpp"
#include "integrate/algebraic/quadratic_radicand.hpp"
#include "integrate/algebraic/radicand_dispatch.hpp"
#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "integrate/algebraic/sqrt_generator.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct AlgebraicSqrt : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId sq(ExprId a) { return f("sqrt", a); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  // a·x² + b·x + c with its zero terms and unit coefficients left out, as
  // the simplifier writes it.
  ExprId quad(int a, int b, int c) {
    std::vector<ExprId> terms{a == 1 ? pw(x, I(2)) : mul({I(a), pw(x, I(2))})};
    if (b != 0) terms.push_back(b == 1 ? x : mul({I(b), x}));
    if (c != 0) terms.push_back(I(c));
    return simplify(add(std::move(terms)), pool).value;
  }

  std::optional<std::complex<double>> at(ExprId e, std::complex<double> p) {
    ComplexBindings env;
    env[x] = Complex64{p.real(), p.imag()};
    env[y] = Complex64{0.7, 0.0};
    auto r = evaluate_complex(e, pool, env);
    if (!r.ok()) return std::nullopt;
    return std::complex<double>(r.value().re, r.value().im);
  }
  // F' by a central difference agrees with f at every point where both
  // evaluate; at least two points must.
  void expect_antiderivative(ExprId F, ExprId integrand, const std::string& what) {
    int agreed = 0;
    for (double p : {0.37, 0.61, 1.43, 2.17, -0.29, -0.83}) {
      const double h = 1e-5;
      auto hi = at(F, p + h);
      auto lo = at(F, p - h);
      auto fx = at(integrand, p);
      if (!hi || !lo || !fx) continue;
      const std::complex<double> d = (*hi - *lo) / (2 * h);
      EXPECT_LT(std::abs(d - *fx), 1e-5 * (1 + std::abs(*fx)))
          << what << " at " << p << ": F = " << display_plain(pool, F);
      ++agreed;
    }
    EXPECT_GE(agreed, 2) << what << ": F = " << display_plain(pool, F);
  }
  bool has_step(const DerivationLog& log, std::string_view tag) {
    for (const auto& s : log.steps)
      if (std::string_view(s.rule) == tag) return true;
    return false;
  }
};

TEST_F(AlgebraicSqrt, RadicalTests) {
  const ExprId cube = pw(x, Q(1, 3));
  struct Case {
    const char* what;
    ExprId e;
    bool radical;
    bool var_cube_root;
  };
  const std::vector<Case> cases = {
      {"x^(1/3)", cube, true, false},
      {"cbrt(x)", f("cbrt", x), false, true},
      {"cbrt(2)", f("cbrt", I(2)), false, false},
      {"2^(1/2)", pw(I(2), Q(1, 2)), true, false},
      {"sqrt(3)", sq(I(3)), true, false},
      {"sqrt of two arguments", pool.func("sqrt", {x, I(1)}), true, false},
      {"sin(x)^(1/2)", pw(f("sin", x), Q(1, 2)), true, false},
      {"exp(x^(1/2))", f("exp", pw(x, Q(1, 2))), true, false},
      {"x^(y^(1/2)): the exponent is not searched", pw(x, pw(y, Q(1, 2))), false, false},
      {"piecewise holding a radical is a leaf", pool.piecewise({{pool.lt(x, I(0)), cube}}, x), false, false},
      {"two-argument function around cbrt(x)", pool.func("atan2", {f("cbrt", x), I(1)}), false, false},
      {"cbrt(x) under exp and a power", pw(f("exp", f("cbrt", x)), I(2)), false, true},
      {"x^3", pw(x, I(3)), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contains_radical(c.e, pool), c.radical) << c.what;
    EXPECT_EQ(contains_var_radical(c.e, x, pool), c.var_cube_root) << c.what;
  }

  // collect_radicals: one-argument sqrt and Rational powers, in walk order,
  // duplicates kept, not descended into.
  const ExprId g = sq(add({x, I(1)}));
  std::vector<ExprId> out;
  collect_radicals(add({mul({x, g}), f("sin", g), pw(sq(g), I(2)), pool.func("sqrt", {x, y})}), pool, out);
  std::vector<ExprId> sorted = out;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::count(out.begin(), out.end(), g), 2);
  EXPECT_EQ(std::count(out.begin(), out.end(), sq(g)), 1);
  EXPECT_EQ(out.size(), 3u);
}

TEST_F(AlgebraicSqrt, Decomposition) {
  const ExprId P = add({x, I(1)});
  const ExprId g = sq(P);
  auto d = [&](ExprId e) { return decompose_sqrt_integrand(e, g, P, pool); };
  auto is = [&](std::optional<SqrtPair> r, ExprId a, ExprId b) { return r && r->a == a && r->b == b; };
  EXPECT_TRUE(is(d(g), I(0), I(1)));
  EXPECT_TRUE(is(d(x), x, I(0)));
  EXPECT_TRUE(is(d(pw(g, I(2))), pw(P, I(1)), I(0)));
  EXPECT_TRUE(is(d(pw(g, I(3))), I(0), pw(P, I(1))));
  EXPECT_TRUE(is(d(pw(g, I(5))), I(0), pw(P, I(2))));
  EXPECT_FALSE(d(sq(add({x, g}))));
  EXPECT_FALSE(d(f("sin", g)));
  EXPECT_FALSE(d(pw(add({I(1), g}), Q(1, 2))));
  EXPECT_FALSE(d(pw(add({I(1), g}), y)));
  // An exponent past 2^16 is refused rather than expanded.
  EXPECT_FALSE(d(pw(add({I(1), g}), pool.integer_i64(70000))));

  // The raw parts stand for the same value: A + B·g = e at sample points.
  for (ExprId e : {pw(add({I(1), g}), I(-1)), pw(add({x, mul({I(2), g})}), I(-3)), mul({pw(g, I(-1)), add({x, g})}),
                   pw(add({I(2), g}), I(4))}) {
    auto r = d(e);
    ASSERT_TRUE(r) << display_plain(pool, e);
    const ExprId back = add({r->a, mul({r->b, g})});
    for (double p : {0.3, 1.7, 4.1}) {
      EXPECT_NEAR(std::abs(*at(back, p) - *at(e, p)), 0.0, 1e-9 * (1 + std::abs(*at(e, p)))) << display_plain(pool, e);
    }
  }
  EXPECT_TRUE(is_zero_number(Q(0, 1), pool));
  EXPECT_FALSE(is_zero_number(add({x, mul({I(-1), x})}), pool));
  EXPECT_FALSE(free_of_subterm(x, x, pool));
  EXPECT_TRUE(free_of_subterm(pool.piecewise({{pool.lt(x, I(0)), x}}, I(0)), x, pool));
}

TEST_F(AlgebraicSqrt, NormalForm) {
  const ExprId R = add({pw(x, I(2)), I(-1)});
  // A constant radicand leaves the input alone.
  const ExprId e5 = add({x, sq(I(5))});
  EXPECT_EQ(sqrt_normal_form(e5, I(5), x, pool), e5);
  // Both spellings of the root become the same generator; so the difference
  // is exactly zero. sqrt(2x² − 2) has another radicand and stays.
  const ExprId diff = add({pw(R, Q(1, 2)), mul({I(-1), sq(R)})});
  EXPECT_EQ(simplify(sqrt_normal_form(diff, R, x, pool), pool).value, I(0));
  const ExprId other = sq(add({mul({I(2), pw(x, I(2))}), I(-2)}));
  EXPECT_EQ(sqrt_normal_form(other, R, x, pool), other);
  // x/g + g·(1 − x)/P... rewritten exactly keeps its value.
  const ExprId g = sq(R);
  for (ExprId e :
       {add({mul({x, pw(g, I(-1))}), mul({g, pw(add({x, I(1)}), I(-1))})}), pw(add({I(1), g}), I(40)), mul({y, g})}) {
    const ExprId n = sqrt_normal_form(e, R, x, pool);
    F64Bindings env{{x, 2.3}, {y, 0.7}};
    const auto a = eval_f64(e, env, pool);
    const auto b = eval_f64(n, env, pool);
    ASSERT_TRUE(a && b) << display_plain(pool, n);
    EXPECT_NEAR(*a, *b, 1e-9 * (1 + std::abs(*a))) << display_plain(pool, n);
  }
  // Exact fractions: (1 + g)·(1 − g) = 1 − P = 2 − x², with no g left.
  std::optional<QPoly> Pq = expr_to_qpoly(R, x, pool);
  auto t = sqrt_fraction_of(mul({add({I(1), g}), add({I(1), mul({I(-1), g})})}), g, *Pq, x, pool);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->num1.empty());
  EXPECT_EQ(t->num0, (QPoly{BigRat(2), BigRat(0), BigRat(-1)}));
  EXPECT_FALSE(sqrt_fraction_pow(sqrt_fraction_one(), 33, *Pq));
  EXPECT_FALSE(sqrt_fraction_of(mul({y, g}), g, *Pq, x, pool));
}

// The whole integrand as one fraction in lowest terms, the denominator as
// squarefree factor powers: x·(1 + x²)⁻²·(1 + 2x² + x⁴)·√P/(1 + x²)⁵ expanded
// is x·√P·(1 + x²)⁻⁵; an unexpanded radicand is read as its polynomial.
TEST_F(AlgebraicSqrt, FactoredForm) {
  const ExprId one_x2 = add({I(1), pw(x, I(2))});
  const ExprId P = add({I(2), pw(add({I(1), mul({I(-1), pw(x, I(2))})}), I(5))});
  std::vector<ExprId> q5;
  for (int k = 0; k <= 5; ++k) {
    static constexpr int kBinom[] = {1, 5, 10, 10, 5, 1};
    q5.push_back(mul({I(kBinom[k]), pw(x, I(2 * k))}));
  }
  const ExprId e =
      mul({x, pw(one_x2, I(-2)), add({I(1), mul({I(2), pw(x, I(2))}), pw(x, I(4))}), sq(P), pw(add(q5), I(-1))});
  const std::optional<ExprId> t = sqrt_factored_form(e, P, x, pool);
  ASSERT_TRUE(t);
  const auto Pq = expr_to_ratfn(P, x, pool);
  ASSERT_TRUE(Pq);
  const ExprId expected = mul({x, sq(qpoly_to_expr(Pq->first, x, pool)), pw(one_x2, I(-5))});
  EXPECT_EQ(*t, expected) << display_plain(pool, *t);
  // A sum keeps both parts over the shared factored denominator; the value
  // is unchanged.
  const ExprId g = sq(P);
  const ExprId e2 = add({pw(add({x, I(-1)}), I(-2)), mul({g, pw(add({pw(x, I(2)), I(-1)}), I(-1))})});
  const std::optional<ExprId> t2 = sqrt_factored_form(e2, P, x, pool);
  ASSERT_TRUE(t2);
  for (double v : {0.3, 0.55, -0.4}) {
    const F64Bindings env{{x, v}};
    const auto a = eval_f64(e2, env, pool);
    const auto b = eval_f64(*t2, env, pool);
    ASSERT_TRUE(a && b) << display_plain(pool, *t2);
    EXPECT_NEAR(*a, *b, 1e-10 * (1 + std::abs(*a))) << display_plain(pool, *t2);
  }
  // Nothing for a symbolic constant, another function or a constant radicand.
  EXPECT_FALSE(sqrt_factored_form(mul({y, g}), P, x, pool));
  EXPECT_FALSE(sqrt_factored_form(mul({f("sin", x), g}), P, x, pool));
  EXPECT_FALSE(sqrt_factored_form(sq(I(3)), I(3), x, pool));
}

// Each closed form: the route's answer, its tag, and an independent
// numeric derivative.
// The single-square-root route itself: linear radicands reach its closed
// forms through the algebraic route only when the rational parametrisation
// declines, quadratic ones before the Euler substitution.
TEST_F(AlgebraicSqrt, ClosedFormsDifferentiateBack) {
  struct Case {
    const char* what;
    ExprId integrand;
    const char* tag;
  };
  const ExprId lin = add({x, I(1)});
  const ExprId q1 = quad(1, 0, 1);
  const ExprId q2 = quad(1, 2, 2);
  const std::vector<Case> cases = {
      {"sqrt(3)·x^2", mul({sq(I(3)), pw(x, I(2))}), "alg_sqrt_const"},
      {"sqrt(y)·exp(x)", mul({sq(y), f("exp", x)}), "alg_sqrt_const"},
      {"x·sqrt(x+1)", mul({x, sq(lin)}), "alg_poly_linear"},
      {"x·sqrt(2x)", mul({x, sq(mul({I(2), x}))}), "alg_poly_linear"},
      {"x^20·sqrt(10x+3)", mul({pw(x, I(20)), sq(add({mul({I(10), x}), I(3)}))}), "alg_poly_linear"},
      {"x^(1/2)", pw(x, Q(1, 2)), "alg_poly_linear"},
      {"sqrt(x+1)/(x+1)", mul({pw(lin, I(-1)), sq(lin)}), "alg_p_power_linear"},
      {"5·sqrt(x+1)/(x+1)^2", mul({I(5), pw(lin, I(-2)), sq(lin)}), "alg_rational_linear"},
      {"1/x + sqrt(x)", add({pw(x, I(-1)), sq(x)}), "alg_poly_linear"},
      {"7·sqrt(x^2+1)", mul({I(7), sq(q1)}), "alg_const_sqrt_quad"},
      {"sqrt(2x^2+3x+5)", sq(quad(2, 3, 5)), "alg_const_sqrt_quad"},
      {"sqrt(2x^2+3)", sq(quad(2, 0, 3)), "alg_const_sqrt_quad"},
      {"(2x+1)·sqrt(x^2+2x+2)", mul({add({mul({I(2), x}), I(1)}), sq(q2)}), "alg_linear_sqrt_quad"},
      {"1/sqrt(x^2+1)", mul({I(1), pw(sq(q1), I(-1))}), "alg_j0_quad"},
      {"3/sqrt(x^2+2x+2)", mul({I(3), pw(sq(q2), I(-1))}), "alg_j0_quad"},
      {"sqrt((x+1)^2 + 1) read through its coefficients", sq(add({pw(lin, I(2)), I(1)})), "alg_const_sqrt_quad"},
      {"sqrt(1 - x^2): complex logarithm", sq(quad(-1, 0, 1)), "alg_const_sqrt_quad"},
  };
  for (const Case& c : cases) {
    auto r = integrate_sqrt_generator(c.integrand, x, pool);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().display();
    EXPECT_TRUE(has_step(r.value(), c.tag)) << c.what;
    EXPECT_EQ(std::string_view(r.value().steps.back().rule), "algebraic_risch") << c.what;
    expect_antiderivative(r.value().value, c.integrand, c.what);
  }
}

// The closed forms before simplification, as their formulas build them.
TEST_F(AlgebraicSqrt, RawClosedForms) {
  DerivationLog log{0, {}};
  const ExprId P = add({x, I(1)});
  auto F = integrate_sqrt_linear(x, P, sq(P), x, pool, log);
  ASSERT_TRUE(F.ok());
  const ExprId expected = mul({add({mul({Q(-2, 3), P}), mul({Q(2, 5), pw(P, I(2))})}), sq(P)});
  EXPECT_EQ(F.value(), expected);
  EXPECT_EQ(std::string_view(log.steps.back().rule), "alg_poly_linear");
  // b = 0: the k = 0 term vanishes and is left out.
  const ExprId P2 = mul({I(2), x});
  auto F2 = integrate_sqrt_linear(x, P2, sq(P2), x, pool, log);
  ASSERT_TRUE(F2.ok());
  EXPECT_EQ(F2.value(), mul({mul({Q(1, 10), pw(P2, I(2))}), sq(P2)}));
  // P = 2x² + 3: the coefficients (2, 0, 3).
  auto abc = quadratic_integer_coefficients(quad(2, 0, 3), x, pool);
  ASSERT_TRUE(abc);
  EXPECT_EQ(*abc, std::make_tuple(I(2), I(0), I(3)));
  // The exponent-1 formula is reached through a raw Pow(P, 1) only (the
  // simplifier folds it before the route sees it).
  const ExprId q = quad(1, 2, 2);
  DerivationLog qlog{0, {}};
  auto P32 = integrate_sqrt_quadratic(pw(q, I(1)), q, sq(q), x, pool, qlog);
  ASSERT_TRUE(P32.ok());
  EXPECT_EQ(std::string_view(qlog.steps.back().rule), "alg_p_3_2_quad");
  EXPECT_EQ(qlog.steps.back().before, q);
  expect_antiderivative(P32.value(), mul({q, sq(q)}), "P^(3/2)");
  auto C32 = integrate_sqrt_quadratic(mul({I(4), pw(q, I(1))}), q, sq(q), x, pool, qlog);
  ASSERT_TRUE(C32.ok());
  expect_antiderivative(C32.value(), mul({I(4), q, sq(q)}), "4 P^(3/2)");
  EXPECT_EQ(power_node(P, 0, pool), I(1));
  EXPECT_EQ(power_node(P, 1, pool), P);
  EXPECT_EQ(structural_degree(mul({pw(x, I(3)), add({x, I(2)})}), x, pool), 4u);
  EXPECT_FALSE(structural_degree(pw(P, I(2)), x, pool));
  EXPECT_FALSE(structural_degree(pw(x, I(-1)), x, pool));
}

// The square-root route's own texts (the genus-zero routes answer several
// of these integrands through the algebraic route).
TEST_F(AlgebraicSqrt, DeclineTexts) {
  const std::string generator =
      "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not "
      "supported in v1.1";
  const std::string decompose =
      "could not decompose integrand into A(x) + B(x)\u00B7sqrt(P(x)); expression structure is not supported";
  EXPECT_EQ(generator.size(), 119u);
  EXPECT_EQ(decompose.size(), 97u);
  const ExprId lin = add({x, I(1)});
  struct Case {
    const char* what;
    ExprId integrand;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no radical", pw(lin, I(-1)), generator},
      {"two radicals", add({sq(x), sq(lin)}), generator},
      {"x^(3/2)", pw(x, Q(3, 2)), generator},
      {"x^(-1/2)", pw(x, Q(-1, 2)), generator},
      {"sin(sqrt(x))", f("sin", sq(x)), decompose},
      {"(1 + sqrt(x))^70000", pw(add({I(1), sq(x)}), pool.integer_i64(70000)), decompose},
      {"sqrt(x/2 + 1)", sq(add({mul({Q(1, 2), x}), I(1)})), "linear radicand extraction failed"},
      {"sqrt(x^2/2 + 1)", sq(add({mul({Q(1, 2), pw(x, I(2))}), I(1)})), "quadratic radicand extraction failed"},
      {"exp(x)·sqrt(x)", mul({f("exp", x), sq(x)}),
       "\u222B B(x)\u00B7sqrt(P(x)) with P linear: B = exp(x) not handled"},
      {"x^2·sqrt(x^2+1)", mul({pw(x, I(2)), sq(quad(1, 0, 1))}),
       "\u222B B(x)\u00B7sqrt(quadratic): B = x^2 not handled"},
      {"(x^2+1)^2·sqrt(x^2+1)", mul({pw(quad(1, 0, 1), I(2)), sq(quad(1, 0, 1))}),
       "\u222B B(x)\u00B7sqrt(quadratic): B = " + display_plain(pool, pw(quad(1, 0, 1), I(2))) + " not handled"},
      // The outer root is the one generator; its radicand has no degree, and
      // the square-root Risch equation reads it as no polynomial.
      {"sqrt(sqrt(x)+1)", sq(add({sq(x), I(1)})), "radicand P is not a polynomial in the variable"},
  };
  for (const Case& c : cases) {
    auto r = integrate_sqrt_generator(c.integrand, x, pool);
    ASSERT_FALSE(r.ok()) << c.what << " gave " << display_plain(pool, r.value().value);
    EXPECT_EQ(r.error().kind, IntegrateError::Kind::NotImplemented) << c.what;
    EXPECT_EQ(r.error().text, c.text) << c.what;
  }
  EXPECT_EQ(std::string("linear radicand extraction failed").size(), 33u);
  EXPECT_EQ(std::string("quadratic radicand extraction failed").size(), 36u);
}

TEST_F(AlgebraicSqrt, SimpleRadicalFindingIsADecline) {
  RouteResult r = simple_radical_as_decline(IntegrateError::non_elementary("reason R"));
  auto* e = std::get_if<IntegrateError>(&r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, IntegrateError::Kind::NotImplemented);
  EXPECT_EQ(
      e->text,
      "simple-radical route: reason R \u2014 reported without a logarithmic-part analysis, so it is a decline, not "
      "a proof of non-elementarity");
  RouteResult other = simple_radical_as_decline(IntegrateError::division_by_zero());
  EXPECT_EQ(std::get<IntegrateError>(other).kind, IntegrateError::Kind::DivisionByZero);
  EXPECT_TRUE(std::holds_alternative<RouteDeclined>(simple_radical_as_decline(RouteDeclined{})));
}

// The second route: A(x)·P(x)^(m/n) with n ≥ 3 whose antiderivative is a
// sum of B(x)·P(x)^(k/n), B rational, each answer checked by its derivative.
TEST_F(AlgebraicSqrt, SimpleRadicalRouteAnswersSecond) {
  const ExprId x3p1 = add({pw(x, I(3)), I(1)});
  const ExprId x4px3 = add({pw(x, I(4)), pw(x, I(3))});
  struct Case {
    ExprId integrand;
    const char* rule;
  };
  const std::vector<Case> cases = {
      {mul({add({mul({I(2), pw(x, I(3))}), I(1)}), pw(x3p1, Q(-2, 3))}), "simple_radical_risch"},
      {mul({pw(x, I(2)), pw(x3p1, Q(1, 3))}), "simple_radical_risch"},
      // c₀ + c₂α² with no α term.
      {add({x, mul({pw(x, I(2)), pw(x3p1, Q(2, 3))})}), "simple_radical_risch"},
      {mul({x, pw(add({pw(x, I(2)), I(1)}), Q(-1, 4))}), "simple_radical_risch"},
      // x⁴ + x³ = x³·(x + 1) is not squarefree.
      {mul({add({mul({I(7), pw(x, I(3))}), mul({I(4), pw(x, I(2))})}), pw(x4px3, Q(-2, 3))}),
       "simple_radical_risch_general"},
  };
  for (const Case& c : cases) {
    const std::string what = display_plain(pool, c.integrand);
    auto r = integrate_algebraic(c.integrand, x, pool);
    ASSERT_TRUE(r.ok()) << what << ": " << r.error().display();
    EXPECT_EQ(std::string_view(r.value().steps.back().rule), c.rule) << what;
    EXPECT_NE(antiderivative_verification(r.value().value, c.integrand, x, pool), VerificationStatus::NotVerified)
        << what;
    expect_antiderivative(r.value().value, c.integrand, what);
  }
  auto first = integrate(cases[0].integrand, x, pool);
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(first.value().value, mul({x, pw(x3p1, Q(1, 3))})) << display_plain(pool, first.value().value);

  // No rational solution: a decline with the route's reason, never a proof.
  const ExprId cube = pw(x3p1, Q(1, 3));
  auto none = integrate_algebraic(cube, x, pool);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, IntegrateError::Kind::NotImplemented);
  EXPECT_EQ(none.error().text, "simple-radical route: \u222B " + display_plain(pool, cube) +
                                   " dx: the Risch differential equation over \u211A(x) for a simple-radical "
                                   "component has no rational solution \u2014 reported without a logarithmic-part "
                                   "analysis, so it is a decline, not a proof of non-elementarity");

  // A square root declines here and the power pullback answers as before.
  const ExprId pulled = mul({pw(x, I(2)), pw(sq(add({pw(x, I(6)), I(1)})), I(-1))});
  auto later = integrate_algebraic(pulled, x, pool);
  ASSERT_TRUE(later.ok()) << later.error().display();
  EXPECT_EQ(std::string_view(later.value().steps.back().rule), "alg_power_pullback");
  expect_antiderivative(later.value().value, pulled, "x^2/sqrt(x^6+1)");
}

// Through the driver: the algebraic route decides the tag of a square root
// it integrates, and integrands it declines still reach the later tiers.
TEST_F(AlgebraicSqrt, DriverRunsTheAlgebraicRouteFirst) {
  auto j0 = integrate(mul({I(1), pw(sq(quad(1, 0, 1)), I(-1))}), x, pool);
  ASSERT_TRUE(j0.ok());
  ASSERT_GE(j0.value().steps.size(), 2u);
  EXPECT_TRUE(has_step(j0.value(), "alg_j0_quad"));
  EXPECT_EQ(std::string_view(j0.value().steps.back().rule), "algebraic_risch");
  auto base = integrate(sq(quad(2, 3, 5)), x, pool);
  ASSERT_TRUE(base.ok());
  EXPECT_TRUE(has_step(base.value(), "alg_const_sqrt_quad"));

  // sin(√x) and x²·√(x³ + 1) are declined here and answered by the rule tier.
  for (ExprId e : {f("sin", sq(x)), mul({pw(x, I(2)), sq(add({pw(x, I(3)), I(1)}))})}) {
    auto r = integrate(e, x, pool);
    ASSERT_TRUE(r.ok()) << display_plain(pool, e) << ": " << r.error().display();
    expect_antiderivative(r.value().value, e, display_plain(pool, e));
  }
  // A cube root is not a square root: declined, never a non-elementarity
  // finding.
  const ExprId cube = mul({x, pw(add({pw(x, I(3)), I(1)}), Q(1, 3))});
  auto r = integrate(cube, x, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IntegrateError::Kind::NotImplemented);
  EXPECT_NE(r.error().code(), "E-INT-004");
}

}  // namespace
}  // namespace veltrane
