/*
 * Exercises the integration of B·√P for a weight B and a radicand P, from the final verdict down
 * to the linear solver. The fixture tests go through run and expect either an antiderivative with
 * a single logged step, or an error whose kind and full text must match and whose log is empty.
 * The ansatz tests work one layer lower, on a rational b with B = b′ + (P′/2P)·b, which makes b·√P
 * a primitive. Expected expressions are compared by id, so they have to be built in the pool that
 * produced the result.
 */
#include "integrate/algebraic/sqrt_rde.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "diff/diff.hpp"
#include "budget/budget.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

// Coefficients run from the constant term upwards, so {1, 0, 0, 1} is x³ + 1. Trimming drops zero
// leading coefficients, which would otherwise upset degrees and comparisons.
QPoly srp(std::initializer_list<BigRat> cs) {
  QPoly p(cs);
  qpoly_trim(p);
  return p;
}

// A degree k needs k + 1 entries, with c in the last one. A zero c would leave an untrimmed zero
// polynomial.
QPoly sr_monomial(std::size_t k, const BigRat& c = BigRat(1)) {
  QPoly p(k + 1, BigRat(0));
  p[k] = c;
  return p;
}

// Expected at the end of the genus-1 texts for algebraic residues, undecided and torsion. The
// genus-2 cases pass an empty suffix, and the non-torsion text has no suffix at either genus.
const std::string kGenusOneSuffix =
    ".  This is not the genus-\u22652 Coates gap: a genus-1 curve reaches this deg P \u2265 3 fallback only when the "
    "genus-0/1 routes upstream (rational parametrisation, the genus-1 elliptic capstone) have already declined";

// The genus is taken from the caller and not derived from d, so a wrong pair in a case shows up as
// a text mismatch. ReadsTheRadicandExactly ties this wording to curve_genus.
std::string sr_curve(int d, int g) {
  return "on y\u00B2 = P, deg P = " + std::to_string(d) + " squarefree \u21D2 genus " + std::to_string(g);
}

std::string sr_algebraic_residues(int d, int g, const std::string& suffix) {
  return "logarithmic part with algebraic residues " + sr_curve(d, g) +
         ": not decided (a torsion log part is not yet emittable on this route, or the residue tower is out of the "
         "handled scope \u2014 non-Galois tower / base degree \u2265 3)" +
         suffix;
}

std::string sr_undecided(int d, int g, const std::string& suffix) {
  return "NotDecided: residue divisor " + sr_curve(d, g) +
         ": FIND-ORDER could not decide whether the divisor is torsion, so elementarity is unknown" + suffix;
}

// The order belongs to the residue divisor, the difference of two opposite points, and not to one
// point. Doubling a point of order 5 leaves order 5, while doubling one of order 6 gives 3, hence
// the 5 and the 3 in the two torsion cases.
std::string sr_torsion(int d, int g, int order, const std::string& suffix) {
  return "NotDecided: torsion logarithmic part " + sr_curve(d, g) +
         ": the residue divisor is torsion (FIND-ORDER order " + std::to_string(order) +
         "), but the Coates construction did not yield a gate-verified antiderivative in the handled scope "
         "(odd-degree/imaginary model only, or the constructed argument failed the d/dx F = B\u00B7\u221AP check)" +
         suffix;
}

