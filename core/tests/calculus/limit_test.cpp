/*
 * Exercises the limit engine from the outside and at its inner steps. Expressions are built in a
 * pool and sent through limit or limit_with_notes, and the answer is compared as printed text, as
 * nine digits or as an error code, mostly through tables of cases. Other tests call single steps
 * directly: the numerical check of a proposed value, the clearing of negative powers, the
 * ramification index, asymptotic expansion, the splitting off of a leading power. Assumptions,
 * budgets and cancellation are state outside the pool that the engine consults, so a test that
 * pushes or requests one by hand takes it back before asserting on the outcome.
 */
#include "calculus/limits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "assume/assume.hpp"
#include "budget/budget.hpp"
#include "calculus/limit_internal.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"
#include "../support/budget_scope.hpp"

namespace veltrane {
namespace {

using Dir = LimitDirection;

// A limit and its expected text.
struct Case {
  const char* what;
  ExprId expr;
  ExprId point;
  LimitDirection dir;
  // Compared as text, so a row fixes the printed form as well: negative infinity reads (∞ * -1). A
  // row that expects a refusal holds the error code instead.
  const char* expected;
};

struct Limits : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId oo = pool.pos_infinity();
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId R(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId inv(ExprId b) { return pool.pow(b, I(-1)); }
  ExprId f(const char* name, ExprId arg) { return pool.func(name, {arg}); }
  ExprId neg(ExprId e) { return pool.mul({I(-1), e}); }
  // Differences are built as p + (−1)·q, and quotients in the same way as a product with a power
  // −1, so the engine meets sums, products and powers here.
  ExprId sub(ExprId p, ExprId q) { return pool.add({p, neg(q)}); }
  ExprId minus_oo() { return neg(oo); }

  // The plain text of the limit, or "E-LIMIT-00n" for an error; with
  // `numeric`, a finite value as its double (pi bound to π) in nine digits,
  // so that an answer holding tan(π/2) shows as the tiny number it
  // evaluates to.
  std::string lim(ExprId e, ExprId point, Dir d = Dir::TwoSided, bool numeric = false) {
    Result<ExprId, LimitError> r = limit(e, x, point, d, pool);
    if (!r.ok()) return std::string(r.error().code());
    const ExprId v = r.value();
    if (!numeric || is_pos_infinity(v, pool) || is_neg_infinity(v, pool)) return display_plain(pool, v);
    F64Bindings b;
    // pi is a symbol in the pool, so eval_f64 gets its value through a binding.
    b.emplace(pool.pi_symbol(), M_PI);
    const std::optional<double> value = eval_f64(v, b, pool);
    if (!value) return "no value: " + display_plain(pool, v);
    char text[32];
    // A negative zero would print as -0; adding 0.0 makes it a positive zero under the default
    // rounding, so a row can expect a plain 0.
    std::snprintf(text, sizeof text, "%.9g", *value + 0.0);
    return text;
  }
};

TEST_F(Limits, ValuesAtFinitePointsAndAtInfinity) {
  const ExprId sin_x = f("sin", x);
  // Three rows worked out: (x² − 1)/(x − 1) = x + 1 gives 2 at 1; √(x² + x) − x = x/(√(x² + x) +
  // x) tends to 1/2; and √(x²)/x is |x|/x, so the sides give 1 and −1. x log x has no real values
  // left of 0, which is why its two-sided row takes the value from the right.
  const Case cases[] = {
      {"sin x / x", pool.mul({sin_x, inv(x)}), I(0), Dir::TwoSided, "1"},
      {"(x^2 - 1)/(x - 1) by L'Hôpital", pool.mul({sub(pw(x, I(2)), I(1)), inv(sub(x, I(1)))}), I(1), Dir::TwoSided,
       "2"},
      {"1/x from above", inv(x), I(0), Dir::Plus, "∞"},
      {"1/x from below", inv(x), I(0), Dir::Minus, "(∞ * -1)"},
      {"1/x^2 two-sided", pw(x, I(-2)), I(0), Dir::TwoSided, "∞"},
      {"-1/x^3 from above", neg(pw(x, I(-3))), I(0), Dir::Plus, "(∞ * -1)"},
      {"-1/x^3 from below", neg(pw(x, I(-3))), I(0), Dir::Minus, "∞"},
      {"x log x, two-sided read from the right", pool.mul({x, f("log", x)}), I(0), Dir::TwoSided, "0"},
      {"log x from above", f("log", x), I(0), Dir::Plus, "(∞ * -1)"},
      {"polynomial, no numeric check", pool.add({pw(x, I(3)), x}), I(2), Dir::TwoSided, "10"},
      {"a second symbol, no numeric check", pool.add({pool.mul({a, x}), I(1)}), I(0), Dir::TwoSided, "1"},
      {"(1 + x)^(1/x): base to 1, exponent to ∞", pw(pool.add({I(1), x}), inv(x)), I(0), Dir::TwoSided, "exp(1)"},
      {"x^x from above (0^0, positive base)", pw(x, x), I(0), Dir::Plus, "1"},
      {"(√(1+x) - 1)/x", pool.mul({sub(f("sqrt", pool.add({I(1), x})), I(1)), inv(x)}), I(0), Dir::TwoSided, "1/2"},
      {"x^(1/3) tidies 0^(1/3) to 0", pw(x, R(1, 3)), I(0), Dir::Plus, "0"},
      {"√(x²)/x from above (Puiseux)", pool.mul({f("sqrt", pw(x, I(2))), inv(x)}), I(0), Dir::Plus, "1"},
      {"√(x²)/x from below (Puiseux)", pool.mul({f("sqrt", pw(x, I(2))), inv(x)}), I(0), Dir::Minus, "-1"},
      {"exp(-x) at ∞", f("exp", neg(x)), oo, Dir::TwoSided, "0"},
      {"exp(x) at -∞", f("exp", x), minus_oo(), Dir::TwoSided, "0"},
      {"(1 + 1/x)^x at ∞", pw(pool.add({I(1), inv(x)}), x), oo, Dir::TwoSided, "exp(1)"},
      {"erf(x) at ∞", f("erf", x), oo, Dir::TwoSided, "1"},
      {"erf(-x) at ∞ by the slope", f("erf", neg(x)), oo, Dir::TwoSided, "-1"},
      {"erfc(x) at -∞", f("erfc", x), minus_oo(), Dir::TwoSided, "2"},
      {"Si(x) + 1 at ∞, termwise", pool.add({f("Si", x), I(1)}), oo, Dir::TwoSided, "(1 + (1/2 * pi))"},
      {"x/(x + 1) at -∞", pool.mul({x, inv(pool.add({x, I(1)}))}), minus_oo(), Dir::TwoSided, "1"},
      {"(x/2 + 1)/(x + 3) at ∞, rational coefficients",
       pool.mul({pool.add({pool.mul({R(1, 2), x}), I(1)}), inv(pool.add({x, I(3)}))}), oo, Dir::TwoSided, "1/2"},
      {"(a x + 1)/(x + 2) at ∞, a parameter", pool.mul({pool.add({pool.mul({a, x}), I(1)}), inv(pool.add({x, I(2)}))}),
       oo, Dir::TwoSided, "a"},
      {"√(x² + x) - x at ∞ (radical route)", sub(f("sqrt", pool.add({pw(x, I(2)), x})), x), oo, Dir::TwoSided, "1/2"},
      {"x² exp(-x) at ∞ (Gruntz)", pool.mul({pw(x, I(2)), f("exp", neg(x))}), oo, Dir::TwoSided, "0"},
      {"exp(x)/x^5 at ∞ (Gruntz)", pool.mul({f("exp", x), pw(x, I(-5))}), oo, Dir::TwoSided, "∞"},
      {"(x³ + 1)/(x² + 5) at ∞: a pole of the cleared quotient",
       pool.mul({pool.add({pw(x, I(3)), I(1)}), inv(pool.add({pw(x, I(2)), I(5)}))}), oo, Dir::TwoSided, "∞"},
      {"(x³ + 1)/(x² + 5) at -∞", pool.mul({pool.add({pw(x, I(3)), I(1)}), inv(pool.add({pw(x, I(2)), I(5)}))}),
       minus_oo(), Dir::TwoSided, "(∞ * -1)"},
      {"e^x/(e^x + x) at ∞: a rational function of ω", pool.mul({f("exp", x), inv(pool.add({f("exp", x), x}))}), oo,
       Dir::TwoSided, "1"},
      {"exp(exp x)/exp(x²) at ∞", pool.mul({f("exp", f("exp", x)), inv(f("exp", pw(x, I(2))))}), oo, Dir::TwoSided,
       "∞"},
      {"log(x)/x at ∞ (moved up)", pool.mul({f("log", x), inv(x)}), oo, Dir::TwoSided, "0"},
      {"log(x)^2/x at ∞ (moved up)", pool.mul({pw(f("log", x), I(2)), inv(x)}), oo, Dir::TwoSided, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(lim(c.expr, c.point, c.dir), c.expected) << c.what;
}

// The three values that a faithful reading of the design gets wrong.
TEST_F(Limits, FormerlyWrongValues) {
  // sin(tan x) − tan(sin x) cancels to 0.0 in doubles near 0: the cross-check
  // samples with balls.
  const ExprId numerator = sub(f("sin", f("tan", x)), f("tan", f("sin", x)));
  // The two terms agree up to x⁵ and first differ at x⁷, with the coefficient −1/30, so dividing
  // by x⁷ leaves that number.
  EXPECT_EQ(lim(pool.mul({numerator, pw(x, I(-7))}), I(0)), "-1/30");
  // Gruntz keeps the residual factor exp(s_i − k_i·s_ω).
  EXPECT_EQ(lim(pool.add({f("exp", pool.add({x, f("exp", neg(x))})), neg(f("exp", x)), I(1)}), oo), "2");
  // A coefficient that is not free of ω is no monomial coefficient.
  const ExprId inner = sub(f("exp", sub(inv(x), f("exp", neg(x)))), f("exp", inv(x)));
  // inner is e^(1/x)·(e^(−e^(−x)) − 1), which is about −e^(−x) for large x, so multiplying by e^x
  // leaves −1.
  EXPECT_EQ(lim(pool.mul({f("exp", x), inner}), oo), "-1");
  // 0·Γ(0) is not folded to 0 by the substitution: no value a.
  EXPECT_NE(lim(pool.add({pool.mul({x, f("gamma", x)}), a}), I(0)), "a");
}

// tan at an odd multiple of π/2 is a pole, and a pole that another factor
// cancels (1 + 1/x times x) keeps its divergent part: neither the
// substitution nor the 0/0 test of L'Hôpital's rule may fold them to 0.
TEST_F(Limits, PolesOfTanAndPolesThatAFactorCancels) {
  const ExprId pi = pool.pi_symbol();
  const ExprId half_pi = pool.mul({R(1, 2), pi});
  const ExprId u = sub(x, half_pi);  // x - π/2
  const ExprId tan_x = f("tan", x);
  const ExprId frac = pool.mul({pw(x, I(2)), inv(pool.add({pw(x, I(2)), I(1)}))});  // x²/(x² + 1)
  const ExprId one_plus = pool.add({I(1), inv(x)});                                 // 1 + 1/x
  const ExprId cancelled = pool.mul({x, one_plus, inv(x)});                         // x·(1 + 1/x)/x
  // Near π/2, sin u ≈ u and 1/tan x ≈ −u, so this quotient behaves like −u and tends to 0 from
  // both sides.
  const ExprId sin_quotient = pool.mul({f("sin", u), inv(pool.mul({u, tan_x}))});
  // a has no known sign, but it stays bounded while 1/x grows, so its sign does not matter and
  // either side has a definite infinity.
  const ExprId a_quotient = pool.mul({pool.add({a, inv(x)}), f("sin", x), inv(x)});
  // The product is 3/x + 1/x². The second term wins near 0, so both sides go to ∞ although 3/x
  // alone would change sign.
  const ExprId three = pool.mul({pw(x, I(-2)), x, pool.add({I(3), inv(x)})});  // x⁻²·x·(3 + 1/x)
  // With u = x − π/2, tan x ≈ −1/u. That gives −1 for u·tan x and about 1/u for u·tan² x, whose
  // sides are ∞ and −∞, so its two-sided row is refused. In the same way (1 − x)·tan(πx/2) tends
  // to 2/π = 0.636619772 at 1, and (x − π/4)·tan 2x to −1/2.
  const Case cases[] = {
      {"(x - π/2) tan x", pool.mul({u, tan_x}), half_pi, Dir::TwoSided, "-1"},
      {"(1 - x) tan(πx/2) at 1", pool.mul({sub(I(1), x), f("tan", pool.mul({R(1, 2), pi, x}))}), I(1), Dir::TwoSided,
       "0.636619772"},
      {"(x - π/4) tan 2x", pool.mul({sub(x, pool.mul({R(1, 4), pi})), f("tan", pool.mul({I(2), x}))}),
       pool.mul({R(1, 4), pi}), Dir::TwoSided, "-0.5"},
      {"(x - π/2) tan² x from above", pool.mul({u, pw(tan_x, I(2))}), half_pi, Dir::Plus, "∞"},
      {"(x - π/2) tan² x from below", pool.mul({u, pw(tan_x, I(2))}), half_pi, Dir::Minus, "(∞ * -1)"},
      {"(x - π/2) tan² x two-sided", pool.mul({u, pw(tan_x, I(2))}), half_pi, Dir::TwoSided, "E-LIMIT-003"},
      {"sin(x - π/2)/((x - π/2) tan x) from above", sin_quotient, half_pi, Dir::Plus, "0"},
      {"sin(x - π/2)/((x - π/2) tan x) two-sided", sin_quotient, half_pi, Dir::TwoSided, "0"},
      {"1/tan x at π/2", inv(tan_x), half_pi, Dir::TwoSided, "0"},
      {"1/tan x at 3π/2", inv(tan_x), pool.mul({R(3, 2), pi}), Dir::TwoSided, "0"},
      {"tan² x/(1 + tan² x)", pool.mul({pw(tan_x, I(2)), inv(pool.add({I(1), pw(tan_x, I(2))}))}), half_pi,
       Dir::TwoSided, "1"},
      {"x/tan x", pool.mul({x, inv(tan_x)}), half_pi, Dir::TwoSided, "0"},
      {"x(1 + 1/x)/x from above", cancelled, I(0), Dir::Plus, "∞"},
      {"x(1 + 1/x)/x from below", cancelled, I(0), Dir::Minus, "(∞ * -1)"},
      {"x(1 + 1/x)/x two-sided", cancelled, I(0), Dir::TwoSided, "E-LIMIT-003"},
      {"x(x + 1) sin(1/x) at ∞", pool.mul({x, pool.add({x, I(1)}), f("sin", inv(x))}), oo, Dir::TwoSided, "∞"},
      {"(exp(1/x) - 1)(x + 1) x at ∞", pool.mul({sub(f("exp", inv(x)), I(1)), pool.add({x, I(1)}), x}), oo,
       Dir::TwoSided, "∞"},
      {"(a + 1/x) sin x/x from above", a_quotient, I(0), Dir::Plus, "∞"},
      {"(a + 1/x) sin x/x from below", a_quotient, I(0), Dir::Minus, "(∞ * -1)"},
      {"x⁻² x (3 + 1/x) from below", three, I(0), Dir::Minus, "∞"},
      {"x⁻² x (3 + 1/x) two-sided", three, I(0), Dir::TwoSided, "∞"},
      {"log(1 + 1/x) x²/(x² + 1) at ∞", pool.mul({f("log", one_plus), frac}), oo, Dir::TwoSided, "0"},
      {"sin(1/x) x²/(x² + 1) at ∞", pool.mul({f("sin", inv(x)), frac}), oo, Dir::TwoSided, "0"},
      {"x (1 - cos(1/x)) (x² + 1) at ∞", pool.mul({x, sub(I(1), f("cos", inv(x))), pool.add({pw(x, I(2)), I(1)})}), oo,
       Dir::TwoSided, "∞"},
  };
  for (const Case& c : cases) EXPECT_EQ(lim(c.expr, c.point, c.dir, true), c.expected) << c.what;
}

// An expression that is a constant once simplified has the refusal of that
// constant, at once: the refusal itself, not a stop of the two-second budget
// that expanding 1/(x - x) term after term runs into.
TEST_F(Limits, ConstantsOnceSimplifiedAreRefusedAtOnce) {
  const BudgetScope budget(BudgetLimits{std::chrono::seconds(2), std::nullopt, std::nullopt, std::nullopt});
  const ExprId cos_x = f("cos", x);
  // x²·(x − x)⁻¹ is undefined everywhere as well, at every point.
  const ExprId undefined = pool.mul({x, x, inv(sub(x, x))});
  // At x = 1 the numerator is log(π/4), a finite number, but log(1) = 0 makes the denominator 0,
  // here and at any other x.
  const ExprId log_one = pool.mul({f("log", f("atan", x)), inv(pool.mul({f("log", I(1)), pw(x, I(-2))}))});
  const std::pair<ExprId, ExprId> cases[] = {
      {pw(I(0), I(-1)), I(2)}, {inv(sub(x, x)), I(2)}, {inv(sub(cos_x, cos_x)), I(2)},
      {undefined, minus_oo()}, {undefined, I(0)},      {undefined, oo},
      {log_one, I(1)}};
  for (const auto& [e, point] : cases) {
    LimitAnswer r = limit_with_notes(e, x, point, Dir::TwoSided, pool);
    ASSERT_FALSE(r.result.ok()) << display_plain(pool, e);
    EXPECT_EQ(r.result.error().code(), "E-LIMIT-005") << display_plain(pool, e);
    // report is filled when a budget stop or a cancellation ends the run, as a later test shows;
    // its absence tells a real refusal from a run that was cut short.
    EXPECT_FALSE(r.report.has_value()) << display_plain(pool, e);
  }
}

// The ball check of a value: the wrong values the strategies once gave are
// contradicted, right ones confirmed, and what cannot be told from a few
// points (slow convergence, oscillation, a parameter, an undefined side)
// left undecided.
TEST_F(Limits, BallCheckOfValues) {
  const ExprId pi = pool.pi_symbol();
  const ExprId half_pi = pool.mul({R(1, 2), pi});
  const ExprId u = sub(x, half_pi);
  const ExprId one_plus = pool.add({I(1), inv(x)});
  const ExprId frac = pool.mul({pw(x, I(2)), inv(pool.add({pw(x, I(2)), I(1)}))});
  using V = LimitCheck;
  struct Case {
    const char* what;
    ExprId expr;
    ExprId point;
    Dir dir;
    // The proposed value, right or deliberately wrong; limit itself is not called in this test.
    ExprId value;
    // Undecided is a proper outcome. Declining to judge slow or oscillating cases keeps a correct
    // value from being called wrong on the strength of a few points.
    LimitCheck verdict;
  };
  // Several rows rest on a rewriting. e^x·sinh x = (e^(2x) − 1)/2 tends to −1/2 at −∞. x²·log(1 +
  // 1/x) = x − 1/2 + 1/(3x) − …, so the factor e^(−x) leaves e^(−1/2). With L = log x,
  // log(x)^log(x)/x⁴ = e^(L·(log L − 4)), which stays below 1 from L = 1 until L = e⁴ ≈ 54.6, that
  // is x ≈ 2^79; points short of that would speak for 0, so the check has to reach much further
  // out.
  const Case cases[] = {
      {"(x - π/2) tan x is not 0", pool.mul({u, f("tan", x)}), half_pi, Dir::TwoSided, I(0), V::Contradicted},
      {"(x - π/2) tan x is -1", pool.mul({u, f("tan", x)}), half_pi, Dir::TwoSided, I(-1), V::Confirmed},
      {"x(1 + 1/x)/x from above is not 1", pool.mul({x, one_plus, inv(x)}), I(0), Dir::Plus, I(1), V::Contradicted},
      {"log(1 + 1/x) x²/(x² + 1) is not ∞", pool.mul({f("log", one_plus), frac}), oo, Dir::TwoSided, oo,
       V::Contradicted},
      {"x(1 - cos(1/x))(x² + 1) is not 0", pool.mul({x, sub(I(1), f("cos", inv(x))), pool.add({pw(x, I(2)), I(1)})}),
       oo, Dir::TwoSided, I(0), V::Contradicted},
      {"sin(x - π/2)/((x - π/2) tan x) from above is not ∞", pool.mul({f("sin", u), inv(pool.mul({u, f("tan", x)}))}),
       half_pi, Dir::Plus, oo, V::Contradicted},
      {"x⁻² x (3 + 1/x) from below is not -∞", pool.mul({pw(x, I(-2)), x, pool.add({I(3), inv(x)})}), I(0), Dir::Minus,
       minus_oo(), V::Contradicted},
      {"(1 + 1/x)^x is e", pw(one_plus, x), oo, Dir::TwoSided, f("exp", I(1)), V::Confirmed},
      {"1/x from above is ∞", inv(x), I(0), Dir::Plus, oo, V::Confirmed},
      {"log x at ∞ is ∞", f("log", x), oo, Dir::TwoSided, oo, V::Confirmed},
      {"x sin(1/x) is 0", pool.mul({x, f("sin", inv(x))}), I(0), Dir::TwoSided, I(0), V::Confirmed},
      {"erf(x)/x is the Float 2/√π", pool.mul({f("erf", x), inv(x)}), I(0), Dir::TwoSided,
       pool.float_(53, 1.1283791670955126), V::Confirmed},
      {"1/log(1/x) from above, slowly", inv(f("log", inv(x))), I(0), Dir::Plus, I(0), V::Undecided},
      {"1/√(log log x) at ∞, slowly", pw(f("log", f("log", x)), R(-1, 2)), oo, Dir::TwoSided, I(0), V::Undecided},
      {"sin(1/x) oscillates", f("sin", inv(x)), I(0), Dir::Plus, I(0), V::Undecided},
      {"a parameter", pool.mul({a, x}), I(0), Dir::TwoSided, I(0), V::Undecided},
      // At ±∞ the points run out to 2^65536, or as far as the balls stay
      // narrow (e^(2^23) is enclosed, e^(2^32) is not).
      {"e^x sinh x at -∞ is not 0", pool.mul({f("exp", x), f("sinh", x)}), minus_oo(), Dir::TwoSided, I(0),
       V::Contradicted},
      {"e^x sinh x at -∞ is -1/2", pool.mul({f("exp", x), f("sinh", x)}), minus_oo(), Dir::TwoSided, R(-1, 2),
       V::Confirmed},
      {"e^x cosh x at -∞ is not 0", pool.mul({f("exp", x), f("cosh", x)}), minus_oo(), Dir::TwoSided, I(0),
       V::Contradicted},
      {"3^x/e^x is not 0", pool.mul({pw(I(3), x), f("exp", neg(x))}), oo, Dir::TwoSided, I(0), V::Contradicted},
      {"3^x e^-x at -∞ is not ∞", pool.mul({pw(I(3), x), f("exp", neg(x))}), minus_oo(), Dir::TwoSided, oo,
       V::Contradicted},
      {"e^-x Γ(x) is not 0", pool.mul({f("exp", neg(x)), f("gamma", x)}), oo, Dir::TwoSided, I(0), V::Contradicted},
      {"x^x/e^x is not 0", pool.mul({pw(x, x), f("exp", neg(x))}), oo, Dir::TwoSided, I(0), V::Contradicted},
      {"(1 + 1/x)^(x²) e^-x is not 0", pool.mul({pw(one_plus, pw(x, I(2))), f("exp", neg(x))}), oo, Dir::TwoSided, I(0),
       V::Contradicted},
      {"(1 + 1/x)^(x²) e^-x is e^(-1/2)", pool.mul({pw(one_plus, pw(x, I(2))), f("exp", neg(x))}), oo, Dir::TwoSided,
       f("exp", R(-1, 2)), V::Confirmed},
      // Falls until x ≈ 2^79, then grows without bound.
      {"log(x)^log(x)/x⁴ is not 0", pool.mul({pw(f("log", x), f("log", x)), pw(x, I(-4))}), oo, Dir::TwoSided, I(0),
       V::Contradicted},
      {"log(x)^log(x)/x⁴ is ∞", pool.mul({pw(f("log", x), f("log", x)), pw(x, I(-4))}), oo, Dir::TwoSided, oo,
       V::Confirmed},
      {"log log x is ∞", f("log", f("log", x)), oo, Dir::TwoSided, oo, V::Confirmed},
      {"10^12 + log x is ∞, however slowly it moves", pool.add({pool.integer_i64(1000000000000), f("log", x)}), oo,
       Dir::TwoSided, oo, V::Confirmed},
      {"x/(x + 1) at -∞ is 1", pool.mul({x, inv(pool.add({x, I(1)}))}), minus_oo(), Dir::TwoSided, I(1), V::Confirmed},
      // Bounded: its steps halve, and it settles below 10^6.
      {"10^6 (1 - 1/log x) is not ∞", pool.mul({pool.integer(1000000), sub(I(1), inv(f("log", x)))}), oo, Dir::TwoSided,
       oo, V::Contradicted},
      {"x log x has no left side", pool.mul({x, f("log", x)}), I(0), Dir::TwoSided, I(0), V::Undecided},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_limit_value(c.expr, x, c.point, c.dir, c.value, pool), c.verdict) << c.what;
  }
}

TEST_F(Limits, Refusals) {
  struct Case {
    const char* what;
    ExprId expr;
    ExprId point;
    Dir dir;
    const char* code;
  };
  // foo is a function without a known derivative, so a rule that has to differentiate the quotient
  // x·foo(x)/x² cannot go on.
  const ExprId foo = f("foo", x);
  // The codes separate the reasons: 003 where the sides disagree or a pole is met, 005 where the
  // expression has no value on the side asked for, 002 for the unknown derivative, 007 for ∞ − ∞.
  // log x and √x both lack real values left of 0, yet log x is reported by its pole at 0 and √x,
  // which has none, as undefined.
  const Case cases[] = {
      {"1/x two-sided", inv(x), I(0), Dir::TwoSided, "E-LIMIT-003"},
      {"log x two-sided", f("log", x), I(0), Dir::TwoSided, "E-LIMIT-003"},
      {"log x from below keeps the pole text", f("log", x), I(0), Dir::Minus, "E-LIMIT-003"},
      {"√x from below is undefined there", f("sqrt", x), I(0), Dir::Minus, "E-LIMIT-005"},
      {"x log x from below", pool.mul({x, f("log", x)}), I(0), Dir::Minus, "E-LIMIT-005"},
      {"a derivative of an unknown function", pool.mul({x, foo, pw(x, I(-2))}), I(0), Dir::TwoSided, "E-LIMIT-002"},
      {"√(x²)/x two-sided: the sides differ", pool.mul({f("sqrt", pw(x, I(2))), inv(x)}), I(0), Dir::TwoSided,
       "E-LIMIT-003"},
      // ∞ − ∞ written into the expression has no value, wherever it stands.
      {"∞ − ∞ + x", pool.add({oo, minus_oo(), x}), I(0), Dir::TwoSided, "E-LIMIT-007"},
      {"sin(x + 2∞ − ∞)", f("sin", pool.add({x, pool.mul({I(2), oo}), minus_oo()})), oo, Dir::TwoSided, "E-LIMIT-007"},
  };
  for (const Case& c : cases) EXPECT_EQ(lim(c.expr, c.point, c.dir), c.code) << c.what;
  // ∞ alone, and ∞ + ∞, keep their values.
  EXPECT_EQ(lim(pool.add({oo, x}), I(0)), "\u221E");
}

TEST_F(Limits, UnknownSignLeavesTheFirstNote) {
  // a may be positive, negative or 0, so neither side of a/x has a known infinity. The error says
  // that the limit is not computable, and the note names the symbol whose sign is missing.
  LimitAnswer r = limit_with_notes(pool.mul({a, inv(x)}), x, I(0), Dir::TwoSided, pool);
  ASSERT_FALSE(r.result.ok());
  EXPECT_EQ(r.result.error().kind, LimitError::Kind::NotComputable);
  ASSERT_TRUE(r.sign_note.has_value());
  EXPECT_EQ(r.sign_note->parameter, "a");
  EXPECT_EQ(r.sign_note->code(), "E-LIMIT-006");

  r = limit_with_notes(pool.mul({k, x}), x, oo, Dir::TwoSided, pool);
  ASSERT_TRUE(r.sign_note.has_value());
  EXPECT_EQ(r.sign_note->parameter, "k");

  // A run filled by hand shows the rule directly: the second call, for k, does not replace the
  // note already left for a.
  LimitRun run;
  record_limit_sign_note(run, a, x, pool);
  record_limit_sign_note(run, k, x, pool);
  EXPECT_EQ(run.sign_note->parameter, "a");

  // Same name as the fixture's k but with the domain Positive, which supplies the sign that was
  // missing above, so the same product now has a value.
  const ExprId kp = pool.symbol("k", Domain::Positive);
  EXPECT_EQ(display_plain(pool, limit(pool.mul({kp, x}), x, oo, Dir::TwoSided, pool).value()), "∞");
  EXPECT_EQ(display_plain(pool, limit(pool.mul({kp, inv(x)}), x, I(0), Dir::Plus, pool).value()), "∞");
  EXPECT_EQ(display_plain(pool, limit(pool.mul({kp, f("exp", pw(x, I(-2)))}), x, I(0), Dir::TwoSided, pool).value()),
            "∞");
}

// x + exp(a·x) is ∞ at +∞ for a > 0, a < 0 and a = 0 alike: the answer
// names a as split on and leaves the assumption stack as it found it; the
// same sum at −∞ (−∞ for a ≥ 0, ∞ for a < 0) keeps the note.
TEST_F(Limits, SignCasesWithOneValueAnswerIt) {
  // For a > 0 both terms grow, for a = 0 the sum is x + 1, and for a < 0 the exponential dies out
  // and x remains.
  const ExprId e = pool.add({x, f("exp", pool.mul({a, x}))});
  LimitAnswer r = limit_with_notes(e, x, oo, Dir::TwoSided, pool);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(display_plain(pool, r.result.value()), "\u221E");
  EXPECT_EQ(r.sign_cases, std::vector<ExprId>{a});
  EXPECT_FALSE(r.sign_note.has_value());
  // A leftover assumption would give a a sign here and bend the second query below, which uses the
  // same expression.
  EXPECT_EQ(sign_under_assumptions(a, pool), Sign::Undetermined);

  r = limit_with_notes(e, x, minus_oo(), Dir::TwoSided, pool);
  ASSERT_FALSE(r.result.ok());
  ASSERT_TRUE(r.sign_note.has_value());
  EXPECT_EQ(r.sign_note->parameter, "a");
  // No partial list of cases comes with a failure; a caller reading sign_cases could otherwise
  // take it for a split that had been settled.
  EXPECT_TRUE(r.sign_cases.empty());
  EXPECT_EQ(sign_under_assumptions(a, pool), Sign::Undetermined);
}

TEST_F(Limits, EvenPowerIsPositiveOnlyForARealNonZeroBase) {
  const ExprId shifted = sub(k, I(1));
  // k − 1 is 0 at k = 1, so its square is known to be non-negative but not positive.
  EXPECT_EQ(coefficient_sign(pw(shifted, I(2)), pool), Sign::Undetermined);
  EXPECT_EQ(coefficient_sign(pw(pool.symbol("p", Domain::Positive), I(2)), pool), Sign::Positive);
  EXPECT_EQ(coefficient_sign(pool.rational_i32(-3, 2), pool), Sign::Negative);
}

TEST_F(Limits, AssumedValuesOfOtherSymbols) {
  const ExprId e = pool.add({pool.mul({a, x}), a});
  // The limit variable is assumed to be 3 as well, and that must not be used, because x runs to 1.
  // With a = 2 the result is 2·1 + 2 = 4, where x = 3 would have given 8.
  push_assumptions({pool.pred_eq(a, I(2)), pool.pred_eq(x, I(3))}, pool);
  Result<ExprId, LimitError> r = limit(e, x, I(1), Dir::TwoSided, pool);
  // Popped before the assertion, because ASSERT_TRUE returns early on failure and would leave the
  // assumptions in force.
  pop_assumptions();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), I(4));
}

TEST_F(Limits, StopsAreDepthExceededWithTheirCause) {
  LimitRun run;
  run.pool_mark = pool.len();
  // The limit of x at 0 is trivial, so the depth, one past kLimitMaxDepth, is what causes the
  // refusal.
  Result<ExprId, LimitError> deep = limit_core(run, x, x, I(0), Dir::TwoSided, pool, kLimitMaxDepth + 1);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().kind, LimitError::Kind::DepthExceeded);

