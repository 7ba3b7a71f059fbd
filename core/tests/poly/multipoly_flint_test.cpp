/*
 * Exercises the polynomial operations that rest on FLINT: gcd, factorisation over the integers,
 * exact division, resultants, and related work on integer polynomials in parameters. The MultiPoly
 * cases build an expression in the fixture's pool, convert it with mp or mxy, run an operation and
 * mostly compare rendered text. The parameter cases fill ParamIntPoly maps directly and compare
 * values. Where no answer exists, as with a zero divisor, an empty optional or an error is
 * expected.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "multipoly_fixture.hpp"
#include "poly/param_int_poly.hpp"

namespace veltrane {
namespace {

class MultiPolyFlintTest : public test::MultiPolyFixture {
 protected:
  // The number after the last "^" is the multiplicity, not a power of x: "1 + x^1" is the factor 1
  // + x taken once.
  std::vector<std::string> factor_texts(const MultiPolyFactorization& f) {
    std::vector<std::string> out;
    for (const auto& [p, e] : f.factor_list) out.push_back(text(p) + "^" + std::to_string(e));
    return out;
  }
};

TEST_F(MultiPolyFlintTest, Gcd) {
  const MultiPoly a = mp(add({pw(x, 2), I(-1)}), {x});
  EXPECT_EQ(text(*a.gcd(mp(add({x, I(1)}), {x}))), "1 + x");
  const MultiPoly m = mp(add({neg(x), I(-1)}), {x});
  EXPECT_EQ(text(*m.gcd(m)), "1 + x");  // greatest term made positive
  EXPECT_FALSE(a.gcd(MultiPoly::constant({x}, 0)).has_value());
  EXPECT_FALSE(a.gcd(mxy(x)).has_value());  // other variable list
  // (x + y)(x - 2y) and (x + y)(3y + 1) over (x, y).
  const ExprId s = add({x, y});
  // The cofactors x - 2y and 3y + 1 have nothing in common, so x + y is the whole gcd.
  const MultiPoly g = *mxy(mul({s, add({x, mul({I(-2), y})})})).gcd(mxy(mul({s, add({mul({I(3), y}), I(1)})})));
  EXPECT_EQ(text(g), "y + x");
  EXPECT_EQ(g.vars, xy);
  // Constants over the empty list use a one-variable context.
  EXPECT_EQ(text(*mp(I(12), {}).gcd(mp(I(-18), {}))), "6");
}

// FLINT's own orders, as measured; the unit holds content and sign.
TEST_F(MultiPolyFlintTest, FactorInFlintOrder) {
  struct Case {
    ExprId e;
    const char* unit;
    std::vector<std::string> factors;
  };
  // In the third row -2x^2 + 2 = -2(x + 1)(x - 1), so the unit is -2 and both factors keep a
  // positive greatest term. A constant has no factors, only its unit.
  const Case cases[] = {
      {add({pw(x, 2), I(-1)}), "1", {"1 + x^1", "-1 + x^1"}},
      {mul({add({x, I(-1)}), add({x, y}), add({x, I(1)})}), "1", {"1 + x^1", "-1 + x^1", "y + x^1"}},
      {add({mul({I(-2), pw(x, 2)}), I(2)}), "-2", {"1 + x^1", "-1 + x^1"}},
      {add({mul({I(4), x}), mul({I(6), y})}), "2", {"3y + 2x^1"}},
      {mul({pw(add({x, y}), 3), I(5)}), "5", {"y + x^3"}},
      {I(-7), "-7", {}},
  };
  for (const Case& c : cases) {
    const MultiPoly p = mxy(c.e);
    auto f = p.factor_z();
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->unit.get_str(), c.unit);
    EXPECT_EQ(factor_texts(*f), c.factors);
    EXPECT_TRUE(f->verification(p));
    auto list = multipoly_factor_list(p);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->first, f->unit);
  }
  auto zero = MultiPoly::constant(xy, 0).factor_z();
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().code(), "E-POLY-008");
  EXPECT_FALSE(multipoly_factor_list(MultiPoly::constant(xy, 0)).has_value());
}

TEST_F(MultiPolyFlintTest, VerificationRefusesWrongFactorisations) {
  const MultiPoly p = mxy(add({pw(x, 2), I(-1)}));
  auto f = *p.factor_z();
  MultiPolyFactorization other_vars = f;
  // The terms of the factor stay the same and only its variable list changes, so a check of terms
  // alone would not notice.
  other_vars.factor_list[0].first.vars = {y, x};
  EXPECT_FALSE(other_vars.verification(p));
  MultiPolyFactorization wrong_unit = f;
  wrong_unit.unit = 2;
  EXPECT_FALSE(wrong_unit.verification(p));
  MultiPolyFactorization wrong_exp = f;
  // Taking -1 + x twice gives a product of degree 3, while p has degree 2.
  wrong_exp.factor_list[1].second = 2;
  EXPECT_FALSE(wrong_exp.verification(p));
}

TEST_F(MultiPolyFlintTest, ExactDivisionAndResultant) {
  const MultiPoly a = mp(add({pw(x, 2), I(-1)}), {x});
  EXPECT_EQ(text(*multipoly_divides(a, mp(add({x, I(-1)}), {x}))), "1 + x");
  // x^2 + 1 is 2 at x = 1, so x - 1 leaves a remainder and there is no exact quotient.
  EXPECT_FALSE(multipoly_divides(mp(add({pw(x, 2), I(1)}), {x}), mp(add({x, I(-1)}), {x})).has_value());
  // A zero divisor is refused instead of reaching FLINT (which aborts).
  EXPECT_FALSE(multipoly_divides(a, MultiPoly::constant({x}, 0)).has_value());
  // The context has two variables, matching the list xy that mxy converts over; both resultant
  // operands are made in it.
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(2);
  const FlintMPoly f = multipoly_to_flint(mxy(add({pw(x, 2), neg(y)})), ctx);
  const FlintMPoly zero = flint_mpoly_new(ctx);
  EXPECT_FALSE(flint_mpoly_divides(f, zero).has_value());
  // Res_x(x^2 - y, x - 1) = 1 - y up to sign.
  auto r = flint_mpoly_resultant(f, multipoly_to_flint(mxy(add({x, I(-1)})), ctx), 0);
  ASSERT_TRUE(r.has_value());
  auto back = multipoly_from_flint(*r);
  ASSERT_TRUE(back.has_value());
  // The terms read back from FLINT carry no variable list, so xy is attached again before
  // rendering.
  MultiPoly res{xy, *back};
  EXPECT_TRUE(text(res) == "1 - y" || text(res) == "-1 + y") << text(res);
  // Variables are counted from 0, so index 2 is past the end of this context.
  EXPECT_FALSE(flint_mpoly_resultant(f, f, 2).has_value());
}

TEST_F(MultiPolyFlintTest, ParameterPolynomials) {
  // Builds a polynomial in n parameters from pairs of exponent vector and coefficient. Vectors are
  // written at full length, so over (p, q) the constant term is {0, 0}. A repeated vector would
  // keep its first coefficient, since emplace does not overwrite.
  auto P = [](std::size_t n, std::vector<std::pair<ExpVec, long>> ts) {
    ParamIntPoly p{{}, n};
    for (auto& [v, c] : ts) p.terms.emplace(v, BigInt(c));
    return p;
  };
  EXPECT_EQ(param_coeff_cancel(int_poly_constant(6, 1), int_poly_constant(-4, 1)), int_poly_constant(2, 1));
  // With zero as the other operand, 2p + 4 comes back as p + 2, its content divided out.
  EXPECT_EQ(param_coeff_cancel(ParamIntPoly{{}, 1}, P(1, {{{1}, 2}, {{0}, 4}})), P(1, {{{1}, 1}, {{0}, 2}}));
  // gcd(2p^2 q - 2q, -(p + 1)) over (p, q): p + 1, greatest term positive, vectors padded.
  const ParamIntPoly a = P(2, {{{2, 1}, 2}, {{0, 1}, -2}});
  EXPECT_EQ(param_coeff_cancel(a, P(2, {{{1, 0}, -1}, {{0, 0}, -1}})), P(2, {{{1, 0}, 1}, {{0, 0}, 1}}));
  EXPECT_EQ(int_poly_content(a), 2);
  // The content 2 is removed and the sign flipped to make the greatest term positive: -4p + 6
  // becomes 2p - 3.
  EXPECT_EQ(int_poly_primitive_part(P(1, {{{1}, -4}, {{0}, 6}})), P(1, {{{1}, 2}, {{0}, -3}}));
  EXPECT_TRUE(int_poly_constant(0, 3).is_zero());

  // 2p^2 q - 2q = 2q(p + 1)(p - 1), so dividing by p + 1 leaves 2pq - 2q.
  EXPECT_EQ(param_coeff_exact_div(a, P(2, {{{1, 0}, 1}, {{0, 0}, 1}})), P(2, {{{1, 1}, 2}, {{0, 1}, -2}}));
  EXPECT_EQ(param_coeff_exact_div(a, int_poly_constant(2, 2)), P(2, {{{2, 1}, 1}, {{0, 1}, -1}}));
  // The quotient must have integer coefficients, and 2 is not divisible by 3.
  EXPECT_FALSE(param_coeff_exact_div(a, int_poly_constant(3, 2)).has_value());
  EXPECT_FALSE(param_coeff_exact_div(a, ParamIntPoly{{}, 2}).has_value());
  EXPECT_FALSE(param_coeff_exact_div(a, P(2, {{{1, 0}, 1}, {{0, 0}, 3}})).has_value());

  // 2p^2 - 2: p + 1 and p - 1 in FLINT's order (measured).
  const auto split = param_poly_factor_split(P(1, {{{2}, 2}, {{0}, -2}}));
  // The size is asserted first because the next checks index into the vector. The content 2 is not
  // among the factors.
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0], P(1, {{{1}, 1}, {{0}, 1}}));
  EXPECT_EQ(split[1], P(1, {{{1}, 1}, {{0}, -1}}));
  EXPECT_TRUE(param_poly_factor_split(int_poly_constant(5, 1)).empty());
  // Neither the constant -3 nor the multiplicity 3 is reported: -3q^3 yields q once.
  EXPECT_EQ(param_poly_factor_split(P(2, {{{0, 3}, -3}})), std::vector<ParamIntPoly>{P(2, {{{0, 1}, 1}})});
  // Linear in p with a single-term coefficient and a term free of p and q:
  // irreducible without FLINT. pq + q = q·(p + 1) is not of that form.
  EXPECT_EQ(param_poly_factor_split(P(2, {{{1, 1}, -2}, {{0, 0}, -4}})),
            std::vector<ParamIntPoly>{P(2, {{{1, 1}, 1}, {{0, 0}, 2}})});
  auto q_split = param_poly_factor_split(P(2, {{{1, 1}, 1}, {{0, 1}, 1}}));
  // Sorting makes the comparison independent of the order in which the factors are returned.
  std::sort(q_split.begin(), q_split.end(), int_poly_term_less);
  EXPECT_EQ(q_split, (std::vector<ParamIntPoly>{P(2, {{{1, 0}, 1}, {{0, 0}, 1}}), P(2, {{{0, 1}, 1}})}));
}

}  // namespace
}  // namespace veltrane