// The pool must stay declared before x, because members are initialised in declaration order and x
// is created in the pool. Each test gets a fresh fixture, so ids do not carry over between tests.
struct SqrtRde : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(int n) { return pool.integer(n); }
  ExprId pw(ExprId b, int e) { return pool.pow(b, I(e)); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId poly(const QPoly& p) { return qpoly_to_expr(p, x, pool); }
  ExprId over(ExprId num, ExprId den) { return mul({num, pw(den, -1)}); }
  ExprId lin(int c) { return add({x, I(c)}); }  // x + c
  Result<ExprId, IntegrateError> run(ExprId B, ExprId P, DerivationLog& log) {
    // The radical is built here from the same P that is passed as the radicand, so the two
    // arguments cannot disagree.
    return alg_integral_part_sqrt(B, P, pool.func("sqrt", {P}), x, pool, log);
  }
  // F′ = B·√P at points where P > 0, by central differences on the f64
  // evaluator (independent of the route's own check).
  void expect_antiderivative(ExprId F, ExprId B, ExprId P, const std::vector<double>& points, const char* what) {
    const ExprId integrand = mul({B, pool.func("sqrt", {P})});
    for (double xv : points) {
      // A central difference has an error of order h², about 1e-10 here, and rounding adds roughly
      // 1e-16/h = 1e-11 for values near 1. Both stay well below the tolerance of 1e-6.
      const double h = 1e-5;
      const std::optional<double> a = eval_f64_at(F, x, xv + h, pool);
      const std::optional<double> b = eval_f64_at(F, x, xv - h, pool);
      const std::optional<double> want = eval_f64_at(integrand, x, xv, pool);
      // Guards the dereferences below. A failing ASSERT returns from this helper only, so the
      // calling test goes on with its next case.
      ASSERT_TRUE(a && b && want) << what << " at " << xv;
      // The added 1 keeps an absolute tolerance of 1e-6 where the integrand is close to zero; for
      // large values the tolerance grows with them.
      EXPECT_NEAR((*a - *b) / (2 * h), *want, 1e-6 * (1 + std::abs(*want))) << what << " at " << xv;
    }
  }
};

// Every verdict of the route, with its variant and its text.
TEST_F(SqrtRde, VerdictTexts) {
  using K = IntegrateError::Kind;
  const ExprId quintic = add({pw(x, 5), I(1)});
  struct Case {
    const char* what;
    ExprId B;
    ExprId P;
    K kind;
    std::string text;
  };
  // The order of the route's checks matters to these cases: the first one has a bad weight as well
  // as a bad radicand, and the radicand must be reported. NonElementary is expected only where a
  // proof exists, NotImplemented where the question stays open. In the x^600 case Q = 2(x⁵ +
  // 1)·x^600 has degree 605, and taking off deg P − 1 = 4 gives the 601 for deg A.
  const std::vector<Case> cases = {
      {"radicand before weight", pool.func("exp", {x}), add({pool.func("sqrt", {x}), I(1)}), K::NotImplemented,
       "radicand P is not a polynomial in the variable"},
      {"weight", pool.func("exp", {x}), quintic, K::NotImplemented, "weight B is not a rational function"},
      {"degree two", I(1), add({pw(x, 2), I(1)}), K::NotImplemented, "expected deg P \u2265 3 here"},
      {"x²·(x + 1) with 1/x²", pw(x, -2), add({pw(x, 3), pw(x, 2)}), K::NotImplemented,
       "non-squarefree radicand at deg \u2265 3"},
      // Residue ±√2 over ∞: not rational.
      {"irrational residue at infinity", pw(x, -3), add({mul({I(2), pw(x, 4)}), I(1)}), K::NotImplemented,
       "residue divisor completeness could not be certified (a place over \u221E or an algebraic branch place is "
       "outside the enumerated scope) \u2014 no verdict is safe on a partial divisor"},
      {"linear component, non-torsion", pw(lin(-1), -1), add({pw(x, 5), x, I(1)}), K::NonElementary,
       "Trager \u211A-basis criterion: a residue component is non-torsion \u21D2 no elementary logarithmic part"},
      {"quadratic component, non-torsion", pw(add({pw(x, 2), I(-3)}), -1), quintic, K::NonElementary,
       "Trager \u211A-basis criterion: a residue component is non-torsion \u21D2 no elementary logarithmic part"},
      {"algebraic residues, genus one", pw(lin(-1), -1), add({pw(x, 3), I(2)}), K::NotImplemented,
       sr_algebraic_residues(3, 1, kGenusOneSuffix)},
      // (0, ±i) on y² = x⁵ − 1.
      {"algebraic residues, genus two", pw(x, -1), add({pw(x, 5), I(-1)}), K::NotImplemented,
       sr_algebraic_residues(5, 2, "")},
      {"empty divisor, no rational b", I(1), add({pw(x, 3), x}), K::NonElementary,
       "\u222B B\u00B7\u221AP over a genus \u2265 1 curve with no logarithmic part (certified-complete empty residue "
       "divisor) and no algebraic primitive (the Risch DE b' + (P'/2P)b = B provably has no rational solution): "
       "non-elementary"},
      // deg A would be 601, past the ansatz bound.
      {"empty divisor, equation not decided", pw(x, 600), quintic, K::NotImplemented,
       "no logarithmic part, but the Risch DE b' + (P'/2P)b = B was not decided \u2014 an unsolved DE is not a proof "
       "that no algebraic primitive exists"},
      {"non-torsion, genus two", pw(lin(-1), -1), add({pw(x, 5), mul({I(-1), x}), I(1)}), K::NonElementary,
       "residue divisor is non-torsion (FIND-ORDER): no elementary log part"},
      {"non-torsion, genus one", pw(lin(-3), -1), add({pw(x, 3), I(-2)}), K::NonElementary,
       "residue divisor is non-torsion (FIND-ORDER): no elementary log part"},
      // Even degree without a rational root to move to infinity.
      {"undecided, genus two", pw(x, -1), add({pw(x, 6), x, I(1)}), K::NotImplemented, sr_undecided(6, 2, "")},
      // The two places over ∞ of y² = x⁴ + 1.
      {"undecided, genus one", over(x, add({pw(x, 4), I(1)})), add({pw(x, 4), I(1)}), K::NotImplemented,
       sr_undecided(4, 1, kGenusOneSuffix)},
      // √(x⁵ + 1)/x needs an algebraic part beside the logarithm.
      {"torsion, logarithm alone fails", pw(x, -1), quintic, K::NotImplemented, sr_torsion(5, 2, 5, "")},
      // (2, 3) has order 6 on y² = x³ + 1, the divisor (2, 3) − (2, −3) order 3.
      {"torsion, genus one", pw(lin(-2), -1), add({pw(x, 3), I(1)}), K::NotImplemented,
       sr_torsion(3, 1, 3, kGenusOneSuffix)},
  };
  // A new log per case makes the emptiness check below speak for this run alone.
  for (const Case& c : cases) {
    DerivationLog log;
    auto r = run(c.B, c.P, log);
    // The streamed message is evaluated only when the assertion fails, so r.value() is not read on
    // an error result.
    ASSERT_FALSE(r.ok()) << c.what << " gave " << display_plain(pool, r.value());
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    EXPECT_EQ(r.error().text, c.text) << c.what;
    // A run that ends in an error must leave no step behind, or a caller that tries another route
    // would carry a stale derivation.
    EXPECT_TRUE(log.steps.empty()) << c.what;
  }
}