  request_cancel();
  LimitAnswer cancelled = limit_with_notes(pool.mul({f("sin", x), inv(x)}), x, I(0), Dir::TwoSided, pool);
  clear_cancel();
  ASSERT_FALSE(cancelled.result.ok());
  EXPECT_EQ(cancelled.result.error().kind, LimitError::Kind::DepthExceeded);
  // The error kind is the same for a depth, cancellation or step stop, so a caller has to look in
  // report to tell the last two apart.
  ASSERT_TRUE(cancelled.report.has_value());
  EXPECT_EQ(cancelled.report->kind, BudgetExceeded::Kind::Cancelled);

  // The second field is the step limit; 3 is too few for e^x/x⁵, which the first table shows to be
  // ∞ when no limit is set.
  push_budget(BudgetLimits{std::nullopt, 3, std::nullopt, std::nullopt});
  LimitAnswer budget = limit_with_notes(pool.mul({f("exp", x), pw(x, I(-5))}), x, oo, Dir::TwoSided, pool);
  pop_budget();
  ASSERT_FALSE(budget.result.ok());
  EXPECT_EQ(budget.result.error().kind, LimitError::Kind::DepthExceeded);
  ASSERT_TRUE(budget.report.has_value());
  EXPECT_EQ(budget.report->kind, BudgetExceeded::Kind::Steps);
}

