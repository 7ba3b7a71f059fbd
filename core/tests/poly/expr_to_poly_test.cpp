/*
 * Checks how symbolic expressions are read as polynomials in one chosen symbol, and written back
 * as expressions. The fixture gives each test a fresh pool with two symbols, x as the variable and
 * y as the foreign one. Expressions built there go through the term-map converters, over the
 * integers or the rationals, or on to the dense UniPoly form, and the answer is compared with
 * literal terms, a schoolbook product or a value computed by GMP or FLINT. Refused inputs are
 * checked by the kind of their error and the name it carries.
 */
#include <gtest/gtest.h>

#include "kernel/display.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

using K = ConversionError::Kind;

class ExprToPoly : public ::testing::Test {
 protected:
  // Declared before x and y because members are initialised in order of declaration and both
  // symbols are made from the pool.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  // Takes decimal digits, so a value too wide for the long of i(), such as 2^100, can be written.
  ExprId big(const char* s) { return pool.intern(node::Integer{BigInt(s, 10)}); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
};

TEST_F(ExprToPoly, RefusalsNameTheirCause) {
  struct Case {
    ExprId e;
    K kind;
    const char* name;
  };
  const ExprId sx = pool.func("sin", {x});
  // ExponentTooLarge is reached in two ways. 4294967296 is 2^32 and is too large by itself, while
  // 65536 and 4294967295 both fit in 32 bits and it is their sum in the product, 4295032831, that
  // does not.
  const Case cases[] = {
      {pool.mul({x, y}), K::UnexpectedSymbol, "y"},
      {pool.mul({pool.rational_i32(1, 2), x}), K::NonIntegerCoefficient, ""},
      {pool.mul({pool.float_(53, 1.5), x}), K::NonIntegerCoefficient, ""},
      {pw(x, i(-1)), K::NegativeExponent, ""},
      {pw(x, pool.rational_i32(1, 2)), K::NonConstantExponent, ""},
      {pw(x, y), K::NonConstantExponent, ""},
      {pw(x, big("4294967296")), K::ExponentTooLarge, ""},
      {pool.mul({pw(x, i(65536)), pw(x, big("4294967295"))}), K::ExponentTooLarge, ""},
      {pool.mul({sx, i(2)}), K::UnsupportedFunction, "sin"},
      {pool.piecewise({{pool.gt(x, i(0)), x}}, i(0)), K::UnsupportedFunction, "Piecewise"},
      {pool.lt(x, i(1)), K::UnsupportedFunction, "Predicate"},
      {pool.forall(x, pool.lt(x, i(1))), K::UnsupportedFunction, "quantifier"},
      {pool.big_o(x), K::UnsupportedFunction, "BigO"},
      {pw(y, i(0)), K::UnexpectedSymbol, "y"},   // the base is converted for exponent 0 too
      {pw(sx, i(-1)), K::NegativeExponent, ""},  // the exponent is examined first
  };
  for (const Case& c : cases) {
    auto r = expr_to_int_poly_terms(c.e, x, pool);
    // Fatal, since the lines below read the error, which exists only if the conversion was
    // refused.
    ASSERT_FALSE(r.ok()) << display_plain(pool, c.e);
    EXPECT_EQ(r.error().kind, c.kind) << display_plain(pool, c.e);
    EXPECT_EQ(r.error().name, c.name);
  }
  EXPECT_EQ(ConversionError::unexpected_symbol("y").display(), "unexpected free symbol 'y' in polynomial expression");
  EXPECT_EQ(ConversionError::unexpected_symbol("y").code(), "E-POLY-001");
  EXPECT_EQ(ConversionError::unsupported_function("sin").display(), "function 'sin' cannot appear in a polynomial");
  EXPECT_EQ(ConversionError::of(K::ExponentTooLarge).code(), "E-POLY-004");
  EXPECT_FALSE(ConversionError::of(K::ZeroDenominator).remediation().has_value());
  EXPECT_EQ(*ConversionError::of(K::NegativeExponent).remediation(),
            "negative exponent yields a rational function; use RationalFunction::from_symbolic instead");
}

TEST_F(ExprToPoly, TermMaps) {
  // (x + 1)(x - 1): no entry for exponent 1.
  ExprId e = pool.mul({pool.add({x, i(1)}), pool.add({x, i(-1)})});
  // The products are x^2, -x, x and -1; the two middle ones cancel, and the entry goes away rather
  // than staying with the value 0.
  EXPECT_EQ(*expr_to_int_poly_terms(e, x, pool), (IntTermMap{{0, -1}, {2, 1}}));
  // The zero polynomial is the map without entries, not a map from 0 to 0.
  EXPECT_TRUE(expr_to_int_poly_terms(pool.add({x, pool.mul({i(-1), x})}), x, pool)->empty());
  // 0^0 reads as the constant 1, like a power of x with exponent 0.
  EXPECT_EQ(*expr_to_int_poly_terms(pw(i(0), i(0)), x, pool), (IntTermMap{{0, 1}}));
  // The coefficient is 2^100, so it has to pass through without being narrowed to a machine word.
  EXPECT_EQ(*expr_to_int_poly_terms(pool.mul({big("1267650600228229401496703205376"), x}), x, pool),
            (IntTermMap{{1, BigInt("1267650600228229401496703205376", 10)}}));
  // Sparse: a huge power is one entry.
  EXPECT_EQ(*expr_to_int_poly_terms(pw(x, i(1000000)), x, pool), (IntTermMap{{1000000, 1}}));
  // A Rational node whose denominator is 1 reads as an integer.
  EXPECT_EQ(*expr_to_int_poly_terms(pool.mul({pool.rational_i32(4, 2), x}), x, pool), (IntTermMap{{1, 2}}));
  // The half that the integer converter refuses is accepted over the rationals. A float is still
  // refused here, with the same NonIntegerCoefficient kind.
  EXPECT_EQ(*expr_to_rat_poly_terms(pool.mul({pool.rational_i32(1, 2), x}), x, pool), (RatTermMap{{1, BigRat(1, 2)}}));
  EXPECT_EQ(expr_to_rat_poly_terms(pool.mul({pool.float_(53, 1.5), x}), x, pool).error().kind,
            K::NonIntegerCoefficient);
  // Repeated squaring agrees with the expanded binomial: (x + 1)^5.
  EXPECT_EQ(*expr_to_int_poly_terms(pw(pool.add({x, i(1)}), i(5)), x, pool),
            (IntTermMap{{0, 1}, {1, 5}, {2, 10}, {3, 10}, {4, 5}, {5, 1}}));
}

TEST_F(ExprToPoly, DensePowersAgreeWithTheProductOfTheirFactors) {
  // Powers of dense bases are computed by FLINT: base^n must equal the
  // schoolbook product of n copies of the base's terms, over Z and over Q,
  // with zero coefficients left out (x^2 - 1 has none at odd degrees); the
  // sparse base x^9 + 1 keeps the map route.
  const ExprId half = pool.rational_i32(1, 2), third = pool.rational_i32(-1, 3);
  const ExprId bases[] = {
      pool.add({x, i(1)}),
      pool.add({pw(x, i(2)), i(-1)}),
      pool.add({pool.mul({i(3), pw(x, i(2))}), pool.mul({i(-2), x}), i(7)}),
      pool.add({pool.mul({half, x}), third}),
      pool.add({pool.mul({pool.rational_i32(2, 3), pw(x, i(3))}), half, pool.mul({third, x})}),
      pool.add({pw(x, i(9)), i(1)}),
  };
  for (ExprId base : bases) {
    for (long n : {2L, 7L, 30L}) {
      SCOPED_TRACE(display_plain(pool, base) + " ^ " + std::to_string(n));
      const ExprId power = pw(base, i(n));
      // The base is read by the same converter, so this loop tests the power step and takes the
      // reading of the base as given.
      const auto terms = expr_to_rat_poly_terms(base, x, pool);
      ASSERT_TRUE(terms);
      // Starts from the empty product 1 and multiplies by the base n times. After k rounds it
      // holds the terms of base^k.
      RatTermMap want{{0, BigRat(1)}};
      for (long k = 0; k < n; ++k) {
        RatTermMap next;
        for (const auto& [ea, ca] : want)
          for (const auto& [eb, cb] : *terms) next[ea + eb] += ca * cb;
        // Terms that cancel leave a 0 behind in the map. Map equality counts such an entry as a
        // difference, so it is erased after each multiplication.
        std::erase_if(next, [](const auto& t) { return t.second == 0; });
        want = std::move(next);
      }
      const auto got = expr_to_rat_poly_terms(power, x, pool);
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, want);
      for (const auto& [e, c] : *got) EXPECT_NE(c, 0) << e;
      // Bases with fractions are refused by the integer converter, so the comparison runs only
      // where it gives an answer. Equal sizes, together with finding each integer exponent in the
      // rational map, show that both hold the same exponents.
      const auto as_int = expr_to_int_poly_terms(power, x, pool);
      if (as_int) {
        EXPECT_EQ(as_int->size(), got->size());
        for (const auto& [e, c] : *as_int) EXPECT_EQ(BigRat(c), got->at(e)) << e;
      }
    }
  }
  // (x + 1)^4095: the middle binomial coefficient, C(4095, 2047).
  BigInt middle;
  // GMP computes the binomial without the converter, which makes it an independent reference.
  mpz_bin_uiui(middle.get_mpz_t(), 4095, 2047);
  const auto big_power = expr_to_int_poly_terms(pw(pool.add({x, i(1)}), i(4095)), x, pool);
  ASSERT_TRUE(big_power);
  // Exponents 0 to 4095 all occur, since no binomial coefficient of the row is zero.
  EXPECT_EQ(big_power->size(), 4096u);
  EXPECT_EQ(big_power->at(2047), middle);
}