TEST_F(SqrtRde, Answers) {
  struct Case {
    const char* what;
    ExprId B;
    ExprId P;
    const char* tag;
    std::vector<double> points;
  };
  const ExprId cubic = add({pw(x, 3), I(1)});
  const ExprId quintic = add({pw(x, 5), I(1)});
  // Integrands with √P in the denominator are entered through 1/√P = √P/P, so dx/(x·√P) has the
  // weight 1/(x·P). In the third case B equals P′/(2P), which the constant b = 1 solves, and √P
  // itself is an antiderivative. Sample points must keep P positive and stay clear of poles.
  const std::vector<Case> cases = {
      {"x²·√(x³ + 1)", pw(x, 2), cubic, "alg_integral_part_sqrt", {0.4, 1.3, 2.2}},
      // Not squarefree, yet b = (2/5)·x solves the equation.
      {"√(x³)", I(1), pw(x, 3), "alg_integral_part_sqrt", {0.5, 1.7}},
      {"(5x⁴ + 1)/(2(x⁵ + x))·√(x⁵ + x)",
       over(add({mul({I(5), pw(x, 4)}), I(1)}), mul({I(2), add({pw(x, 5), x})})),
       add({pw(x, 5), x}),
       "alg_integral_part_sqrt",
       {0.6, 1.9}},
      {"dx/(x·√(x⁵ + 1))", pw(mul({x, quintic}), -1), quintic, "genus2_coates_torsion_log", {0.3, 1.1, 2.5}},
      // The check falls back on the negative points; the answer is real on (0, 1).
      {"dx/(x·√(1 − x⁵))",
       pw(mul({x, add({I(1), mul({I(-1), pw(x, 5)})})}), -1),
       add({I(1), mul({I(-1), pw(x, 5)})}),
       "genus2_coates_torsion_log",
       {0.1, 0.3, 0.8}},
  };
  for (const Case& c : cases) {
    DerivationLog log;
    auto r = run(c.B, c.P, log);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text;
    // Must be an ASSERT, because the next lines index steps[0].
    ASSERT_EQ(log.steps.size(), 1u) << c.what;
    EXPECT_STREQ(log.steps[0].rule, c.tag) << c.what;
    EXPECT_EQ(log.steps[0].after, r.value()) << c.what;
    // The numeric check is what shows the answer to be right; the tag and the log only show which
    // route gave it.
    expect_antiderivative(r.value(), c.B, c.P, c.points, c.what);
  }
  // The algebraic part's step goes from the weight to b·√P.
  DerivationLog log;
  // Repeats the first case of the table. Had that failed, the ASSERT in the loop would have ended
  // the test, so value() is read here without a check.
  const ExprId F = run(pw(x, 2), cubic, log).value();
  EXPECT_EQ(log.steps[0].before, pw(x, 2));
  // Here b = (2/9)(x³ + 1), and differentiating (2/9)(x³ + 1)^(3/2) gives (2/9)·(3/2)·3x² = x²
  // times the root.
  EXPECT_EQ(F, mul({poly(srp({BigRat(2, 9), 0, 0, BigRat(2, 9)})), pool.func("sqrt", {cubic})}));
}

