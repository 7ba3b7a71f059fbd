// Characteristic polynomials and closed-form spectra: the exact route
// against the cofactor expansion, the factor degrees 1 to 3 (every spectrum
// confirmed by the numeric check), display order, the symbolic 2×2 and 3×3
// formulas and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "eigen_fixture.hpp"
#include "eval/backends.hpp"
#include "matrix/eigenvalue_check.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class Spectra : public EigenFixture {
 protected:
  Spectrum spec(const Matrix& m) {
    Result<Spectrum, EigenError> s = eigenvals(m, pool);
    EXPECT_TRUE(s.ok()) << m.fmt(pool) << ": " << (s.ok() ? "" : s.error().display());
    return s.ok() ? s.value() : Spectrum{};
  }
  // The spectrum passes the numeric check at all six probes.
  void expect_confirmed(const Matrix& m, const Spectrum& s) {
    std::vector<ExprId> all;
    std::size_t total = 0;
    for (const auto& [v, k] : s) {
      all.insert(all.end(), k, v);
      total += k;
    }
    EXPECT_EQ(total, m.rows);
    const Result<SpectrumCheck, SpectrumReport> c = check_spectrum_numerically(m, all, pool);
    ASSERT_TRUE(c.ok()) << m.fmt(pool);
    EXPECT_EQ(c.value(), (SpectrumCheck{SpectrumCheck::Kind::Confirmed, 6})) << m.fmt(pool);
  }
  // The spectrum is confirmed and, when `want` is not empty, has these
  // texts and multiplicities in this order.
  void expect_spectrum(const Matrix& m, const std::vector<std::pair<std::string, std::size_t>>& want) {
    const Spectrum s = spec(m);
    expect_confirmed(m, s);
    if (want.empty()) return;
    ASSERT_EQ(s.size(), want.size()) << m.fmt(pool);
    for (std::size_t k = 0; k < s.size(); ++k) {
      EXPECT_EQ(text(s[k].first), want[k].first);
      EXPECT_EQ(s[k].second, want[k].second);
    }
  }
  // The companion matrix of the monic polynomial with these coefficients
  // (lowest degree first, leading 1 implied).
  Matrix companion(const std::vector<long>& low) {
    const std::size_t d = low.size();
    Matrix m{std::vector<ExprId>(d * d, n(0)), d, d};
    for (std::size_t k = 1; k < d; ++k) m.entries[k * d + k - 1] = n(1);
    for (std::size_t i = 0; i < d; ++i) m.entries[i * d + d - 1] = n(-low[i]);
    return m;
  }
};

TEST_F(Spectra, ExactCharacteristicPolynomialAgreesWithTheExpansion) {
  const Matrix cases[] = {
      ints({{1, 2}, {3, 4}}),
      rows({{r(1, 2), n(1), r(5, 2), r(3, 2)},
            {r(-1, 2), n(2), r(3, 2), r(-1, 2)},
            {r(3, 2), n(-2), r(-3, 2), r(5, 2)},
            {n(2), n(-3), n(-2), n(5)}}),
      ints({{2, 1, -3}, {0, 2, 3}, {7, 0, 2}}),
  };
  for (const Matrix& m : cases) {
    Result<CharPoly, EigenError> c = characteristic_polynomial(m, pool);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.value().exact.has_value());
    // det(λI − M) by cofactors, in the same λ.
    const ExprId lambda = c.value().lambda;
    Matrix shifted = m;
    for (std::size_t i = 0; i < m.rows; ++i) {
      for (std::size_t j = 0; j < m.cols; ++j) {
        const ExprId neg = pool.mul({n(-1), m.at(i, j)});
        shifted.entries[i * m.cols + j] = i == j ? pool.add({lambda, neg}) : neg;
      }
    }
    const ExprId det = shifted.det(pool).value();
    const ExprId gap = simplify_expanded(pool.add({det, pool.mul({n(-1), c.value().poly})}), pool).value;
    EXPECT_EQ(expr_rational_value(pool, gap), BigRat(0)) << m.fmt(pool) << ": " << text(gap);
    // The cleared integer polynomial has the same roots: proportional.
    const UniPoly from_expr = int_poly_from_expr(c.value().poly, lambda, pool).value();
    const std::vector<BigInt> a = fmpz_poly_coeffs_to_vec(from_expr.poly);
    const std::vector<BigInt> b = fmpz_poly_coeffs_to_vec(*c.value().exact);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k] * b.back(), b[k] * a.back());
  }
}

