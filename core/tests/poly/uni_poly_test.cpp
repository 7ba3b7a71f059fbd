/*
 * Exercises integer polynomials in one variable, backed by FLINT, from literal coefficient lists
 * to arithmetic, factorisation and conversion to and from expressions. Literals run from the
 * constant term upwards, so {1, 0, -7} means 1 - 7x^2. Results are compared through coefficients,
 * printed text or expression ids. Bad input is reported in three ways: an empty optional, an error
 * value or a Panic, and the tests fix which operation uses which.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "poly/factor_z.hpp"

namespace veltrane {
namespace {

class UniPolyOps : public ::testing::Test {
 protected:
  // Must stay above x and y: members initialise in declaration order, and both symbols are created
  // in this pool.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  UniPoly in(ExprId v, std::initializer_list<std::int64_t> cs) {
    const std::vector<std::int64_t> c(cs);
    return UniPoly{fmpz_poly_from_i64s(c), v};
  }
  UniPoly px(std::initializer_list<std::int64_t> cs) { return in(x, cs); }
  static std::string text(const UniPoly& p) {
    std::string s;
    p.fmt(s);
    return s;
  }
  // Both halves must agree, so x + 1 and y + 1 are unequal although their coefficients match.
  static bool eq(const UniPoly& a, const UniPoly& b) {
    return a.var == b.var && fmpz_poly_equal(a.poly.get(), b.poly.get());
  }
};

TEST_F(UniPolyOps, BasicQueries) {
  const UniPoly zero = px({});
  // The zero polynomial has degree -1, one below a non-zero constant, and its leading coefficient
  // reads as 0.
  EXPECT_EQ(zero.degree(), -1);
  EXPECT_EQ(zero.leading_coeff(), 0);
  EXPECT_TRUE(zero.is_zero());
  EXPECT_EQ(px({1, 0, -7}).leading_coeff(), -7);
  // fmt receives no pool to look a symbol up in, so a polynomial in t still prints with x.
  EXPECT_EQ(text(in(pool.symbol("t", Domain::Real), {1, 1})), "x+1");
}

TEST_F(UniPolyOps, VariablesMustAgree) {
  // Mixed variables give an empty optional from gcd and pseudo-division, while add, which returns
  // a plain polynomial, panics.
  EXPECT_FALSE(px({1, 1}).gcd(in(y, {1, 1})).has_value());
  EXPECT_FALSE(fmpz_poly_pseudo_divrem_new(px({1, 1}), in(y, {1, 1})).has_value());
  try {
    (void)px({1}).add(in(y, {1}));
    // Reached only if add returns normally.
    FAIL();
  } catch (const Panic& p) {
    EXPECT_NE(std::string(p.what()).find("UniPoly arithmetic requires both operands to share the same variable"),
              std::string::npos);
  }
}

TEST_F(UniPolyOps, DivisionGcdLcm) {
  // x^2 + 1 = (x + 1)(x - 1) + 2, with the quotient first and the remainder second. The divisor is
  // monic, so pseudo-division introduces no scaling.
  auto qr = fmpz_poly_pseudo_divrem_new(px({1, 0, 1}), px({1, 1}));
  ASSERT_TRUE(qr);
  EXPECT_TRUE(eq(qr->first, px({-1, 1})));
  EXPECT_TRUE(eq(qr->second, px({2})));
  EXPECT_TRUE(eq(px({-1, 0, 1}).lcm(px({1, 1})), px({-1, 0, 1})));
  EXPECT_TRUE(eq(*px({2, 2}).gcd(px({4, 4})), px({2, 2})));  // FLINT keeps the content
  // The divisions FLINT would end the process on are refused first.
  EXPECT_TRUE(px({}).lcm(px({})).is_zero());
  // One zero operand is enough to make the lcm zero.
  EXPECT_TRUE(px({1, 1}).lcm(px({})).is_zero());
  EXPECT_THROW(fmpz_poly_pseudo_divrem_new(px({1, 1}), px({})), Panic);
  EXPECT_THROW(fmpz_poly_div_new(FlintPoly{}, FlintPoly{}), Panic);
  // The dense result would need 2^32 coefficients. The limit concerns the length of the result,
  // not the exponent alone, as the constant below shows.
  EXPECT_THROW(px({0, 1}).pow(0xFFFFFFFFu), Panic);
  EXPECT_TRUE(eq(px({7}).pow(0), px({1})));
  // A constant stays one coefficient long at any exponent, and 0xFFFFFFFF is odd, so the sign
  // remains.
  EXPECT_TRUE(eq(px({-1}).pow(0xFFFFFFFFu), px({-1})));
}

TEST_F(UniPolyOps, FactorisationInFlintOrderWithVerification) {
  struct Case {
    std::vector<std::int64_t> p;
    long unit;
    std::vector<std::string> factors;
  };
  // The unit carries both content and sign, leaving factors with positive leading coefficients: 2
  // - 2x^2 is -2(x - 1)(x + 1). A constant goes entirely into the unit. The factor lists are
  // compared in order, so a change in FLINT's ordering fails here even when the factors are right.
  const Case cases[] = {
      {{-2, 0, 2}, 2, {"x-1", "x+1"}},
      {{2, 0, -2}, -2, {"x-1", "x+1"}},
      {{-6, 11, -6, 1}, 1, {"x-2", "x-3", "x-1"}},
      {{-1, 0, 0, 0, 0, 0, 1}, 1, {"x+1", "x-1", "x^2-x+1", "x^2+x+1"}},
      {{5}, 5, {}},
  };
  for (const Case& c : cases) {
    const UniPoly p{fmpz_poly_from_i64s(c.p), x};
    auto f = fmpz_poly_factor_z(p);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->unit, c.unit);
    std::vector<std::string> got;
    for (const auto& [g, m] : f->factors) {
      EXPECT_EQ(g.var, x);
      // No case has a repeated factor; multiplicities above one come from the random test.
      EXPECT_EQ(m, 1u);
      got.push_back(text(g));
    }
    EXPECT_EQ(got, c.factors);
    EXPECT_TRUE(f->verification(p));
  }
  // Zero has no factorisation and comes back as an error value, not a Panic.
  auto z = fmpz_poly_factor_z(px({}));
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error().kind, FactorError::Kind::ZeroPolynomial);
}

// Random products of powers: the factorisation multiplies back, and a wrong
// polynomial fails the verification.
TEST_F(UniPolyOps, RandomFactorisationsMultiplyBack) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(-20, 20), deg(1, 4), mult(1, 3);
  for (int iter = 0; iter < 20; ++iter) {
    UniPoly p = px({coef(rng) == 0 ? 3 : coef(rng)});
    for (int k = 0; k < 3; ++k) {
      std::vector<std::int64_t> c(static_cast<std::size_t>(deg(rng)) + 1);
      for (auto& v : c) v = coef(rng);
      // A non-zero top coefficient keeps the drawn degree and stops a factor from being the zero
      // polynomial.
      if (c.back() == 0) c.back() = 1;
      p = p.mul(UniPoly{fmpz_poly_from_i64s(c), x}.pow(static_cast<std::uint32_t>(mult(rng))));
    }
    // The starting constant can be zero, which makes the whole product zero, and factorising that
    // returns an error.
    if (p.is_zero()) continue;
    auto f = fmpz_poly_factor_z(p);
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(f->verification(p));
    // Adding 1 changes just the constant term, so this shows that verification notices the
    // smallest kind of difference.
    EXPECT_FALSE(f->verification(p.add(px({1}))));
  }
}

TEST_F(UniPolyOps, ExpressionRoundTripAndTerms) {
  const UniPoly p = px({3, 0, -1});
  const ExprId e = int_poly_to_expr(p, pool);
  // Comparing ids is enough because the pool interns equal nodes to one id. The zero coefficient
  // of x leaves no term behind.
  EXPECT_EQ(e, pool.add({pool.integer(3), pool.mul({pool.integer(-1), pool.pow(x, pool.integer(2))})}));
  auto back = UniPoly::from_symbolic(e, x, pool);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(eq(*back, p));
  EXPECT_EQ(int_poly_to_expr(px({}), pool), pool.integer(0));
  // A lone term with coefficient 1 and exponent 1 is the bare symbol, without a product, power or
  // sum around it.
  EXPECT_EQ(int_poly_to_expr(px({0, 1}), pool), x);
  // The index is the exponent: 0 is dropped, -1 is written as a factor, and 1 is left out of x^2.
  const std::vector<BigInt> coeffs{BigInt(0), BigInt(-1), BigInt(1), BigInt(4)};
  EXPECT_EQ(collect_fmpz_poly_terms(coeffs, x, pool),
            (std::vector<ExprId>{pool.mul({pool.integer(-1), x}), pool.pow(x, pool.integer(2)),
                                 pool.mul({pool.integer(4), pool.pow(x, pool.integer(3))})}));
}

TEST_F(UniPolyOps, ConvertersRefuseWhatWouldNotFit) {
  using K = ConversionError::Kind;
  const ExprId two = pool.integer(2);
  // x^(2^30): sparse it is one term, dense it would be 2^30 coefficients.
  auto huge = UniPoly::from_symbolic(pool.pow(x, pool.integer_i64(1 << 30)), x, pool);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().kind, K::ExponentTooLarge);
  EXPECT_EQ(huge.error().code(), "E-POLY-004");
  EXPECT_TRUE(expr_to_int_poly_terms(pool.pow(x, pool.integer_i64(1 << 30)), x, pool).ok());
  // Expanding (x + 1)^1000000000 gives a billion and one terms, so even the sparse form has to
  // refuse it.
  auto dense = expr_to_int_poly_terms(pool.pow(pool.add({x, pool.integer(1)}), pool.integer_i64(1000000000)), x, pool);
  ASSERT_FALSE(dense.ok());
  EXPECT_EQ(dense.error().kind, K::ExponentTooLarge);
  // This is a single term and its exponent fits in 32 bits, but the coefficient 3^4000000000 would
  // take over six billion bits.
  auto wide = expr_to_int_poly_terms(pool.pow(pool.mul({pool.integer(3), x}), pool.integer_i64(4000000000)), x, pool);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().kind, K::ExponentTooLarge);
  // Python's x/2 holds Pow(2, -1): a rational coefficient, so the second
  // attempt over ℚ applies.
  const ExprId half_x = pool.mul({x, pool.pow(two, pool.integer(-1))});
  auto ip = expr_to_int_poly_terms(half_x, x, pool);
  ASSERT_FALSE(ip.ok());
  EXPECT_EQ(ip.error().kind, K::NonIntegerCoefficient);
  auto rp = expr_to_rat_poly_terms(half_x, x, pool);
  ASSERT_TRUE(rp.ok());
  EXPECT_EQ(rp->at(1), BigRat(1, 2));
  // x^2/2 - 2 is multiplied by 2 to clear the denominator, giving x^2 - 4. The result is therefore
  // a multiple of the expression, not its equal.
  auto scaled = int_poly_from_expr(
      pool.add({pool.mul({pool.pow(x, two), pool.pow(two, pool.integer(-1))}), pool.integer(-2)}), x, pool);
  ASSERT_TRUE(scaled.ok());
  EXPECT_TRUE(eq(*scaled, px({-4, 0, 1})));
  // Negative powers of constants are accepted over the rationals, as 2^-1 was above, but a zero
  // base has no inverse and is refused.
  auto zero_base = expr_to_rat_poly_terms(pool.pow(pool.integer(0), pool.integer(-1)), x, pool);
  ASSERT_FALSE(zero_base.ok());
  EXPECT_EQ(zero_base.error().kind, K::NegativeExponent);
}

}  // namespace
}  // namespace veltrane