TEST_F(ExprToPoly, UniPolyConversions) {
  ExprId e = pool.add({pool.mul({i(3), pw(x, i(2))}), i(-1)});
  auto p = UniPoly::from_symbolic(e, x, pool);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->var, x);
  // The dense form lists coefficients from the constant upwards and keeps the 0 of x^1, which a
  // term map would leave out.
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(p->poly), (std::vector<BigInt>{-1, 0, 3}));

  // x/2 + 1/3 becomes 3x + 2 (L = 6); a Float still fails; another symbol
  // fails without a second attempt.
  ExprId half = pool.add({pool.mul({pool.rational_i32(1, 2), x}), pool.rational_i32(1, 3)});
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(int_poly_from_expr(half, x, pool)->poly), (std::vector<BigInt>{2, 3}));
  EXPECT_EQ(int_poly_from_expr(pool.mul({pool.float_(53, 1.5), x}), x, pool).error().kind, K::NonIntegerCoefficient);
  EXPECT_EQ(int_poly_from_expr(pool.mul({x, y}), x, pool).error().kind, K::UnexpectedSymbol);
  // Here a fraction and a foreign symbol occur together, and it is the symbol that must be
  // reported.
  EXPECT_EQ(int_poly_from_expr(pool.mul({pool.rational_i32(1, 2), y}), x, pool).error().kind, K::UnexpectedSymbol);
  // Sign and content are kept: -2x/4 - 1 becomes -x - 2.
  ExprId neg = pool.add({pool.mul({pool.rational_i32(-2, 4), x}), i(-1)});
  // The multiplier is 2, because -2/4 is -1/2 in lowest terms; multiplying by 4 would give -2x - 4
  // instead.
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(int_poly_from_expr(neg, x, pool)->poly), (std::vector<BigInt>{-2, -1}));
}

