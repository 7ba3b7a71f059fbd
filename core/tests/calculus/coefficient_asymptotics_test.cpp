/*
 * Tests the leading growth of a generating function's power-series coefficients, from the helpers
 * up to the full report. The first tests cover coefficient-list arithmetic, conversion of an
 * expression to numerator and denominator, the numeric gate, root finding and rounding to
 * rationals. The later ones run coefficient_asymptotics on functions of z and check the term in n,
 * its derivation and hypotheses, or the kind of refusal. Expected expressions are built in the
 * same pool as the results, because the comparisons are between ids.
 */
#include "calculus/coefficient_asymptotics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// The pool must stay declared before z and n, whose initializers use it. GoogleTest builds a new
// fixture for each test, so no ids carry over between tests.
struct CoefficientAsymptotics : ::testing::Test {
  ExprPool pool;
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId inv(ExprId b, std::int32_t k = 1) { return pool.pow(b, I(-k)); }
  ExprId zp(std::int32_t k) { return pool.pow(z, I(k)); }
  ExprId neg(ExprId e) { return pool.mul({I(-1), e}); }
};

// Coefficients run from the constant term upwards: Q({1, -1, -1}) is 1 − z − z².
std::vector<BigRat> Q(std::initializer_list<long> v) {
  std::vector<BigRat> out;
  for (long x : v) out.emplace_back(x);
  return out;
}

TEST(RationalCoeffs, TrimDegreeAndArithmetic) {
  EXPECT_EQ(trim_rational_coeffs(Q({1, 2, 0, 0})), Q({1, 2}));
  EXPECT_EQ(trim_rational_coeffs(Q({0, 0})), Q({0}));
  // The zero polynomial is the list {0}, and even an empty input is brought to that form.
  EXPECT_EQ(trim_rational_coeffs({}), Q({0}));
  EXPECT_EQ(rational_coeffs_degree(Q({0, 0, 3, 0})), 2U);
  // Zero and a nonzero constant both have degree 0, so the degree alone cannot tell them apart.
  EXPECT_EQ(rational_coeffs_degree(Q({0, 0})), 0U);
  EXPECT_EQ(rational_coeffs_mul(Q({1, 1}), Q({-1, 1})), Q({-1, 0, 1}));
  EXPECT_EQ(rational_coeffs_mul(Q({0}), Q({1, 1})), Q({0}));
  // (1 + z) + (−z) cancels the top coefficient, so the sum has to be trimmed to {1}.
  EXPECT_EQ(rational_coeffs_add(Q({1, 1}), Q({0, -1})), Q({1}));
  EXPECT_EQ(rational_coeffs_pow(Q({1, 1}), 2), Q({1, 2, 1}));
  EXPECT_EQ(rational_coeffs_pow(Q({0}), 0), Q({1}));
}

TEST_F(CoefficientAsymptotics, RationalData) {
  // 1/(1 − z − z²)
  ExprId fib = inv(pool.add({I(1), neg(z), neg(zp(2))}));
  std::optional<RationalData> d = expr_to_rational_data(fib, z, pool);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->numerator, Q({1}));
  EXPECT_EQ(d->denominator, Q({1, -1, -1}));
  EXPECT_FALSE(expr_to_rational_data(pool.pow(z, pool.rational_i32(1, 2)), z, pool));
  EXPECT_FALSE(expr_to_rational_data(pool.func("sin", {z}), z, pool));
  // (z + 1)^65 is a polynomial and still gives no data, so an empty result does not prove that an
  // expression is not rational.
  EXPECT_FALSE(expr_to_rational_data(pool.pow(pool.add({z, I(1)}), I(65)), z, pool));
}

TEST(NumericOGate, AcceptsAndStops) {
  const std::vector<double> ref = {1.0, 1.0, 1.0};
  // The result is how many leading terms are accepted. Each inner list holds one term's values at
  // the sample points of the reference; an empty reference, a NaN in it or a list of another
  // length accepts none.
  EXPECT_EQ(numeric_o_gate({}, {{1.0}}), 0U);
  EXPECT_EQ(numeric_o_gate({NAN, 1.0, 1.0}, {{1.0, 1.0, 1.0}}), 0U);
  EXPECT_EQ(numeric_o_gate(ref, {{1.0, 1.0}}), 0U);
  EXPECT_EQ(numeric_o_gate(ref, {{1.0, 1.0, 1.0}}), 1U);  // exact residual 0
  // reference 1 + 1/k at k = 10, 100, 1000: two shrinking terms.
  const std::vector<double> r2 = {1.1, 1.01, 1.001};
  // The first term leaves residuals 0.1, 0.01 and 0.001, which shrink relative to the reference;
  // the second removes them up to rounding, so both count.
  EXPECT_EQ(numeric_o_gate(r2, {{1.0, 1.0, 1.0}, {0.1, 0.01, 0.001}}), 2U);
  // A second term larger than the first stops at 1.
  EXPECT_EQ(numeric_o_gate(r2, {{1.0, 1.0, 1.0}, {2.0, 0.01, 0.001}}), 1U);
  // Relative residuals not falling by 1 %: stop at the current term.
  EXPECT_EQ(numeric_o_gate({1.5, 1.5, 1.5}, {{1.0, 1.0, 1.0}}), 0U);
  const auto rows = expansion_term_values({1.0}, {0.0}, {{1e-300}}, 1);
  EXPECT_DOUBLE_EQ(rows[0][3], 1.0);
}

