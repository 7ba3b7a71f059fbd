/*
 * Tests exact values of integrals of rational functions over the whole real line, found through
 * residues. Each closed form is held against a numeric enclosure computed by a different road, a
 * substitution onto [−1, 1], and against a known value where one is given. Further tests cover the
 * separate check of quadratic denominators, the wording of refusals, and the pieces of the
 * spectral method: rotating the denominator, the Hurwitz test and square roots of rationals.
 */
#include "integrate/residue_route.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "integrate/hurwitz_factor.hpp"
#include "validated/verified_integral.hpp"

namespace veltrane {
namespace {

// Coefficients are listed from the constant term up, so {2, 2, 1} is x² + 2x + 2.
QPoly rr_test_poly(std::vector<int> coeffs) {
  QPoly p;
  for (int c : coeffs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

struct ResidueRoute : ::testing::Test {
  // Must stay ahead of x: members are initialised in declaration order, and x is made by this
  // pool.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId inv(ExprId e) { return pw(e, -1); }
  ExprId poly(std::vector<int> coeffs) { return qpoly_to_expr(rr_test_poly(std::move(coeffs)), x, pool); }

  // An independent enclosure of ∫_ℝ num/den: x = t/(1 − t²) maps (−1, 1)
  // onto ℝ, and with dd = deg den, dn = deg num the integrand becomes the
  // polynomial quotient Ñ(t)·(1 − t²)^(dd − dn − 2)·(1 + t²) / D̃(t), where
  // p̃(t) = Σ p_i tⁱ (1 − t²)^(deg p − i), bounded on [−1, 1].
  std::pair<double, double> line_integral(const QPoly& num, const QPoly& den) {
    const QPoly one_minus_t2 = rr_test_poly({1, 0, -1});
    // Clears the denominators of p(t/(1 − t²)) by multiplying with (1 − t²)^deg p. For x² + 1 this
    // gives t² + (1 − t²)² = 1 − t² + t⁴.
    auto homogenise = [&](const QPoly& p) {
      QPoly out;
      const std::int64_t d = qpoly_degree(p);
      for (std::int64_t i = 0; i <= d; ++i) {
        QPoly term = qpoly_mul(qpoly_pow(one_minus_t2, static_cast<std::uint32_t>(d - i)), shift_poly(qpoly_one(), i));
        out = qpoly_add(out, qpoly_scale(term, p[static_cast<std::size_t>(i)]));
      }
      return out;
    };
    // The 2 pays for dx = (1 + t²)/(1 − t²)² dt. The difference must not be negative, because it
    // is cast to an unsigned exponent below; a convergent integrand guarantees that. For 1/(1 +
    // x²) it is 0.
    const std::int64_t gap = qpoly_degree(den) - qpoly_degree(num) - 2;
    const QPoly top = qpoly_mul(qpoly_mul(homogenise(num), qpoly_pow(one_minus_t2, static_cast<std::uint32_t>(gap))),
                                rr_test_poly({1, 0, 1}));
    // At t = ±1 only the leading term of the denominator survives, so the quotient stays finite at
    // the ends, which stand for x = ±∞.
    const ExprId f = quotient_expr(top, homogenise(den), x, pool);
    BoundOptions opts;
    opts.order = 8;
    opts.tol = 1e-10;
    const Result<Enclosure, ValidatedError> r = verified_integral(f, pool, x, opts, -1.0, 1.0);
    EXPECT_TRUE(r.ok());
    // NaN makes both comparisons in the caller fail, so a failed enclosure cannot pass as
    // agreement. The fatal ASSERT macros are no option here, as they need a function returning
    // void.
    if (!r.ok()) return {NAN, NAN};
    return {r.value().ball.lo_f64(), r.value().ball.hi_f64()};
  }
};

TEST_F(ResidueRoute, ClosedFormsAgreeWithAnIndependentEnclosure) {
  struct Case {
    const char* what;
    std::vector<int> num;
    std::vector<int> den;
    double expected;  // NaN: only the enclosure decides
  };
  const double pi = std::numbers::pi;
  // For x⁴ + px² + q the integral of the reciprocal is π/(√q·√(p + 2√q)). With p = 0 and q = 1
  // that is π/√2; with p = 1 and q = 2 a √2 remains under the outer root. In (x⁴ + x)/(x⁶ + 1) the
  // odd term x integrates to 0 by symmetry, leaving the same 2π/3 as 1/(x⁶ + 1).
  const Case cases[] = {
      {"1/(1 + x^2)", {1}, {1, 0, 1}, pi},
      {"signs normalised: -1/(-1 - x^2)", {-1}, {-1, 0, -1}, pi},
      {"not even: 1/(x^2 + 2x + 2)", {1}, {2, 2, 1}, pi},
      {"quartic, rational root: 1/(x^4 + 1)", {1}, {1, 0, 0, 0, 1}, pi / std::sqrt(2.0)},
      {"quartic, irrational path: 1/(x^4 + x^2 + 2)", {1}, {2, 0, 1, 0, 1}, NAN},
      {"quartic with an x^2 numerator", {0, 0, 1}, {1, 0, 0, 0, 1}, pi / std::sqrt(2.0)},
      {"spectral: 1/(x^6 + 1)", {1}, {1, 0, 0, 0, 0, 0, 1}, 2 * pi / 3},
      {"spectral with odd numerator part: (x^4 + x)/(x^6 + 1)", {0, 1, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 1}, 2 * pi / 3},
      // (x² + 1)(x² + 4)(x² + 9): π/60.
      {"spectral product of three", {1}, {36, 0, 49, 0, 14, 0, 1}, pi / 60},
      {"not even, degree 4: 1/((x^2 + 2x + 2)(x^2 + 1))", {1}, {2, 2, 3, 2, 1}, NAN},
  };
  for (const Case& c : cases) {
    const ExprId f = pool.mul({poly(c.num), inv(poly(c.den))});
    const ResidueOutcome r = residue_theorem(f, x, pool);
    ASSERT_EQ(r.kind, ResidueOutcome::Kind::Value) << c.what << ": " << r.text;
    const std::optional<double> v = value_with_pi(r.value, pool);
    ASSERT_TRUE(v) << c.what;
    const auto [lo, hi] = line_integral(rr_test_poly(c.num), rr_test_poly(c.den));
    // The slack of 1e-9 is there because v is a rounded double, not an enclosure.
    EXPECT_LE(lo - 1e-9, *v) << c.what;
    EXPECT_LE(*v, hi + 1e-9) << c.what;
    if (!std::isnan(c.expected)) {
      EXPECT_NEAR(*v, c.expected, 1e-12) << c.what;
    }
  }
}

TEST_F(ResidueRoute, QuadraticValuesAreCheckedAgainstTheArctangentsLimits) {
  struct Case {
    const char* what;
    std::vector<int> num;
    std::vector<int> den;
    ExprId value;
    bool holds;
  };
  const ExprId pi = pool.pi_symbol();
  const ExprId sqrt3 = pool.pow(I(3), pool.rational_i32(1, 2));
  // For n/(ax² + bx + c) with a > 0 and D = 4ac − b² > 0 the integral is 2πn/√D: 3/(2x² − 2x + 5)
  // has D = 36 and gives 6π/6 = π. The value off by 1e-15 would pass the 1e-12 tolerance used
  // above, so the check has to be sharper than that. The quartic is refused although π/√2 is its
  // true integral, since the check covers quadratics only.
  const Case cases[] = {
      {"1/(1 + x^2) = pi", {1}, {1, 0, 1}, pi, true},
      {"3/(2x^2 - 2x + 5) = pi", {3}, {5, -2, 2}, pi, true},
      {"-1/(-x^2 - x - 1) = 2pi/sqrt(3)", {-1}, {-1, -1, -1}, pool.mul({I(2), pi, pool.pow(sqrt3, I(-1))}), true},
      {"-2/(x^2 + 3) = -2pi/sqrt(3)", {-2}, {3, 0, 1}, pool.mul({I(-2), pi, pool.pow(sqrt3, I(-1))}), true},
      {"a wrong sign", {-2}, {3, 0, 1}, pool.mul({I(2), pi, pool.pow(sqrt3, I(-1))}), false},
      {"off by 1e-15",
       {1},
       {1, 0, 1},
       pool.mul({pool.rational(BigInt("1000000000000001"), BigInt("1000000000000000")), pi}),
       false},
      {"pi without its square root", {1}, {1, 0, 3}, pi, false},
      {"a real root", {1}, {-1, 0, 1}, pi, false},
      {"not quadratic",
       {1},
       {1, 0, 0, 0, 1},
       pool.mul({pi, pool.pow(pool.pow(I(2), pool.rational_i32(1, 2)), I(-1))}),
       false},
      {"a value without a ball", {1}, {1, 0, 1}, pool.mul({pi, pool.symbol("a", Domain::Real)}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quadratic_line_value_holds(rr_test_poly(c.num), rr_test_poly(c.den), c.value, pool), c.holds) << c.what;
  }
}

TEST_F(ResidueRoute, RefusalsSayWhy) {
  struct Case {
    const char* what;
    ExprId f;
    ResidueOutcome::Kind kind;
    const char* text;
  };
  // (x² + 1)¹³ has no real root and decays fast, so its degree is the one ground for refusal.
  const ExprId deg26 = pw(poly({1, 0, 1}), 13);
  // (x⁴ + 1)(x² + 1) fails where x⁶ + 1 succeeds. Under the rotation x² → −s², x⁴ + 1 becomes s⁴ +
  // 1, irreducible over ℚ with roots on both sides of the imaginary axis, whereas 1 − s⁶ splits
  // into rational factors that each keep to one side. A null text pins the kind alone.
  const Case cases[] = {
      {"slow decay", pool.mul({x, inv(poly({1, 0, 1}))}), ResidueOutcome::Kind::Divergent,
       "\u222B_{-\u221E}^{\u221E} of a rational function converges only when deg(denominator) \u2265 deg(numerator) + "
       "2, but here deg = 2 and 1: the integrand decays like x^(-1) at infinity, so the integral diverges (a Cauchy "
       "principal value may still exist, but it is not the integral)"},
      {"a common factor leaves degree 0", pool.mul({poly({1, 0, 1}), inv(poly({1, 0, 1}))}),
       ResidueOutcome::Kind::Divergent, nullptr},
      {"real poles", inv(poly({-1, 0, 1})), ResidueOutcome::Kind::Divergent,
       "the denominator has a real root (isolated in [-1, -1] and 1 more), so the integrand has a pole on the "
       "integration contour: the integral diverges, or exists only as a Cauchy principal value, which is not the "
       "same number"},
      {"over the cap", inv(deg26), ResidueOutcome::Kind::NotApplicable,
       "denominator degree 26 exceeds the residue route's cap of 24"},
      {"not rational", pool.mul({pool.func("sin", {x}), inv(poly({1, 0, 1}))}), ResidueOutcome::Kind::NotApplicable,
       "the integrand is not a rational function of the integration variable"},
      {"Hurwitz factor needs an extension", inv(pool.mul({poly({1, 0, 0, 0, 1}), poly({1, 0, 1})})),
       ResidueOutcome::Kind::NotApplicable,
       "the spectral factorisation of the rotated denominator is not rational: the irreducible factor of degree 4 has "
       "roots in both half-planes, so the Hurwitz factor needs an algebraic extension (deg \u2264 4 denominators are "
       "handled in radicals instead; this one is degree 6)"},
  };
  for (const Case& c : cases) {
    const ResidueOutcome r = residue_theorem(c.f, x, pool);
    EXPECT_EQ(r.kind, c.kind) << c.what << ": " << r.text;
    if (c.text != nullptr) {
      EXPECT_EQ(r.text, c.text) << c.what;
    }
  }
  // A zero numerator is answered, not refused, and the value is the plain integer 0 with no factor
  // π.
  const ResidueOutcome zero = residue_theorem(pool.mul({I(0), inv(poly({1, 0, 1}))}), x, pool);
  EXPECT_EQ(zero.kind, ResidueOutcome::Kind::Value);
  EXPECT_EQ(zero.value, I(0));
}

TEST_F(ResidueRoute, SpectralFactorOfXSixPlusOne) {
  // H = s³ + 2s² + 2s + 1, b = (1/2, 2/3, 1/3): the value is π·2·1/3.
  const ResidueValue v = residue_spectral(rr_test_poly({1}), rr_test_poly({1, 0, 0, 0, 0, 0, 1}), 3, x, pool);
  // H(s)·H(−s) = (2s² + 1)² − (s³ + 2s)² = 1 − s⁶, the rotated denominator checked at the end. H
  // takes the roots in the left half-plane, and its degree is the 3 passed above.
  ASSERT_TRUE(v.value) << v.reason;
  EXPECT_EQ(*v.value, times_pi(pool.rational_i32(2, 3), pool));
  EXPECT_EQ(rotate_poly(rr_test_poly({1, 0, 0, 0, 0, 0, 1})), rr_test_poly({1, 0, 0, 0, 0, 0, -1}));
}

TEST(HurwitzClass, RouthArrayVerdicts) {
  struct Case {
    std::vector<int> f;
    std::uint8_t expected;
  };
  // 1 means that all roots have negative real part, 0 that some do not, and 2 that the array gives
  // no verdict. For s³ + 2s² + 2s + 1 the next pivot is (2·2 − 1·1)/2 = 3/2, positive; for s³ + s²
  // + s + 1 it is 1 − 1 = 0, which stops the array. A nonzero constant has no roots and passes,
  // while the zero polynomial gets 2.
  const Case cases[] = {
      {{1, 1, 1}, 1},     // s² + s + 1
      {{1, -1, 1}, 0},    // a negative coefficient
      {{0, 2, 1}, 0},     // s² + 2s: a zero coefficient
      {{1, 1, 1, 1}, 2},  // (s + 1)(s² + 1): a zero pivot
      {{1, 2, 2, 1}, 1},  // (s + 1)(s² + s + 1)
      {{5}, 1},          {{}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(hurwitz_class(rr_test_poly(c.f)), c.expected);
}

TEST_F(ResidueRoute, RationalSquareRoots) {
  EXPECT_EQ(rational_sqrt_expr(BigRat(9, 4), pool), pool.rational_i32(3, 2));
  // √8 = 2·√2.
  EXPECT_EQ(rational_sqrt_expr(BigRat(8), pool), pool.mul({I(2), pool.pow(I(2), pool.rational_i32(1, 2))}));
  // √(1/2) = (1/2)·√2.
  EXPECT_EQ(rational_sqrt_expr(BigRat(1, 2), pool),
            pool.mul({pool.rational_i32(1, 2), pool.pow(I(2), pool.rational_i32(1, 2))}));
  // Zero is refused along with negative numbers, so a result stands for a positive root.
  EXPECT_FALSE(rational_sqrt_expr(BigRat(0), pool));
  EXPECT_FALSE(rational_sqrt_expr(BigRat(-3), pool));
}

}  // namespace
}  // namespace veltrane