TEST_F(Spectra, EveryCallTakesAFreshLambda) {
  const Matrix m = ints({{1, 2}, {3, 4}});
  const auto first = characteristic_polynomial_lambda_minus_m(m, pool).value();
  const auto second = characteristic_polynomial_lambda_minus_m(m, pool).value();
  EXPECT_NE(first.second, second.second);
  EXPECT_EQ(text(first.second).rfind("__eigen_lambda_", 0), 0u);
  const UniPoly p = int_poly_from_expr(first.first, first.second, pool).value();
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(p.poly), (std::vector<BigInt>{-2, -5, 1}));
  EXPECT_EQ(characteristic_polynomial_lambda_minus_m(ints({{1, 2, 3}}), pool).error().kind,
            EigenError::Kind::NotSquare);
  // Symbolic entries go by the determinant: λ² − 2xλ + x² − 1.
  const auto sym = characteristic_polynomial_lambda_minus_m(rows({{x, n(1)}, {n(1), x}}), pool).value();
  const ExprId l = sym.second;
  const ExprId want = pool.add({pool.pow(l, n(2)), pool.mul({n(-2), x, l}), pool.pow(x, n(2)), n(-1)});
  EXPECT_TRUE(is_zero(pool.add({sym.first, pool.mul({n(-1), want})})));
}

TEST_F(Spectra, RationalFactorsOfDegreeOneToThree) {
  struct Case {
    Matrix m;
    std::vector<std::pair<std::string, std::size_t>> want;  // texts and multiplicities, or empty: any
  };
  const Case cases[] = {
      {ints({{2, 0}, {0, 3}}), {{"2", 1}, {"3", 1}}},
      {ints({{1, 1}, {0, 1}}), {{"1", 2}}},
      // Display order is byte order of the texts: "10" before "9".
      {ints({{9, 0}, {0, 10}}), {{"10", 1}, {"9", 1}}},
      {ints({{0, -1}, {1, 0}}), {}},
      {ints({{1, 2}, {3, 4}}), {}},
      {ints({{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}), {{"2", 3}}},
      // Cubics: three real roots (trigonometric form), one real root
      // (Cardano with real cube roots), radicands of either sign.
      {companion({1, -3, 0}), {}},
      {companion({-2, 0, 0}), {}},
      {companion({2, 0, 0}), {}},
      {companion({-1, -1, 0}), {}},
      {companion({5, -1, 3}), {}},
      // Δ a rational square (p = 0): λ³ − 117 and (λ − 1)³ + 117, whose
      // radicands 117/2 ± √(13689/4) read in doubles left a cube root of
      // the rounding error in the roots, and the check refused them.
      {companion({-117, 0, 0}), {}},
      {ints({{4, -2, -5}, {0, -4, 4}, {3, -1, 3}}), {}},
      // A cubic and a linear factor together, with a repeated root.
      {rows({{n(0), n(0), n(-7), n(0)}, {n(1), n(0), n(3), n(0)}, {n(0), n(1), n(0), n(0)}, {n(0), n(0), n(0), n(4)}}),
       {}},
  };
  for (const Case& c : cases) expect_spectrum(c.m, c.want);
  // Rational eigenvalues are Rational nodes.
  const Spectrum s = spec(ints({{2, 0}, {0, 3}}));
  EXPECT_TRUE(std::holds_alternative<node::Rational>(pool.get(s[0].first)));
}

TEST_F(Spectra, IrreducibleQuarticHasNoClosedForm) {
  const Result<Spectrum, EigenError> s = eigenvals(companion({-2, 0, 0, 0}), pool);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, EigenError::Kind::NoClosedForm);
  EXPECT_EQ(s.error().degree, 4u);
  EXPECT_EQ(s.error().code(), "E-EIGEN-004");
  EXPECT_FALSE(s.error().spectrum.has_value());
}