TEST_F(Limits, ClearingAndMergingPowers) {
  const ExprId t = pool.symbol("t", Domain::Real);
  LimitRun run;
  run.pool_mark = pool.len();
  // (a/t + 1)/(1/t + 2) = (a + t)/(1 + 2t).
  const ExprId e = pool.mul({pool.add({pool.mul({a, inv(t)}), I(1)}), inv(pool.add({inv(t), I(2)}))});
  // Multiplying numerator and denominator by t clears the inner powers without changing the
  // quotient for t ≠ 0.
  const ExprId cleared = clear_negative_powers(run, e, t, pool).value();
  const ExprId expected = pool.mul({pool.add({a, t}), inv(pool.add({I(1), pool.mul({I(2), t})}))});
  // The difference is simplified to 0 instead of comparing ids, since an equal result may group
  // its factors differently and would then be another node.
  EXPECT_EQ(simplify(sub(cleared, expected), pool).value, I(0)) << display_plain(pool, cleared);
  // A function of t is not a rational function of t: unchanged.
  const ExprId with_log = pool.mul({f("log", t), inv(t)});
  EXPECT_EQ(clear_negative_powers(run, with_log, t, pool).value(), with_log);
  EXPECT_EQ(merge_integer_powers(pw(pw(t, I(-1)), I(3)), pool), pw(t, I(-3)));
  // The inner exponent 1/2 is not an integer, so this tower is left as it stands, whereas (t⁻¹)³
  // above merges to t⁻³.
  EXPECT_EQ(merge_integer_powers(pw(pw(t, R(1, 2)), I(2)), pool), pw(pw(t, R(1, 2)), I(2)));
}

