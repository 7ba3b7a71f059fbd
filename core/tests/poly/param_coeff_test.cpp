/*
 * Checks fractions of integer polynomials in parameters, and the polynomial helpers beneath them.
 * Fractions are compared member by member, so each expected value is also a statement about the
 * normal form: common factors cancelled and the last term of the denominator positive. Sums and
 * products are checked again by evaluating them at rational points.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "param_fixture.hpp"
#include "poly/param_coeff.hpp"

namespace veltrane {
namespace {

using ptest::frac;
using ptest::ip;

// P and F read their text over the parameters a and b, which is why they are compared with values
// built for 2 parameters.
ParamIntPoly P(const char* t) { return ip(t, "ab"); }
ParamCoeff F(const char* n, const char* d) { return frac(n, d, "ab"); }

TEST(ParamCoeff, NormalFormIsDecidedByTheLastTerm) {
  // The last term of b - a is the one in a, with coefficient -1.
  const ParamCoeff c = F("1", "b - a");
  // Both parts are negated, so 1 / (b - a) is stored as -1 / (a - b) with its value unchanged.
  EXPECT_EQ(c.num, P("-1"));
  EXPECT_EQ(c.den, P("a - b"));
  // Content and common factors cancel; the denominator ends positive.
  EXPECT_EQ(F("2*a + 2", "4*a + 4"), (ParamCoeff{P("1"), P("2")}));
  EXPECT_EQ(F("a^2 - b^2", "b - a"), (ParamCoeff{P("-a - b"), P("1")}));
  // A zero numerator drops the denominator, so zero has a single form.
  EXPECT_EQ(F("0", "a - b"), param_coeff_zero(2));
}

TEST(ParamCoeff, SumsAndProductsTakeTheirPaths) {
  struct Case {
    ParamCoeff x, y, sum, product;
  };
  // In the fifth row, 1/(a(b - 1)) + 1/(a(b + 1)) = 2b/(a(b^2 - 1)): the shared factor a appears
  // once in the denominator, not squared.
  const std::vector<Case> cases = {
      // equal denominators
      {F("a", "2"), F("a", "2"), F("a", "1"), F("a^2", "4")},
      // both denominators 1
      {F("a", "1"), F("-a", "1"), param_coeff_zero(2), F("-a^2", "1")},
      // coprime denominators
      {F("1", "a"), F("1", "b"), F("a + b", "a*b"), F("1", "a*b")},
      // a common factor of the denominators that the numerator shares
      {F("1", "a*b - a"), F("1", "a*b + a"), F("2*b", "a*b^2 - a"), F("1", "a^2*b^2 - a^2")},
      {F("b", "a*b - a"), F("-1", "a*b - a"), F("1", "a"), F("-b", "a^2*b^2 - 2*a^2*b + a^2")},
      // cross cancellation
      {F("a - b", "b"), F("b", "a^2 - b^2"), F("a^3 - a^2*b - a*b^2 + b^3 + b^2", "a^2*b - b^3"), F("1", "a + b")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(param_coeff_add(c.x, c.y), c.sum);
    EXPECT_EQ(param_coeff_add(c.y, c.x), c.sum);
    EXPECT_EQ(param_coeff_mul(c.x, c.y), c.product);
    // Checked a second way: the result at points where nothing has a pole.
    for (const std::vector<BigRat>& pt : std::vector<std::vector<BigRat>>{{3, 7}, {BigRat(-5, 2), 11}}) {
      // At (3, 7) the third row gives 1/3 + 1/7 = 10/21, the value of (a + b)/(ab). The results
      // are dereferenced unchecked, so a new row must not have a denominator that vanishes at
      // either point, as a - 3 would.
      const BigRat x = *param_coeff_eval_at(c.x, pt);
      const BigRat y = *param_coeff_eval_at(c.y, pt);
      EXPECT_EQ(*param_coeff_eval_at(c.sum, pt), x + y);
      EXPECT_EQ(*param_coeff_eval_at(c.product, pt), x * y);
    }
  }
  const ParamCoeff c = F("a + 1", "b");
  EXPECT_EQ(param_coeff_add(c, param_coeff_neg(c)), param_coeff_zero(2));
  EXPECT_EQ(param_coeff_mul(c, param_coeff_zero(2)), param_coeff_zero(2));
  EXPECT_EQ(param_coeff_mul(*param_coeff_inverse(c), c), param_coeff_one(2));
}

TEST(ParamCoeff, InverseAndDivision) {
  EXPECT_FALSE(param_coeff_div(F("1", "1"), param_coeff_zero(2)).has_value());
  EXPECT_FALSE(param_coeff_inverse(param_coeff_zero(2)).has_value());
  EXPECT_EQ(param_coeff_div(F("1", "1"), F("a - b", "1")), (ParamCoeff{P("1"), P("a - b")}));
  // Inverting swaps the two parts, so the sign has to be settled again: the new denominator b - a
  // ends in a negative term.
  EXPECT_EQ(param_coeff_div(F("1", "1"), F("b - a", "1")), (ParamCoeff{P("-1"), P("a - b")}));
  const ParamCoeff inv = *param_coeff_inverse(frac("-2", "a + 1", "a"));
  EXPECT_EQ(inv, (ParamCoeff{ip("-a - 1", "a"), ip("2", "a")}));
  EXPECT_TRUE(param_coeff_is_one(param_coeff_one(2)));
  EXPECT_FALSE(param_coeff_is_one(F("a", "a + 1")));
}

TEST(ParamCoeff, EvaluationAndPoles) {
  const ParamCoeff c = frac("1", "a - 1", "a");
  const std::vector<BigRat> one{1};
  const std::vector<BigRat> three{3};
  // At a = 1 the denominator is 0, and a pole gives no value.
  EXPECT_FALSE(param_coeff_eval_at(c, one).has_value());
  EXPECT_EQ(param_coeff_eval_at(c, three), BigRat(1, 2));
  // Missing values count as 0; a zero value raised to a power kills its term.
  const std::vector<BigRat> short_point{2};
  // With b missing, a^2 b vanishes and 2 + 3 = 5 remains.
  EXPECT_EQ(int_poly_eval(P("a^2*b + a + 3"), short_point), BigRat(5));
  const std::vector<BigRat> zero_a{0, 5};
  EXPECT_EQ(int_poly_eval(P("a^3 + b^2"), zero_a), BigRat(25));
}

TEST(ParamIntPoly, ContentPrimitivePartAndVariables) {
  EXPECT_EQ(int_poly_primitive_part(ip("-2*a - 4", "a")), ip("a + 2", "a"));
  // Zero has content 0, so its primitive part is zero itself and nothing is divided by the
  // content.
  EXPECT_EQ(int_poly_primitive_part(ParamIntPoly{{}, 1}), (ParamIntPoly{{}, 1}));
  EXPECT_EQ(int_poly_content(ParamIntPoly{{}, 1}), 0);
  EXPECT_EQ(int_poly_content(P("6*a - 4*b + 10")), 2);
  EXPECT_EQ(monomial_var(1, 2), P("b"));
  // An index past the last parameter gives the constant 1 instead of failing.
  EXPECT_EQ(monomial_var(2, 2), P("1"));
  EXPECT_EQ(int_poly_mul(P("a - b"), P("a + b")), P("a^2 - b^2"));
  EXPECT_EQ(int_poly_mul(P("3"), P("a - b")), P("3*a - 3*b"));
  EXPECT_EQ(int_poly_add(P("a - b"), P("b")), P("a"));
}

TEST(ParamIntPoly, TermOrderPutsAPrefixFirst) {
  // a + 1 is (0 → 1, 1 → 1) and a is (1 → 1): the constant term decides.
  EXPECT_TRUE(int_poly_term_less(ip("a + 1", "a"), ip("a", "a")));
  EXPECT_FALSE(int_poly_term_less(ip("a", "a"), ip("a + 1", "a")));
  // The shared term a is equal in both, so the polynomial that ends first is less.
  EXPECT_TRUE(int_poly_term_less(ip("a", "a"), ip("a + a^2", "a")));
  // Nothing is less than itself, which std::sort requires of a comparison.
  EXPECT_FALSE(int_poly_term_less(ip("a", "a"), ip("a", "a")));
}

}  // namespace
}  // namespace veltrane