TEST_F(Spectra, SymbolicTwoByTwo) {
  // Δ = 4: two simple eigenvalues x ± 1.
  const Spectrum two = spec(rows({{x, n(1)}, {n(1), x}}));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].second, 1u);
  expect_confirmed(rows({{x, n(1)}, {n(1), x}}), two);
  // Δ proven zero: one double eigenvalue.
  const Spectrum one = spec(rows({{x, n(0)}, {n(0), x}}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].first, x);
  EXPECT_EQ(one[0].second, 2u);
  // Δ = g(x)² + 4g(y) with g unknown: the two roots may coincide, so no
  // spectrum of two simple eigenvalues; the undecided Δ is named.
  const ExprId gx = pool.func("g_unknown", {x});
  const ExprId gy = pool.func("g_unknown", {y});
  const Result<Spectrum, EigenError> undecided = spectrum(rows({{gx, n(1)}, {gy, n(0)}}), pool);
  ASSERT_FALSE(undecided.ok());
  EXPECT_EQ(undecided.error().kind, EigenError::Kind::NoClosedForm);
  ASSERT_TRUE(undecided.error().zero_test.has_value());
  EXPECT_NE(undecided.error().zero_test->text.find("g_unknown"), std::string::npos);
}

TEST_F(Spectra, SymbolicThreeByThree) {
  // The same symbol on the diagonal of a triangular matrix: p = q = 0.
  const Matrix tri = rows({{x, n(1), y}, {n(0), x, n(2)}, {n(0), n(0), x}});
  const Spectrum s = spec(tri);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].first, x);
  EXPECT_EQ(s[0].second, 3u);
  // Diagonal x, x + 1, x + 2: three distinct closed forms that check out.
  const Matrix d = rows({{x, n(0), n(0)}, {n(0), pool.add({x, n(1)}), n(0)}, {n(1), n(0), pool.add({x, n(2)})}});
  const Spectrum three = spec(d);
  EXPECT_EQ(three.size(), 3u);
  expect_confirmed(d, three);
  // Not a cubic in λ (Piecewise counts as depending on λ), another order:
  // not rational functions of symbols, so not factored either.
  const ExprId pw = pool.piecewise({{pool.gt(x, n(0)), n(1)}}, n(0));
  const ExprId sx = pool.func("sin", {x});
  const Matrix cases[] = {
      rows({{pw, n(0), n(0)}, {n(0), x, n(0)}, {n(0), n(0), x}}),
      rows({{sx, n(0), n(0), n(0)}, {n(0), y, n(0), n(0)}, {n(0), n(0), x, n(1)}, {n(0), n(0), n(0), y}}),
  };
  for (const Matrix& m : cases) {
    const Result<Spectrum, EigenError> e = eigenvals(m, pool);
    ASSERT_FALSE(e.ok()) << m.fmt(pool);
    EXPECT_EQ(e.error().kind, EigenError::Kind::NoClosedForm);
    EXPECT_EQ(e.error().degree, m.rows);
    EXPECT_EQ(e.error().cause, NoClosedFormCause::Unfactored);
    EXPECT_EQ(e.error().display().find("irreducible"), std::string::npos) << e.error().display();
  }
}

// A characteristic polynomial whose coefficients are rational functions of
// the entries' symbols is factored over them first: each irreducible factor
// of degree 1 to 3 gives its roots, with the factor's exponent as
// multiplicity; only an irreducible factor of degree 4 or more is refused.
TEST_F(Spectra, FactorsOverTheRationalFunctionsOfTheSymbols) {
  const ExprId t = pool.symbol("t", Domain::Complex);
  const ExprId t1 = pool.add({t, n(1)}), t2 = pool.pow(t, n(2));
  struct Case {
    Matrix m;
    std::vector<std::pair<std::string, std::size_t>> want;  // texts and multiplicities, or empty: any
  };
  const Case cases[] = {
      {rows({{t, n(0), n(0)}, {n(0), t, n(0)}, {n(0), n(0), n(1)}}), {{"1", 1}, {"t", 2}}},
      {rows({{x}}), {{"x", 1}}},
      {rows({{x, n(0), n(0), n(0)}, {n(0), y, n(0), n(0)}, {n(0), n(0), x, n(1)}, {n(0), n(0), n(0), y}}),
       {{"x", 2}, {"y", 2}}},
      {rows({{t, n(0), n(0)}, {n(0), t1, n(0)}, {n(0), n(0), t2}}), {{"(t + 1)", 1}, {"t", 1}, {"t^2", 1}}},
      {rows({{pool.mul({r(1, 2), t}), n(1)}, {n(0), pool.pow(t, n(-1))}}), {}},  // rational functions of t
      {rows({{x, n(0), n(0)}, {n(0), n(0), n(1)}, {n(0), y, n(0)}}), {}},        // (λ − x)(λ² − y)
      {rows({{n(0), n(1), n(0)}, {n(0), n(0), n(1)}, {t, n(0), n(0)}}), {}},     // λ³ − t, irreducible
  };
  for (const Case& c : cases) expect_spectrum(c.m, c.want);
  // λ⁴ − t is irreducible over ℚ(t): the refusal says so.
  const Matrix quartic =
      rows({{n(0), n(0), n(0), t}, {n(1), n(0), n(0), n(0)}, {n(0), n(1), n(0), n(0)}, {n(0), n(0), n(1), n(0)}});
  const Result<Spectrum, EigenError> e = eigenvals(quartic, pool);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().code(), "E-EIGEN-004");
  EXPECT_EQ(e.error().degree, 4u);
  EXPECT_EQ(e.error().cause, NoClosedFormCause::IrreducibleFactor);
  EXPECT_EQ(e.error().display(),
            "no usable closed form for an irreducible characteristic factor of degree 4: there are radical formulas "
            "only up to degree 3");
}

