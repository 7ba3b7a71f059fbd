/*
 * Exercises polynomials in ring variables whose coefficients are fractions in parameters:
 * conversion from and to pool expressions, monic scaling, term orders, arithmetic and
 * specialisation. The fixture tests pass expressions through one converter with x as ring variable
 * and a as parameter, then compare either the polynomial or the refusal text. The remaining tests
 * need no pool: they build operands from text, and specialise at points to compare with plain
 * rational polynomials.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "param_fixture.hpp"
#include "poly/groebner/param_gbpoly.hpp"

namespace veltrane {
namespace {

using ptest::frac;
using ptest::ip;
using ptest::pp;

class ParamGbPolyExpr : public ::testing::Test {
 protected:
  // Must stay the first member: the symbols below are created in it during initialisation, and the
  // two symbol lists in turn copy x and a.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  std::vector<ExprId> xs{x};
  std::vector<ExprId> as{a};
  // A refused conversion is recorded as a failure and yields an empty polynomial, so the calling
  // test runs on.
  ParametricGbPoly conv(ExprId e) {
    auto r = expr_to_parametric_gbpoly(e, xs, as, pool);
    if (!r.ok()) ADD_FAILURE() << r.error().display();
    return r.ok() ? std::move(r).value() : ParametricGbPoly{};
  }
  // An unexpected success returns a marker text, which then shows up in the caller's comparison.
  std::string refusal(ExprId e) {
    auto r = expr_to_parametric_gbpoly(e, xs, as, pool);
    if (r.ok()) return "(converted)";
    EXPECT_EQ(r.error().code(), "E-SOLVE-001");
    return r.error().display();
  }
};

TEST_F(ParamGbPolyExpr, ConvertsCoefficientsInTheParameters) {
  const ParametricGbPoly p = conv(pool.add({pool.mul({a, x}), i(-1)}));
  EXPECT_EQ(p, pp("a*x - 1", "x", "a"));
  EXPECT_EQ(p.terms.size(), 2u);
  // A negative power is accepted here because a is a parameter and so invertible in the
  // coefficient field.
  const ParametricGbPoly q = conv(pool.mul({pool.pow(a, i(-1)), x}));
  ASSERT_EQ(q.terms.size(), 1u);
  EXPECT_EQ(q.terms.begin()->second, frac("1", "a", "a"));
  // 1/(a^2 - 1) as a power of a sum free of x.
  const ExprId den = pool.add({pool.pow(a, i(2)), i(-1)});
  // Squaring the denominator gives (a^2 - 1)^2 = a^4 - 2*a^2 + 1, the expanded form expected
  // below.
  const ParametricGbPoly r = conv(pool.mul({x, pool.pow(den, i(-2))}));
  EXPECT_EQ(r.terms.begin()->second, frac("1", "a^4 - 2*a^2 + 1", "a"));
}

TEST_F(ParamGbPolyExpr, EdgeCasesConvert) {
  // 0^0 counts as 1.
  EXPECT_EQ(conv(pool.pow(i(0), i(0))), pp("1", "x", "a"));
  EXPECT_TRUE(conv(pool.add({x, pool.mul({i(-1), x})})).is_zero());
  EXPECT_EQ(conv(pool.float_(53, 0.5)), pp("1/2", "x", "a"));
  // A symbol listed both ways converts as the variable.
  auto r = expr_to_parametric_gbpoly(x, xs, std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(r.ok());
  // The letter b does not matter: a polynomial stores exponent slots and their counts, not names.
  EXPECT_EQ(*r, pp("x", "x", "b"));
}

TEST_F(ParamGbPolyExpr, RefusalsNameTheirCause) {
  // a - a is zero without being the literal 0, so the refusal has to come from the value of the
  // base.
  const ExprId zero_sum = pool.add({a, pool.mul({i(-1), a})});
  // 2^64 does not fit a 64-bit integer and is reported as a non-integer exponent, whereas 2^33 in
  // the last case fits and gets the 32-bit range message.
  const ExprId huge = pool.intern(node::Integer{BigInt("18446744073709551616", 10)});
  struct Case {
    ExprId e;
    std::string text;
  };
  const std::vector<Case> cases = {
      {pool.pow(x, i(-1)),
       "not a polynomial: negative exponent -1 on a ring variable; only the coefficient field Q(params) admits "
       "denominators"},
      {pool.pow(zero_sum, i(-1)), "not a polynomial: negative exponent on zero"},
      {pool.pow(x, y), "not a polynomial: symbolic or non-integer exponent"},
      {pool.pow(x, huge), "not a polynomial: symbolic or non-integer exponent"},
      {pool.add({x, y}), "not a polynomial: free symbol 'y' is neither a ring variable nor a parameter"},
      {pool.func("sin", {x}), "not a polynomial: function 'sin' is not a polynomial"},
      {pool.pow(pool.add({x, a}), i(std::int64_t{1} << 33)), "not a polynomial: exponent exceeds the 32-bit range"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.e), c.text);
}

TEST_F(ParamGbPolyExpr, ExpressionsConvertBack) {
  // x − a^-1, 2a·x² + x/(a² − 1) − 3: back to expressions and in again.
  const ParamCoeff inv = frac("1", "a^2 - 1", "a");
  ParametricGbPoly p = pp("2*a*x^2 - 3", "x", "a");
  p = param_gbpoly_add(p, param_gbpoly_mul_term(pp("1", "x", "a"), ExpVector{1}, inv));
  for (const ParametricGbPoly& q : {p, pp("x - 1", "x", "a"), pp("0", "x", "a")}) {
    auto e = param_gbpoly_to_expr(q, xs, as, pool);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(conv(*e), q);
  }
  const ExprId back = *param_gbpoly_to_expr(pp("x - 1", "x", "a"), xs, as, pool);
  EXPECT_EQ(back, pool.add({i(-1), x}));
  // A coefficient with a denominator is num · den^-1.
  EXPECT_EQ(param_coeff_to_expr(frac("1", "a", "a"), as, pool), pool.mul({i(1), pool.pow(a, i(-1))}));
  // A slot without a symbol fails.
  EXPECT_FALSE(param_gbpoly_to_expr(pp("y", "xy", "a"), xs, as, pool).has_value());
  // The parameter b sits in slot 1, but the symbol list covers slot 0 alone.
  EXPECT_FALSE(int_poly_to_expr(ip("b", "ab"), as, pool).has_value());
}

TEST(ParamGbPoly, MonicRecordsTheLeadingCoefficient) {
  ParamConditions conds;
  // Dividing by 2*a turns 2*a*x + 1 into x + 1/(2*a); the divisor is recorded because the step
  // holds only where it is nonzero.
  const ParametricGbPoly m = param_gbpoly_monic(pp("2*a*x + 1", "x", "a"), kLex, conds);
  ParametricGbPoly want = pp("x", "x", "a");
  want.terms.emplace(ExpVector{0}, frac("1", "2*a", "a"));
  EXPECT_EQ(m, want);
  EXPECT_EQ(conds, ParamConditions{ip("2*a", "a")});
  // Monic already: nothing recorded.
  conds.clear();
  EXPECT_EQ(param_gbpoly_monic(pp("x + a", "x", "a"), kLex, conds), pp("x + a", "x", "a"));
  EXPECT_TRUE(conds.empty());
}

TEST(ParamGbPoly, LeadingTermsFollowTheOrder) {
  const ParametricGbPoly p = pp("a*x*y^2 + 3*x^2 + y^4", "xy", "a");
  // Lex looks at the x exponent first, so x^2 wins; grlex compares total degrees 3, 2 and 4, so
  // y^4 wins.
  EXPECT_EQ(param_gbpoly_leading_monomial(p, kLex), (ExpVector{2, 0}));
  EXPECT_EQ(param_gbpoly_leading_monomial(p, kGrlex), (ExpVector{0, 4}));
  // Without y^4, the degree 3 term a*x*y^2 leads and its coefficient is a.
  EXPECT_EQ(param_gbpoly_leading_coeff(pp("a*x*y^2 + 3*x^2", "xy", "a"), kGrevlex), frac("a", "1", "a"));
  EXPECT_FALSE(param_gbpoly_leading_monomial(pp("0", "xy", "a"), kLex).has_value());
  EXPECT_EQ(param_gbpoly_total_degree(p), 4u);
}

TEST(ParamGbPoly, SpecializationCommutesWithArithmetic) {
  const ParametricGbPoly p = param_gbpoly_add(
      pp("a*x - y", "xy", "ab"), param_gbpoly_mul_term(pp("1", "xy", "ab"), ExpVector{0, 1}, frac("b", "a - b", "ab")));
  const ParametricGbPoly q = pp("b*x^2 + a*y - 1", "xy", "ab");
  // At a = 3/2, b = -4 the denominator a - b is 11/2, so p has a value and the dereferences below
  // are valid.
  const std::vector<BigRat> pt{BigRat(3, 2), -4};
  const GbPoly sp = *param_gbpoly_specialize(p, pt);
  const GbPoly sq = *param_gbpoly_specialize(q, pt);
  EXPECT_EQ(*param_gbpoly_specialize(param_gbpoly_mul(p, q), pt), gbpoly_mul(sp, sq));
  EXPECT_EQ(*param_gbpoly_specialize(param_gbpoly_add(p, param_gbpoly_neg(q)), pt), gbpoly_add(sp, gbpoly_neg(sq)));
  ParametricGbPoly r = p;
  // The in-place update r -= (a/b)*x*q must agree with the same result built from separate
  // operations.
  param_gbpoly_sub_term_mul(r, q, ExpVector{1, 0}, frac("a", "b", "ab"));
  EXPECT_EQ(r, param_gbpoly_add(p, param_gbpoly_neg(param_gbpoly_mul_term(q, ExpVector{1, 0}, frac("a", "b", "ab")))));
}

TEST(ParamGbPoly, SpecializationAtPolesAndZeros) {
  ParametricGbPoly p = param_gbpoly_mul_term(pp("1", "x", "a"), ExpVector{1}, frac("1", "a - 1", "a"));
  const std::vector<BigRat> one{1};
  EXPECT_FALSE(param_gbpoly_specialize(p, one).has_value());
  // (a - 1)*x loses its term at a = 1: a zero coefficient is a valid result, unlike a pole, and
  // the variable count survives.
  auto z = param_gbpoly_specialize(pp("a*x - x", "x", "a"), one);
  ASSERT_TRUE(z.has_value());
  EXPECT_TRUE(z->is_zero());
  EXPECT_EQ(z->n_vars, 1u);
}

}  // namespace
}  // namespace veltrane
