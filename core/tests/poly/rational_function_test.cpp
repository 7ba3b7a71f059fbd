/*
 * Checks fractions of multivariate integer polynomials: how they are reduced and printed, how
 * arithmetic combines them and how zero denominators are rejected. Inputs are pool expressions
 * converted over an explicit variable list, and results are compared as text, so these tests also
 * fix the term order and the placing of signs. The last test covers the bridge to dense FLINT
 * polynomials, which accepts only one variable and moderate exponents.
 */
#include <gtest/gtest.h>

#include "multipoly_fixture.hpp"
#include "poly/rational_function.hpp"

namespace veltrane {
namespace {

using K = ConversionError::Kind;

class RationalFunctionTest : public test::MultiPolyFixture {
 protected:
  // Records a failed conversion but returns a default value instead of dereferencing the error, so
  // the remaining cases still run.
  RationalFunction rf(ExprId n, ExprId d, const std::vector<ExprId>& vars) {
    auto r = RationalFunction::from_symbolic(n, d, vars, pool);
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(*r) : RationalFunction{};
  }
  std::string text(const RationalFunction& r) { return rational_function_text(r, pool); }
};

TEST_F(RationalFunctionTest, NormalForm) {
  struct Case {
    ExprId n, d;
    std::vector<ExprId> vars;
    const char* text;
  };
  // Common content and factors cancel, as in (2x + 2)/(4x + 4) = 1/2. A negative sign moves to the
  // numerator, so 1/(−x) prints as (−1)/(x), and a denominator of 1 is not printed.
  const Case cases[] = {
      {add({mul({I(2), x}), I(2)}), add({mul({I(4), x}), I(4)}), {x}, "(1) / (2)"},
      {add({pw(x, 2), I(-1)}), add({I(1), neg(x)}), {x}, "-1 - x"},
      {I(1), neg(x), {x}, "(-1) / (x)"},
      {x, I(-3), {x}, "(-x) / (3)"},
      {I(0), add({mul({I(6), x}), I(6)}), {x}, "0"},                       // univariate route
      {I(0), add({mul({I(2), x}), mul({I(2), y})}), xy, "(0) / (y + x)"},  // no gcd with zero, no univariate route
      {add({x, I(1)}), I(1), {x}, "1 + x"},
      {add({x, I(1)}), add({x, neg(y)}), xy, "(1 + x) / (-y + x)"},
      {mul({add({x, y}), add({x, I(-1)})}), mul({add({x, y}), add({y, I(2)})}), xy, "(-1 + x) / (2 + y)"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(rf(c.n, c.d, c.vars)), c.text);
  std::string g;
  // Without a pool the names are unknown, so variables print by their position in the list: x is
  // x0 and y is x1.
  rf(add({x, I(1)}), add({x, neg(y)}), xy).fmt(g);
  EXPECT_EQ(g, "(1 + x0) / (-x1 + x0)");
}

TEST_F(RationalFunctionTest, ZeroDenominators) {
  auto z = rational_function_new(mxy(x), MultiPoly::constant(xy, 0));
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error().code(), "E-POLY-007");
  EXPECT_FALSE(rational_function_new(MultiPoly::constant(xy, 0), MultiPoly::constant(xy, 0)).ok());
  // Dividing by a zero fraction comes back as an error value, not a panic.
  auto d = RationalFunction::div(rf(x, I(1), xy), rf(I(0), I(1), xy));
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().kind, K::ZeroDenominator);
  auto conv = RationalFunction::from_symbolic(pool.func("sin", {x}), pool.func("cos", {x}), xy, pool);
  ASSERT_FALSE(conv.ok());
  EXPECT_EQ(conv.error().kind, K::UnsupportedFunction);  // numerator first
}

TEST_F(RationalFunctionTest, FieldOperations) {
  const RationalFunction a = rf(I(1), x, xy);  // 1/x
  const RationalFunction b = rf(I(1), y, xy);  // 1/y
  EXPECT_EQ(text(*RationalFunction::add(a, b)), "(y + x) / (xy)");
  EXPECT_EQ(text(*RationalFunction::sub(a, a)), "0");
  EXPECT_EQ(text(*RationalFunction::mul(a, rf(mul({x, y}), I(2), xy))), "(y) / (2)");
  // (1/x) / (−1/y) = −y/x, with the sign again in the numerator.
  EXPECT_EQ(text(*RationalFunction::div(a, rf(I(-1), y, xy))), "(-y) / (x)");
  const RationalFunction n = rf(x, y, xy);
  EXPECT_EQ(text(RationalFunction(n).neg()), "(-x) / (y)");
  // Operands over different variable lists, here {x, y} and {x}, are a caller mistake and panic
  // instead of returning an error.
  EXPECT_THROW((void)RationalFunction::add(a, rf(I(1), x, {x})), Panic);
}

TEST_F(RationalFunctionTest, UnivariateBridge) {
  const MultiPoly p = mp(add({pw(x, 3), I(-2)}), {x});
  auto f = multipoly_to_fmpz_poly(p);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->degree(), 3);
  EXPECT_EQ(multipoly_from_fmpz_poly(*f, {x}), p);
  EXPECT_FALSE(multipoly_to_fmpz_poly(mxy(add({x, y}))).has_value());
  // A sparse power too large for a dense polynomial is not converted.
  MultiPoly huge{{x}, {}};
  // One stored term is enough here, while a dense form would need 2^31 + 1 coefficients.
  huge.terms.emplace(ExpVec{1u << 31}, BigInt(1));
  EXPECT_FALSE(multipoly_to_fmpz_poly(huge).has_value());
}

}  // namespace
}  // namespace veltrane