TEST(ComplexPolyRoots, Cases) {
  std::optional<std::vector<std::complex<double>>> r = complex_poly_roots({2.0, -3.0, 1.0});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2U);
  // The roots 1 and 2 of 2 − 3x + x² may come in either order, so their real parts are sorted
  // before the comparison.
  std::vector<double> re = {(*r)[0].real(), (*r)[1].real()};
  std::sort(re.begin(), re.end());
  EXPECT_NEAR(re[0], 1.0, 1e-12);
  EXPECT_NEAR(re[1], 2.0, 1e-12);
  ASSERT_TRUE(complex_poly_roots({1.0, 0.0, 0.0}));
  // With its zero leading coefficients dropped this is the constant 1: a result with no roots,
  // unlike the empty list below, which gives no result.
  EXPECT_TRUE(complex_poly_roots({1.0, 0.0, 0.0})->empty());
  EXPECT_FALSE(complex_poly_roots({}));
}

TEST_F(CoefficientAsymptotics, FloatToRational) {
  EXPECT_EQ(float_to_rational_expr(pool, 0.5), pool.rational_i32(1, 2));
  EXPECT_EQ(float_to_rational_expr(pool, 2.0), I(2));
  // A NaN or an infinity has no exact value: none, never 0.
  for (double bad : {NAN, INFINITY, -INFINITY}) EXPECT_FALSE(float_to_rational_expr(pool, bad).has_value()) << bad;
  // The value is rounded to a multiple of 10^-12 rather than converted to the double's exact
  // binary fraction.
  EXPECT_EQ(float_to_rational_expr(pool, 1.0 / 3.0), pool.rational(BigInt("333333333333"), BigInt("1000000000000")));
  // Ties round away from zero.
  EXPECT_EQ(float_to_rational_expr(pool, -2.5, 1), I(-3));
  EXPECT_EQ(float_to_rational_expr(pool, 2.5, 1), I(3));
}

