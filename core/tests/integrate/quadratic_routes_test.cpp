// The three substitutions for square roots of quadratics that the first
// Euler substitutions leave: through a rational point of the conic, the
// general Euler substitution with a symbol for √a, and the arcsine route.
// Every antiderivative is checked by a central difference in f64,
// independent of the routes' own acceptance check.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "calculus/limit_helpers.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/algebraic/arcsin_quadratic.hpp"
#include "integrate/algebraic/euler_general.hpp"
#include "integrate/algebraic/parametrize.hpp"
#include "integrate/algebraic/radical_rewrite.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct QuadRoutes : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int64_t v) { return pool.integer_i64(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }
  ExprId sq(ExprId a) { return pool.func("sqrt", {a}); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId inv(ExprId a) { return pw(a, I(-1)); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
  ExprId quad(int a, int b, int c) { return simp(add({mul({I(a), pool.pow(x, I(2))}), mul({I(b), x}), I(c)})); }
  std::string show(ExprId e) { return display_plain(pool, e); }

  // F' by a central difference agrees with f wherever both are finite
  // reals; at least two sample points must.
  void expect_antiderivative(ExprId F, ExprId f, const std::string& what) {
    EXPECT_EQ(show(F).find('$'), std::string::npos) << what << ": " << show(F);
    int agreed = 0;
    for (double p : {-3.1, -1.7, -0.83, -0.41, 0.37, 0.61, 0.93, 1.21, 1.43, 1.77, 2.17, 3.3, 5.9}) {
      const double h = 1e-6;
      auto hi = eval_f64_at(F, x, p + h, pool);
      auto lo = eval_f64_at(F, x, p - h, pool);
      auto fx = eval_f64_at(f, x, p, pool);
      if (!hi || !lo || !fx || !std::isfinite(*hi) || !std::isfinite(*lo) || !std::isfinite(*fx)) continue;
      if (std::fabs(*fx) > 1e4) continue;
      const double d = (*hi - *lo) / (2 * h);
      EXPECT_LT(std::fabs(d - *fx), 1e-5 * (1 + std::fabs(*fx))) << what << " at " << p << ": F = " << show(F);
      ++agreed;
    }
    EXPECT_GE(agreed, 2) << what << ": F = " << show(F);
  }
  // The route's one step, its value checked against the integrand.
  void expect_found(const RouteResult& r, ExprId f, const char* tag) {
    const auto* log = std::get_if<DerivationLog>(&r);
    ASSERT_NE(log, nullptr) << tag << " declined " << show(f);
    ASSERT_EQ(log->steps.size(), 1u);
    EXPECT_EQ(std::string_view(log->steps[0].rule), tag);
    EXPECT_EQ(log->steps[0].before, f);
    EXPECT_EQ(log->steps[0].after, log->value);
    EXPECT_TRUE(log->steps[0].side_conditions.empty());
    expect_antiderivative(log->value, f, show(f));
  }
};

// --- the conic point ----------------------------------------------------------

TEST_F(QuadRoutes, ConicPointSearch) {
  struct Case {
    int a, b, c;
    std::optional<std::pair<BigRat, BigRat>> expected;
  };
  const Case cases[] = {
      {-1, 3, -2, std::make_pair(BigRat(1), BigRat(0))},     // Δ = 1: the root (1 − 3)/(−2)
      {-1, 0, 2, std::make_pair(BigRat(-1), BigRat(1))},     // Δ = 8: first v > 0 at x = −1
      {1, 0, 1, std::make_pair(BigRat(0), BigRat(1))},       // Δ = −4: the point (0, 1)
      {-4, 0, 1, std::make_pair(BigRat(-1, 2), BigRat(0))},  // Δ = 16: the root −1/2
      {-1, 0, -1, std::nullopt},                             // no positive value
      {-1, 0, 3, std::nullopt},                              // x² + y² = 3 has no rational point
  };
  for (const Case& c : cases) {
    const BigRat a(c.a), b(c.b), cc(c.c);
    const BigRat disc = b * b - 4 * a * cc;
    EXPECT_EQ(find_conic_point(a, b, cc, disc), c.expected) << c.a << " " << c.b << " " << c.c;
  }
  // Only with denominator 13: y² = 170 − 169·x² has the point (1/13, 13),
  // but h stops at 12, and no point of the search lies on it (a point l/h
  // with h ≤ 12 would need 170·h² − 169·l² a square). The search declines.
  const BigRat a(-169), c(170);
  const auto p = find_conic_point(a, BigRat(0), c, BigRat(4 * 169 * 170));
  if (p) {
    BigRat v = a * p->first * p->first + c;
    EXPECT_EQ(v, p->second * p->second);  // whatever it finds is a point
  }
}

// The search against the plain scan over x = l/h in the same order, on
// conics with fractional coefficients, points of denominator above 1 and
// coefficients too large for machine integers.
TEST_F(QuadRoutes, ConicPointSearchMatchesPlainScan) {
  auto plain = [](const BigRat& a, const BigRat& b, const BigRat& c) -> std::optional<std::pair<BigRat, BigRat>> {
    for (long h = 1; h <= kConicPointMaxDenominator; ++h) {
      for (long l = -kConicPointMaxNumerator; l <= kConicPointMaxNumerator; ++l) {
        BigRat xv(l, h);
        xv.canonicalize();
        BigRat v = (a * xv + b) * xv + c;
        v.canonicalize();
        if (sgn(v) <= 0) continue;
        if (std::optional<BigRat> y = exact_rational_sqrt(v)) return std::make_pair(xv, *y);
      }
    }
    return std::nullopt;
  };
  const BigRat big = BigRat(BigInt(1) << 40);
  struct Case {
    BigRat a, b, c;
  };
  const Case cases[] = {
      {BigRat(-9), BigRat(0), BigRat(2)},           // the point (1/3, 1)
      {BigRat(-1), BigRat(0), BigRat(1, 4)},        // the point (0, 1/2)
      {BigRat(1, 2), BigRat(1, 3), BigRat(5, 7)},   // fractional coefficients
      {BigRat(-25), BigRat(7), BigRat(3, 11)},      //
      {BigRat(-144), BigRat(1), BigRat(2)},         //
      {BigRat(-1, 1000003), BigRat(0), BigRat(2)},  // a large common denominator
      {-big, BigRat(0), BigRat(2) * big + 1},       // too large for machine integers
      {BigRat(-3), BigRat(0), big},                 //
      {BigRat(-7), BigRat(0), BigRat(3)},           // no point
  };
  for (const Case& c : cases) {
    const BigRat disc = c.b * c.b - 4 * c.a * c.c;
    if (exact_rational_sqrt(disc)) continue;  // answered from the discriminant
    EXPECT_EQ(find_conic_point(c.a, c.b, c.c, disc), plain(c.a, c.b, c.c)) << c.a << " " << c.b << " " << c.c;
  }
}

TEST_F(QuadRoutes, ConicPointRoute) {
  const char* tag = "algebraic_genus0_euler_conic_point";
  for (ExprId f : {inv(mul({x, sq(quad(-1, 0, 2))})), sq(quad(-1, 3, -2)), inv(sq(quad(-1, 0, 2))),
                   mul({x, sq(quad(-2, 1, 1))})}) {
    expect_found(algebraic_genus0_euler_conic_point(f, x, pool), f, tag);
  }
  // Δ = 0, no positive value, no rational point, not a quadratic, two radicals.
  for (ExprId f : {sq(quad(1, 2, 1)), sq(quad(-1, 0, -1)), sq(quad(-1, 0, 3)), sq(add({pool.pow(x, I(3)), I(1)})),
                   add({sq(quad(-1, 0, 2)), sq(quad(-1, 0, 3))})}) {
    EXPECT_TRUE(std::holds_alternative<RouteDeclined>(algebraic_genus0_euler_conic_point(f, x, pool))) << show(f);
  }
}

// A budget stop inside the route is a decline, never the route's answer,
// and the policy byte comes back.
TEST_F(QuadRoutes, ConicPointUnderBudget) {
  const ExprId f = inv(mul({x, sq(quad(-1, 0, 2))}));
  bool declined = false;
  for (std::uint64_t steps = 1; steps <= 40; steps += 3) {
    BudgetLimits limits;
    limits.max_steps = steps;
    push_budget(limits);
    RouteResult r = algebraic_genus0_euler_conic_point(f, x, pool);
    pop_budget();
    EXPECT_EQ(rootsum_policy(), 0);
    EXPECT_FALSE(std::holds_alternative<IntegrateError>(r)) << steps;
    declined = declined || std::holds_alternative<RouteDeclined>(r);
  }
  EXPECT_TRUE(declined);
}

// --- the general Euler substitution -----------------------------------------

TEST_F(QuadRoutes, GeneralEulerRoute) {
  const char* tag = "algebraic_genus0_euler_general";
  for (ExprId f : {sq(quad(2, 3, 5)), mul({pool.pow(x, I(2)), sq(quad(2, 3, 5))}), inv(sq(quad(3, 0, 1))),
                   mul({x, inv(sq(quad(2, 1, 3)))}), pw(quad(5, 0, 2), Q(3, 2))}) {
    RouteResult r = algebraic_genus0_euler_general(f, x, pool);
    expect_found(r, f, tag);
    if (const auto* log = std::get_if<DerivationLog>(&r)) {
      EXPECT_FALSE(contains_temp_symbol(log->value, pool));
    }
  }
  for (ExprId f : {sq(quad(-2, 0, 1)), sq(add({pool.pow(x, I(3)), I(1)})), sq(x)}) {
    EXPECT_TRUE(std::holds_alternative<RouteDeclined>(algebraic_genus0_euler_general(f, x, pool))) << show(f);
  }
}

TEST_F(QuadRoutes, TermwiseIntegration) {
  const ExprId t = pool.symbol("t", Domain::Real);
  const ExprId sigma = pool.symbol("sigma", Domain::Real);
  // σ alone integrates to σ·t.
  EXPECT_EQ(euler_general::integrate_termwise(sigma, t, pool), std::optional<ExprId>(mul({sigma, t})));
  // σ·t²/(t + 1) + 3·t: the constant factors stay outside.
  const ExprId e = add({mul({sigma, pool.pow(t, I(2)), inv(add({t, I(1)}))}), mul({I(3), t})});
  const std::optional<ExprId> G = euler_general::integrate_termwise(e, t, pool);
  ASSERT_TRUE(G.has_value());
  const double s = 1.7, p = 0.8, h = 1e-6;
  auto at = [&](ExprId F, double tv) {
    const ExprId v = simp(substitute_and_simplify(substitute_and_simplify(F, sigma, pool.float_(53, s), pool), t,
                                                  pool.float_(53, tv), pool));
    return eval_f64_at(v, x, 0.0, pool).value_or(NAN);
  };
  EXPECT_NEAR((at(*G, p + h) - at(*G, p - h)) / (2 * h), s * p * p / (p + 1) + 3 * p, 1e-6) << show(*G);
  // A term that is not rational in t declines the whole.
  EXPECT_FALSE(euler_general::integrate_termwise(add({t, pool.func("sin", {t})}), t, pool).has_value());
  auto [constants, rest] = euler_general::split_constant_factors({sigma, t, I(2), pool.pow(t, I(2))}, t, pool);
  EXPECT_EQ(constants, (std::vector<ExprId>{sigma, I(2)}));
  EXPECT_EQ(rest, (std::vector<ExprId>{t, pool.pow(t, I(2))}));
}

// --- the arcsine route ----------------------------------------------------------

TEST_F(QuadRoutes, ArcsineRoute) {
  const char* tag = "algebraic_arcsin_quadratic";
  struct Case {
    ExprId f;
    ExprId value;  // 0: only checked numerically
  };
  const Case cases[] = {
      {inv(sq(quad(-1, 0, 1))), pool.func("asin", {x})},
      {inv(sq(quad(-1, 2, 0))), simp(pool.func("asin", {add({x, I(-1)})}))},
      {mul({x, inv(sq(quad(-1, 0, 4)))}), simp(mul({I(-1), sq(quad(-1, 0, 4))}))},
      {sq(quad(-1, 0, 1)), 0},
      {pw(quad(-2, 1, 3), Q(3, 2)), 0},
      {mul({add({pool.pow(x, I(3)), I(2)}), sq(quad(-3, 1, 2))}), 0},
      {mul({pool.pow(x, I(4)), inv(sq(quad(-1, 1, 1)))}), 0},
  };
  for (const Case& c : cases) {
    RootsumPolicyScope outer(2);
    RouteResult r = algebraic_arcsin_quadratic(c.f, x, pool);
    EXPECT_EQ(rootsum_policy(), 2);
    expect_found(r, c.f, tag);
    if (const auto* log = std::get_if<DerivationLog>(&r); log && c.value != 0) {
      EXPECT_EQ(log->value, c.value) << show(log->value) << " vs " << show(c.value);
    }
  }
  // w⁻¹, no real roots, a > 0, a negative power of the radicand, an even
  // power only, a double root.
  for (ExprId f :
       {inv(mul({x, sq(quad(-1, 0, 1))})), inv(sq(quad(-1, 0, -1))), inv(sq(quad(1, 0, -1))),
        pw(quad(-1, 0, 1), Q(-3, 2)), mul({inv(quad(-1, 0, 1)), sq(pool.pow(x, I(1)))}), sq(quad(-1, 2, -1))}) {
    EXPECT_TRUE(std::holds_alternative<RouteDeclined>(algebraic_arcsin_quadratic(f, x, pool))) << show(f);
  }
}

TEST_F(QuadRoutes, ArcsinePieces) {
  const ExprId w = pool.symbol("w", Domain::Real);
  const ExprId s = pool.symbol("s", Domain::Real);
  const ExprId k = pool.symbol("k", Domain::Real);
  const ExprId X = add({I(1), mul({I(-1), pool.pow(w, I(2))})});
  // Even powers of s become powers of X; odd ones and s itself stay.
  EXPECT_EQ(reduce_even_powers(mul({k, pw(s, I(4))}), s, X, pool), mul({k, pool.pow(X, I(2))}));
  EXPECT_EQ(reduce_even_powers(mul({k, pw(s, I(3)), s}), s, X, pool), mul({k, pw(s, I(3)), s}));
  EXPECT_EQ(reduce_even_powers(pool.func("sin", {pw(s, I(-2))}), s, X, pool), pool.func("sin", {pool.pow(X, I(-1))}));
  // κ·(1 − w²): {0 → κ, 2 → −κ}.
  const std::optional<CoefficientMap> m = coefficient_map(mul({k, X}), w, pool);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(simp(m->at(0)), k);
  EXPECT_EQ(simp(m->at(2)), simp(mul({I(-1), k})));
  // (w + 1)³ has the binomial coefficients.
  const std::optional<CoefficientMap> c = coefficient_map(pool.pow(add({w, I(1)}), I(3)), w, pool);
  ASSERT_TRUE(c.has_value());
  for (std::uint64_t d : {0u, 1u, 2u, 3u}) {
    EXPECT_EQ(simp(c->at(d)), I(d == 0 || d == 3 ? 1 : 3)) << d;
  }
  // Not a polynomial in w.
  for (ExprId e : {inv(w), pool.func("sin", {w}), pw(w, Q(1, 2)), pool.pow(w, I(5000))}) {
    EXPECT_FALSE(coefficient_map(e, w, pool).has_value()) << show(e);
  }
  EXPECT_TRUE(coefficient_map_mul({}, {{0, k}}, pool).empty());
  // ∫ w/s dw = −s; ∫ 1/s dw over A² = 4 is asin(w/2).
  EXPECT_EQ(simp(integrate_poly_over_sqrt({{1, I(1)}}, w, s, BigRat(4), pool)), simp(mul({I(-1), s})));
  EXPECT_EQ(show(simp(integrate_poly_over_sqrt({{0, I(1)}}, w, s, BigRat(4), pool))), "asin((w * 1/2))");
}

// --- through the driver ----------------------------------------------------

TEST_F(QuadRoutes, DriverReachesEachRoute) {
  struct Case {
    ExprId f;
    const char* tag;
  };
  const Case cases[] = {
      {mul({pool.pow(x, I(2)), sq(quad(2, 3, 5))}), "algebraic_genus0_euler_general"},
      {inv(mul({x, sq(quad(-1, 0, 2))})), "algebraic_genus0_euler_conic_point"},
      {sq(quad(-1, 0, 1)), "algebraic_arcsin_quadratic"},
      {inv(sq(quad(-1, 2, 0))), "algebraic_arcsin_quadratic"},
  };
  for (const Case& c : cases) {
    auto r = integrate(c.f, x, pool);
    ASSERT_TRUE(r.ok()) << show(c.f) << ": " << r.error().display();
    ASSERT_FALSE(r.value().steps.empty());
    EXPECT_EQ(std::string_view(r.value().steps.back().rule), c.tag) << show(c.f);
    expect_antiderivative(r.value().value, c.f, show(c.f));
    EXPECT_EQ(rootsum_policy(), 0);
  }
}

}  // namespace
}  // namespace veltrane