TEST_F(Limits, RamificationIndex) {
  struct Case {
    const char* what;
    ExprId expr;
    bool ok;
    std::uint32_t q;
  };
  // The index is the common denominator of the exponents of x: 1/2 and 1/3 give 6, 1/4 and 1/3
  // give 12. 12 is accepted while 13 and 15 are refused, so the bound lies at 12. A power of
  // another symbol does not count.
  const Case cases[] = {
      {"x^(1/2) + x^(1/3)", pool.add({pw(x, R(1, 2)), pw(x, R(1, 3))}), true, 6},
      {"sqrt(x)·cbrt(x)", pool.mul({f("sqrt", x), f("cbrt", x)}), true, 6},
      {"x^(1/4)·x^(1/3)", pool.mul({pw(x, R(1, 4)), pw(x, R(1, 3))}), true, 12},
      {"x^(1/5)·x^(1/3)", pool.mul({pw(x, R(1, 5)), pw(x, R(1, 3))}), false, 0},
      {"x^(1/13)", pw(x, R(1, 13)), false, 0},
      {"a^(1/2)·x: not in the variable", pool.mul({pw(a, R(1, 2)), x}), true, 1},
  };
  for (const Case& c : cases) {
    // Starts at 1, the neutral value for a least common multiple, and is set afresh for each row
    // so that one row's denominators do not carry over into the next.
    std::uint32_t q = 1;
    EXPECT_EQ(ramification_index(c.expr, x, q, pool), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(q, c.q) << c.what;
    }
  }
}