// Cardano's u³ = −q/2 ± √Δ takes the sign that keeps u away from 0 when q is
// a number: λ³ + x·λ + 1 and λ³ + x·λ − 1 have roots defined at x = 0 (the
// cube roots of ∓1), where the other sign gives u = 0 and v = −p/(3u) = 0/0.
TEST_F(Spectra, CardanoRootsStayDefinedWherePVanishes) {
  for (const long c : {1L, -1L}) {
    const Matrix m = rows({{n(0), n(0), n(-c)}, {n(1), n(0), pool.mul({n(-1), x})}, {n(0), n(1), n(0)}});
    const Spectrum s = spec(m);
    ASSERT_EQ(s.size(), 3u) << m.fmt(pool);
    expect_confirmed(m, s);
    ComplexBindings at_zero;
    at_zero[x] = Complex64{0.0, 0.0};
    for (const auto& [value, count] : s) {
      const Result<Complex64, EvalError> v = interpret_complex(value, pool, at_zero);
      ASSERT_TRUE(v.ok()) << text(value);
      const std::complex<double> z(v.value().re, v.value().im);
      EXPECT_NEAR(std::abs(z * z * z + static_cast<double>(c)), 0.0, 1e-12) << text(value);
    }
  }
}

TEST_F(Spectra, LambdaStructureOfPolynomials) {
  const ExprId l = pool.symbol("lam", Domain::Complex);
  const ExprId e = pool.add({pool.mul({x, pool.pow(l, n(2))}), pool.mul({n(3), l}), y});
  EXPECT_TRUE(is_free_of_lambda(pool, pool.add({x, y}), l));
  EXPECT_FALSE(is_free_of_lambda(pool, pool.func("sin", {l}), l));
  EXPECT_EQ(degree_in_lambda(pool, e, l), 2u);
  EXPECT_EQ(degree_in_lambda(pool, pool.func("sin", {l}), l), std::nullopt);
  std::vector<ExprId> slots(3, n(0));
  ASSERT_TRUE(collect_lambda_coefficients(pool, e, l, slots));
  for (ExprId& c : slots) c = simplify(c, pool).value;
  EXPECT_EQ(slots, (std::vector<ExprId>{y, n(3), x}));
  std::vector<ExprId> short_slots(2, n(0));
  EXPECT_FALSE(collect_lambda_coefficients(pool, e, l, short_slots));
}

TEST_F(Spectra, RealCubeRootsAvoidNegativeRadicands) {
  // x ± √Δ for (x, Δ) = (1, 1) and (−1, 1): the real cube roots of 2, 0, 0
  // and −2, real on principal branches (−2 is written as −∛2).
  struct Case {
    long x;
    bool plus;
    double want;
  };
  const Case cases[] = {{1, true, std::cbrt(2.0)}, {1, false, 0}, {-1, true, 0}, {-1, false, -std::cbrt(2.0)}};
  for (const Case& c : cases) {
    const ExprId e = real_cube_root_expr(BigRat(c.x), BigRat(1), c.plus, pool);
    const Result<Complex64, EvalError> v = interpret_complex(e, pool, {});
    ASSERT_TRUE(v.ok()) << text(e);
    EXPECT_NEAR(v.value().re, c.want, 1e-12) << text(e);
    EXPECT_NEAR(v.value().im, 0, 1e-12) << text(e);
  }
}

}  // namespace
}  // namespace veltrane
