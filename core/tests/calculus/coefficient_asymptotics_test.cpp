#include "calculus/coefficient_asymptotics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

struct CoefficientAsymptotics : ::testing::Test {
  ExprPool pool;
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId inv(ExprId b, std::int32_t k = 1) { return pool.pow(b, I(-k)); }
  ExprId zp(std::int32_t k) { return pool.pow(z, I(k)); }
  ExprId neg(ExprId e) { return pool.mul({I(-1), e}); }
};

std::vector<BigRat> Q(std::initializer_list<long> v) {
  std::vector<BigRat> out;
  for (long x : v) out.emplace_back(x);
  return out;
}

TEST(RationalCoeffs, TrimDegreeAndArithmetic) {
  EXPECT_EQ(trim_rational_coeffs(Q({1, 2, 0, 0})), Q({1, 2}));
  EXPECT_EQ(trim_rational_coeffs(Q({0, 0})), Q({0}));
  EXPECT_EQ(trim_rational_coeffs({}), Q({0}));
  EXPECT_EQ(rational_coeffs_degree(Q({0, 0, 3, 0})), 2U);
  EXPECT_EQ(rational_coeffs_degree(Q({0, 0})), 0U);
  EXPECT_EQ(rational_coeffs_mul(Q({1, 1}), Q({-1, 1})), Q({-1, 0, 1}));
  EXPECT_EQ(rational_coeffs_mul(Q({0}), Q({1, 1})), Q({0}));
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
  EXPECT_FALSE(expr_to_rational_data(pool.pow(pool.add({z, I(1)}), I(65)), z, pool));
}

TEST(NumericOGate, AcceptsAndStops) {
  const std::vector<double> ref = {1.0, 1.0, 1.0};
  EXPECT_EQ(numeric_o_gate({}, {{1.0}}), 0U);
  EXPECT_EQ(numeric_o_gate({NAN, 1.0, 1.0}, {{1.0, 1.0, 1.0}}), 0U);
  EXPECT_EQ(numeric_o_gate(ref, {{1.0, 1.0}}), 0U);
  EXPECT_EQ(numeric_o_gate(ref, {{1.0, 1.0, 1.0}}), 1U);  // exact residual 0
  // reference 1 + 1/k at k = 10, 100, 1000: two shrinking terms.
  const std::vector<double> r2 = {1.1, 1.01, 1.001};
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
  std::vector<double> re = {(*r)[0].real(), (*r)[1].real()};
  std::sort(re.begin(), re.end());
  EXPECT_NEAR(re[0], 1.0, 1e-12);
  EXPECT_NEAR(re[1], 2.0, 1e-12);
  ASSERT_TRUE(complex_poly_roots({1.0, 0.0, 0.0}));
  EXPECT_TRUE(complex_poly_roots({1.0, 0.0, 0.0})->empty());
  EXPECT_FALSE(complex_poly_roots({}));
}

TEST_F(CoefficientAsymptotics, FloatToRational) {
  EXPECT_EQ(float_to_rational_expr(pool, 0.5), pool.rational_i32(1, 2));
  EXPECT_EQ(float_to_rational_expr(pool, 2.0), I(2));
  EXPECT_EQ(float_to_rational_expr(pool, NAN), I(0));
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
  ASSERT_EQ(rep.derivation.size(), 2U);
  EXPECT_EQ(rep.derivation[0], "dominant pole at z ≈ 0.618033988750 with multiplicity 1");
  EXPECT_EQ(rep.derivation[1].rfind("leading constant by Richardson extrapolation of a_k/shape(k) at k = 40, 48: ", 0),
            0U);
  ASSERT_EQ(rep.terms.size(), 1U);
  // C·Wⁿ with W the golden ratio to 12 decimals and C ≈ φ/√5.
  const auto* term = std::get_if<node::Mul>(&pool.get(rep.terms[0]));
  ASSERT_NE(term, nullptr);
  ASSERT_EQ(term->args.size(), 2U);
  EXPECT_EQ(term->args[1], pool.pow(pool.rational(BigInt(1294427191), BigInt(800000000)), n));
  std::optional<BigRat> c = node_rational_value(pool, term->args[0]);
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->get_d(), (1 + std::sqrt(5.0)) / 2 / std::sqrt(5.0), 1e-9);
  ASSERT_EQ(rep.hypotheses.size(), 4U);
  EXPECT_EQ(rep.hypotheses[2].second, AsymptoticReport::Status::Assumed);
  ASSERT_EQ(rep.verification.size(), 4U);
  for (const auto& row : rep.verification) EXPECT_LT(row[3], 1e-9);
}

// Repeated poles: the exact squarefree decomposition gives the multiplicity,
// and a rational pole is exact, so a triple pole is found as well.
TEST_F(CoefficientAsymptotics, RepeatedPoles) {
  struct Case {
    std::int32_t power;
    const char* pole_line;
    const char* term;
  };
  // a_k = (k + 1)·2^k and (k + 1)(k + 2)/2·2^k; Richardson removes the 1/k
  // term of the ratio only, so the triple pole's constant is 1/2 − 1/1920.
  const Case cases[] = {
      {2, "dominant pole at z ≈ 0.500000000000 with multiplicity 2", "(n * 2^n)"},
      {3, "dominant pole at z ≈ 0.500000000000 with multiplicity 3", "(2^n * 499479166667/1000000000000 * n^2)"},
  };
  for (const Case& c : cases) {
    ExprId gf = inv(pool.add({I(1), pool.mul({I(-2), z})}), c.power);
    Result<AsymptoticReport, AsymptoticError> r = coefficient_asymptotics(gf, z, n, pool);
    ASSERT_TRUE(r.ok()) << c.power;
    EXPECT_EQ(r.value().derivation[0], c.pole_line);
    EXPECT_EQ(display_plain(pool, r.value().terms[0]), c.term);
  }
}

TEST_F(CoefficientAsymptotics, Declines) {
  using Kind = AsymptoticError::Kind;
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
  Result<AsymptoticReport, AsymptoticError> same = coefficient_asymptotics(inv(pool.add({I(1), neg(z)})), z, z, pool);
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(same.error().display(), "n_terms must be >= 1");
}

}  // namespace
}  // namespace veltrane