TEST_F(Limits, AsymptoticExpansion) {
  // Turns an error into a one-element list holding its message, so that one form of comparison
  // covers both outcomes. Terms are simplified before printing, which keeps the expected texts
  // independent of the raw form of the expansion.
  auto texts = [&](ExprId e, std::uint64_t n) {
    std::vector<std::string> out;
    Result<std::vector<ExprId>, AsymptoticError> r = asymptotic_expand(e, x, n, pool);
    if (!r.ok()) return std::vector<std::string>{r.error().display()};
    for (ExprId t : r.value()) out.push_back(display_plain(pool, simplify(t, pool).value));
    return out;
  };
  EXPECT_EQ(texts(inv(pool.add({x, I(1)})), 3), (std::vector<std::string>{"x^-1", "(-1 * x^-2)", "x^-3"}));
  EXPECT_EQ(texts(x, 0), (std::vector<std::string>{"n_terms must be >= 1"}));
  // The constant 0 has no leading term to build a scale on, and it is refused instead of giving an
  // empty list.
  EXPECT_EQ(texts(I(0), 2), (std::vector<std::string>{"asymptotic scale not supported by current rules"}));
  // exp overflows f64 at 10^4: nothing passes the gate.
  EXPECT_EQ(texts(pool.mul({pw(x, I(2)), f("exp", x)}), 2),
            (std::vector<std::string>{"asymptotic scale not supported by current rules"}));
  // log(x² + 1) = 2 log x + 1/x² + …: the remainder at 10^6 is rounding
  // noise, which the gate does not hold against the term.
  EXPECT_EQ(texts(f("log", pool.add({pw(x, I(2)), I(1)})), 2), (std::vector<std::string>{"(2 * log(x))", "x^-2"}));
  // log(x)·(1 + 1/x) through the scale factor log x.
  const std::vector<std::string> scaled = texts(pool.mul({f("log", x), pool.add({I(1), inv(x)})}), 2);
  EXPECT_EQ(scaled, (std::vector<std::string>{"log(x)", "(x^-1 * log(x))"}));
}

TEST_F(Limits, LeadingPower) {
  // Positive, so that √(t²) may be taken as t; for a Real t it would be |t|, which is not a power
  // of t.
  const ExprId t = pool.symbol("t", Domain::Positive);
  auto split = leading_power(f("sqrt", pool.add({pw(t, I(2)), pw(t, I(3))})), t, pool);
  ASSERT_TRUE(split.has_value());
  // t² + t³ = t²·(1 + t), so the root is t¹·√(1 + t): the exponent 1 and a remainder that is 1 at
  // t = 0.
  EXPECT_EQ(split->first, 1);
  EXPECT_EQ(display_plain(pool, split->second),
            display_plain(pool, simplify(f("sqrt", pool.add({I(1), t})), pool).value));
  // None of these three has an integer leading power at 0: √t has 1/2, log t grows more slowly
  // than any power of 1/t, and sin(1/t) oscillates.
  EXPECT_FALSE(leading_power(f("sqrt", t), t, pool).has_value());
  EXPECT_FALSE(leading_power(f("log", t), t, pool).has_value());
  EXPECT_FALSE(leading_power(f("sin", inv(t)), t, pool).has_value());
}

}  // namespace
}  // namespace veltrane