TEST_F(SqrtRde, ReadsTheRadicandExactly) {
  // x·(x² + 1)·(x + 2) multiplied out: a quartic read from a product.
  const ExprId P = mul({x, add({pw(x, 2), I(1)}), lin(2)});
  auto in = sqrt_rde_input(I(1), P, x, pool);
  ASSERT_TRUE(in.ok());
  // The product is x⁴ + 2x³ + x² + 2x, listed from the constant term up, so the leading 0 is the
  // missing constant.
  EXPECT_EQ(in.value().p, srp({0, 2, 1, 2, 1}));
  // For a squarefree P the genus is (deg P − 1)/2 rounded down: 2 for degree 5, and 1 for degree
  // 4.
  EXPECT_EQ(curve_genus(srp({1, 0, 0, 0, 0, 1})), sr_curve(5, 2));
  EXPECT_EQ(curve_genus(srp({1, 0, 0, 0, 1})), sr_curve(4, 1));
}

TEST(SqrtRdeAnsatz, Statuses) {
  using K = SqrtRdeStatus::Kind;
  const QPoly cubic = srp({1, 0, 0, 1});
  // B = 1 on x³ + x: columns 3x² + 1 and 5x³ + 3x against Q = 2x³ + 2x.
  auto none = sqrt_rde_ansatz(srp({0, 1, 0, 1}), RatFn::from_i64(1));
  ASSERT_TRUE(none.ok());
  // The x³ row asks 5c = 2 and the x row asks 3c = 2, so no coefficient c fits. That contradiction
  // is a proof, hence Unsolvable and not NotDecided.
  EXPECT_EQ(none.value().kind, K::Unsolvable);
  // x² on x³ + 1: b = (2/9)(x³ + 1).
  auto solved = sqrt_rde_ansatz(cubic, RatFn::from_poly(srp({0, 0, 1})));
  ASSERT_TRUE(solved.ok());
  EXPECT_EQ(solved.value().kind, K::Solved);
  // With Q = 2x⁵ + 2x², the column of x³ is 9x⁵ + 6x² and that of 1 is 3x². The x⁵ row gives 2/9,
  // and the x² row then leaves 2 − 4/3 = 2/3, so the constant is 2/9 too.
  EXPECT_EQ(RatFn::make(solved.value().a, solved.value().e), RatFn::from_poly(srp({BigRat(2, 9), 0, 0, BigRat(2, 9)})));
  // 1/x on x⁵ + 1: Q = 2(x⁵ + 1)/x is no polynomial.
  auto pole = sqrt_rde_ansatz(srp({1, 0, 0, 0, 0, 1}), RatFn::make(srp({1}), srp({0, 1})));
  EXPECT_EQ(pole.value().kind, K::Unsolvable);
  // Unsolvable would be false for x²(x + 1): b = (2/15)(3x − 2)(x + 1)/x solves the equation, with
  // a pole at the double root of P. A failed search therefore proves nothing when P has a repeated
  // factor.
  EXPECT_EQ(sqrt_rde_ansatz(srp({0, 0, 1, 1}), RatFn::from_i64(1)).value().kind, K::NotDecided);
  auto zero = sqrt_rde_ansatz(cubic, RatFn::from_i64(0));
  EXPECT_EQ(zero.value().kind, K::Solved);
  // The zero polynomial is the empty coefficient list, so b = 0 comes back as an empty numerator.
  EXPECT_TRUE(zero.value().a.empty());
}