TEST_F(CoefficientAsymptotics, Fibonacci) {
  ExprId fib = inv(pool.add({I(1), neg(z), neg(zp(2))}));
  Result<AsymptoticReport, AsymptoticError> r = coefficient_asymptotics(fib, z, n, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const AsymptoticReport& rep = r.value();
  EXPECT_EQ(rep.method, "singularity-analysis");
  EXPECT_EQ(rep.rigor, AsymptoticReport::Rigor::NumericallyConsistent);
  ASSERT_EQ(rep.derivation.size(), 3U);
  // 1 − z − z² has the roots 0.618… and −1.618…; the one nearer 0 dominates, and its reciprocal is
  // the growth rate φ.
  EXPECT_EQ(rep.derivation[0], "dominant pole at z ≈ 0.618033988750 with multiplicity 1");
  EXPECT_EQ(rep.derivation[1].rfind("leading constant by Richardson extrapolation of a_k/shape(k) at k = 40, 48: ", 0),
            0U);
  ASSERT_EQ(rep.terms.size(), 1U);
  // a_n = F(n+1) ~ (φ/√5)·φⁿ with φ = (1 + √5)/2 and φ/√5 = 1/2 + √5/10,
  // both exact: no Float and no rational standing for an irrational.
  const ExprId sqrt5 = pool.pow(I(5), pool.rational_i32(1, 2));
  const ExprId phi = pool.add({pool.rational_i32(1, 2), pool.mul({pool.rational_i32(1, 2), sqrt5})});
  const ExprId c = pool.add({pool.rational_i32(1, 2), pool.mul({pool.rational_i32(1, 10), sqrt5})});
  // The expected product goes through simplify because the comparison needs the same form as the
  // report's term, not merely an equal value.
  const ExprId expected = simplify(pool.mul({c, pool.pow(phi, n)}), pool).value;
  EXPECT_EQ(rep.terms[0], expected) << display_plain(pool, rep.terms[0]);
  // The term against F(41) and F(49).
  for (const auto& [at, fib_value] : {std::pair{40.0, 165580141.0}, std::pair{48.0, 7778742049.0}}) {
    F64Bindings b;
    b[n] = at;
    // The coefficient at n is F(n+1), hence F(41) and F(49). The neglected pole contributes a
    // relative error of about 1e-17 at n = 40, far below the tolerance. A failed evaluation counts
    // as 0 and so fails the check.
    EXPECT_NEAR(eval_f64(rep.terms[0], b, pool).value_or(0.0) / fib_value, 1.0, 1e-12);
  }
  ASSERT_EQ(rep.hypotheses.size(), 4U);
  EXPECT_EQ(rep.hypotheses[2].second, AsymptoticReport::Status::Assumed);
  EXPECT_EQ(rep.hypotheses[3].second, AsymptoticReport::Status::Checked);
  ASSERT_EQ(rep.verification.size(), 4U);
  for (const auto& row : rep.verification) EXPECT_LT(row[3], 1e-9);
}

// A pole that is a root of an irreducible cubic has no closed form here: the
// constant and the growth are Floats.
TEST_F(CoefficientAsymptotics, PolesOfHigherDegreeGiveFloats) {
  // The only possible rational roots of 1 − z − z³ are ±1, where it is −1 and 3, so the cubic is
  // irreducible over the rationals.
  ExprId gf = inv(pool.add({I(1), neg(z), neg(zp(3))}));
  Result<AsymptoticReport, AsymptoticError> r = coefficient_asymptotics(gf, z, n, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const auto* term = std::get_if<node::Mul>(&pool.get(r.value().terms[0]));
  ASSERT_NE(term, nullptr);
  // Two factors, the constant and the growth power: a simple pole brings no power of n.
  ASSERT_EQ(term->args.size(), 2U);
  EXPECT_TRUE(std::holds_alternative<node::Float>(pool.get(term->args[0])));
  const auto* growth = std::get_if<node::Pow>(&pool.get(term->args[1]));
  ASSERT_NE(growth, nullptr);
  EXPECT_TRUE(std::holds_alternative<node::Float>(pool.get(growth->base)));
  // The same hypothesis is Checked for the Fibonacci function, whose constants are exact.
  EXPECT_EQ(r.value().hypotheses[3].second, AsymptoticReport::Status::Assumed);
}

// Repeated poles: the exact squarefree decomposition gives the multiplicity,
// and a rational pole is exact, so a triple pole is found as well.
TEST_F(CoefficientAsymptotics, RepeatedPoles) {
  struct Case {
    std::int32_t power;
    const char* pole_line;
    const char* term;
  };
  // a_k = (k + 1)·2^k and (k + 1)(k + 2)/2·2^k: the rational pole gives the
  // constants 1 and 1/2 exactly (Richardson's fit of the triple pole's is
  // 1/2 − 1/1920, close enough to confirm it).
  const Case cases[] = {
      {2, "dominant pole at z ≈ 0.500000000000 with multiplicity 2", "(n * 2^n)"},
      {3, "dominant pole at z ≈ 0.500000000000 with multiplicity 3", "(2^n * 1/2 * n^2)"},
  };
  for (const Case& c : cases) {
    // The function is (1 − 2z)^(−power), with its pole at 1/2. Only the leading part of each
    // coefficient is expected: (k + 1)·2^k gives n·2^n. The expected strings also fix the order in
    // which factors are displayed.
    ExprId gf = inv(pool.add({I(1), pool.mul({I(-2), z})}), c.power);
    Result<AsymptoticReport, AsymptoticError> r = coefficient_asymptotics(gf, z, n, pool);
    ASSERT_TRUE(r.ok()) << c.power;
    EXPECT_EQ(r.value().derivation[0], c.pole_line);
    EXPECT_EQ(display_plain(pool, r.value().terms[0]), c.term);
  }
}

TEST_F(CoefficientAsymptotics, Declines) {
  using Kind = AsymptoticError::Kind;
  // Poles of equal modulus leave no single dominant one: 1/(1 − z²) has the coefficients 1, 0, 1,
  // 0, …. A polynomial's coefficients are zero from some index on, so they have no growth to
  // describe. The zero function is refused with a different kind from the others.
  const std::pair<ExprId, Kind> cases[] = {
      {inv(pool.add({I(1), neg(zp(2))})), Kind::ScaleUnsupported},  // poles ±1
      {inv(pool.add({I(1), zp(2)})), Kind::ScaleUnsupported},       // poles ±i
      {inv(z), Kind::ScaleUnsupported},                             // not regular at 0
      {pool.add({I(1), z}), Kind::ScaleUnsupported},                // a polynomial
      {I(0), Kind::GateRejected},
      {pool.mul({pool.func("sin", {z}), inv(pool.add({I(1), neg(z)}))}), Kind::ScaleUnsupported},
  };
  for (const auto& [gf, kind] : cases) {
    Result<AsymptoticReport, AsymptoticError> r = coefficient_asymptotics(gf, z, n, pool);
    ASSERT_FALSE(r.ok()) << display_plain(pool, gf);
    EXPECT_EQ(r.error().kind, kind) << display_plain(pool, gf);
  }
  // The series variable and the index must be different symbols; here z is passed as both.
  Result<AsymptoticReport, AsymptoticError> same = coefficient_asymptotics(inv(pool.add({I(1), neg(z)})), z, z, pool);
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(same.error().display(), "n_terms must be >= 1");
}

}  // namespace
}  // namespace veltrane