TEST_F(ExprToPoly, IntPolyToExprBuildsAscendingTerms) {
  auto to_expr = [&](std::vector<std::int64_t> c) {
    // The index of a coefficient is its exponent, so {3, 0, -1} stands for 3 - x^2.
    return int_poly_to_expr(UniPoly{fmpz_poly_from_i64s(c), x}, pool);
  };
  // The comparison is between ids, so it relies on the pool giving equal expressions the same id,
  // and it pins the exact shape and not just the value.
  EXPECT_EQ(to_expr({3, 0, -1}), pool.add({i(3), pool.mul({i(-1), pw(x, i(2))})}));
  EXPECT_EQ(to_expr({}), i(0));
  // A coefficient of 1 and an exponent of 1 are not written out, and a single term is not wrapped
  // in a sum: the result is x itself.
  EXPECT_EQ(to_expr({0, 1}), x);
  EXPECT_EQ(to_expr({0, 0, 1}), pw(x, i(2)));
  EXPECT_EQ(to_expr({-5}), i(-5));
  EXPECT_EQ(to_expr({0, 4, 0, 1}), pool.add({pool.mul({i(4), x}), pw(x, i(3))}));
  // Round trip through the converter.
  ExprId e = to_expr({7, -3, 0, 0, 12});
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(UniPoly::from_symbolic(e, x, pool)->poly), (std::vector<BigInt>{7, -3, 0, 0, 12}));
}

// T_{k+1} = 2x·T_k − T_{k−1} as an expression shares each T_k between two
// parents: 2^k paths to the bottom, converted once per node.
TEST_F(ExprToPoly, SharedSubexpressionsConvertOnce) {
  ExprId t0 = i(1);
  ExprId t1 = x;
  // After step k, t1 holds T_{k+1}: the first step builds 2x·x - 1 = T_2 and the last, k = 79,
  // leaves T_80. That is the degree asked of FLINT below, so the two numbers must change together.
  for (int k = 1; k < 80; ++k) {
    const ExprId t2 = pool.add({pool.mul({i(2), x, t1}), pool.mul({i(-1), t0})});
    t0 = t1;
    t1 = t2;
  }
  auto p = UniPoly::from_symbolic(t1, x, pool);
  ASSERT_TRUE(p);
  FlintPoly expected;
  fmpz_poly_chebyshev_t(expected.get(), 80);
  EXPECT_TRUE(fmpz_poly_equal(p->poly.get(), expected.get()));
}

}  // namespace
}  // namespace veltrane