// b with a double pole comes back through the denominator E = gcd(den, den′).
TEST(SqrtRdeAnsatz, DenominatorFromTheRepeatedFactors) {
  const QPoly p = srp({1, 0, 0, 0, 0, 1});
  const RatFn b = RatFn::make(srp({3, 1}), qpoly_mul(srp({-1, 1}), srp({-1, 1})));  // (x + 3)/(x − 1)²
  // B = b′ + (P′/2P)·b.
  const RatFn B =
      RatFn::add(b.derivative(), RatFn::mul(RatFn::make(qpoly_derivative(p), qpoly_scale(p, BigRat(2))), b));
  // Differentiating b raises its pole at 1 to order three, so den is (x − 1)³(x⁵ + 1) up to a
  // constant. Its gcd with den′ is (x − 1)², which is exactly the denominator of b.
  auto r = sqrt_rde_ansatz(p, B);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().kind, SqrtRdeStatus::Kind::Solved);
  EXPECT_EQ(RatFn::make(r.value().a, r.value().e), b);
}

// deg A ≤ 512 builds the system of 513 unknowns; 513 is not tried.
TEST(SqrtRdeAnsatz, DegreeBound) {
  const QPoly cubic = srp({1, 0, 0, 1});
  // B = x^k: Q = 2(x³ + 1)·x^k, n = k + 1.
  auto at_bound = sqrt_rde_ansatz(cubic, RatFn::from_poly(sr_monomial(511)));
  ASSERT_TRUE(at_bound.ok());
  // Only a decision is asked for, either Solved or Unsolvable. What this case pins is that degree
  // 512 is still tried.
  EXPECT_NE(at_bound.value().kind, SqrtRdeStatus::Kind::NotDecided);
  auto past = sqrt_rde_ansatz(cubic, RatFn::from_poly(sr_monomial(512)));
  ASSERT_TRUE(past.ok());
  EXPECT_EQ(past.value().kind, SqrtRdeStatus::Kind::NotDecided);
}

// The augmented system: inconsistent exactly when a pivot falls in the
// right-hand column; free unknowns are 0.
TEST(SqrtRdeAnsatz, SolveAugmentedSystem) {
  auto q = [](std::initializer_list<long> v) {
    std::vector<BigRat> out;
    for (long c : v) out.emplace_back(c);
    return out;
  };
  struct Case {
    const char* what;
    std::vector<BigRat> entries;
    std::size_t rows;
    std::size_t n;
    std::optional<std::vector<BigRat>> want;
  };
  // Entries are stored row by row, n coefficients followed by the right-hand side. In the first
  // case the second row cancels, leaving a + b = 2 with b free, so b = 0 and a = 2. With 5 in
  // place of 4 that row becomes 0 = 1.
  const std::vector<Case> cases = {
      {"free unknown", q({1, 1, 2, 2, 2, 4}), 2, 2, q({2, 0})},
      {"inconsistent", q({1, 1, 2, 2, 2, 5}), 2, 2, std::nullopt},
      {"zero row with zero side", q({0, 0, 0}), 1, 2, q({0, 0})},
      {"zero row with a side", q({0, 0, 1}), 1, 2, std::nullopt},
      {"second unknown only", q({0, 2, 6}), 1, 2, q({0, 3})},
  };
  for (const Case& c : cases) EXPECT_EQ(sqrt_rde_solve(c.entries, c.rows, c.n), c.want) << c.what;
}

// The weight x^300 gives deg A = 301, inside the ansatz bound of 512, so the error must come from
// the cancellation and not from the size limit.
TEST_F(SqrtRde, BudgetStopIsReported) {
  request_cancel();
  DerivationLog log;
  auto r = run(pw(x, 300), add({pw(x, 5), I(1)}), log);
  // Cleared before the first assertion, because a failing ASSERT returns at once and would leave
  // the request standing for later tests.
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_budget_text(r.error())) << r.error().text;
}

}  // namespace
}  // namespace veltrane
