#include "poly/resultant.hpp"

#include <gtest/gtest.h>

#include "kernel/display.hpp"
#include "multipoly_fixture.hpp"

namespace veltrane {
namespace {

class ResultantTest : public test::MultiPolyFixture {
 protected:
  // The polynomial of a resultant over vars, for comparing values.
  std::string res_text(ExprId p, ExprId q, ExprId var, std::vector<ExprId> vars) {
    auto r = resultant(p, q, var, pool);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    if (!r.ok()) return "<error>";
    EXPECT_EQ(r->log.steps.size(), 1u);
    EXPECT_EQ(std::string(r->log.steps[0].rule), "Resultant");
    EXPECT_EQ(r->log.steps[0].before, p);
    EXPECT_EQ(r->log.steps[0].after, r->value);
    return text(mp(r->value, std::move(vars)));
  }
  std::vector<std::string> prs_texts(ExprId p, ExprId q) {
    auto r = subresultant_prs(p, q, x, pool);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    std::vector<std::string> out;
    if (!r.ok()) return out;
    for (ExprId e : r->sequence) out.push_back(text(mp(e, {x})));
    EXPECT_EQ(r->log.steps.size(), 1u);
    EXPECT_EQ(r->log.steps[0].before, r->sequence.front());
    EXPECT_EQ(r->log.steps[0].after, r->sequence.back());
    return out;
  }
};

// FLINT's values, with no special case for constants, zero or an absent
// variable.
TEST_F(ResultantTest, Values) {
  EXPECT_EQ(res_text(add({pw(x, 2), pw(y, 2), I(-1)}), add({y, neg(x)}), y, {x}), "-1 + 2x^2");
  EXPECT_EQ(res_text(I(3), I(5), x, {}), "1");
  EXPECT_EQ(res_text(I(3), add({pw(x, 2), I(1)}), x, {}), "9");
  EXPECT_EQ(res_text(I(0), add({x, I(1)}), x, {}), "0");
  EXPECT_EQ(res_text(y, add({y, I(1)}), x, {y}), "1");
  // (x - 1)(x - 2) and x - 3: (3 - 1)(3 - 2) = 2.
  EXPECT_EQ(res_text(add({pw(x, 2), mul({I(-3), x}), I(2)}), add({x, I(-3)}), x, {}), "2");
}

TEST_F(ResultantTest, CommonRootGivesIntegerZero) {
  auto r = resultant(add({pw(x, 2), I(-1)}), add({x, I(-1)}), x, pool);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->value, pool.integer(0));
}

TEST_F(ResultantTest, OtherSymbolsStayInOrder) {
  // res_x(x^2 + a, x + b) = b^2 + a, over (a, b) in creation order.
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId b = pool.symbol("b", Domain::Real);
  EXPECT_EQ(res_text(add({pw(x, 2), a}), add({x, b}), x, {a, b}), "b^2 + a");
}

TEST_F(ResultantTest, Refusals) {
  auto s = resultant(pool.func("sin", {x}), x, x, pool);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, ResultantError::Kind::NotAPolynomial);
  EXPECT_EQ(s.error().conversion.kind, ConversionError::Kind::UnsupportedFunction);
  EXPECT_EQ(s.error().code(), "E-RES-001");
  auto h = resultant(mul({pool.rational_i32(1, 2), x}), x, x, pool);
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().conversion.kind, ConversionError::Kind::NonIntegerCoefficient);
  // p is converted first, so its error wins.
  auto both = resultant(pool.func("sin", {x}), mul({pool.rational_i32(1, 2), x}), x, pool);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().conversion.kind, ConversionError::Kind::UnsupportedFunction);
  // Only a symbol can be eliminated: 3 or x + 1 as the variable is refused
  // by both entries rather than answered with 1.
  for (ExprId var : {I(3), add({x, I(1)})}) {
    auto r = resultant(add({pw(x, 2), I(-1)}), add({x, I(-1)}), var, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code(), "E-RES-002");
    auto prs = subresultant_prs(add({pw(x, 2), I(-1)}), add({x, I(-1)}), var, pool);
    ASSERT_FALSE(prs.ok());
    EXPECT_EQ(prs.error().code(), "E-RES-002");
  }
}

TEST_F(ResultantTest, SubresultantSequences) {
  const ExprId x2m1 = add({pw(x, 2), I(-1)});
  const ExprId xm1 = add({x, I(-1)});
  EXPECT_EQ(prs_texts(x2m1, xm1), (std::vector<std::string>{"-1 + x^2", "-1 + x"}));
  EXPECT_EQ(prs_texts(add({pw(x, 2), I(1)}), x), (std::vector<std::string>{"1 + x^2", "x", "1"}));
  EXPECT_EQ(prs_texts(xm1, x2m1), (std::vector<std::string>{"-1 + x^2", "-1 + x"}));  // swapped
  EXPECT_EQ(prs_texts(x2m1, I(3)), (std::vector<std::string>{"-1 + x^2", "3"}));
  EXPECT_EQ(prs_texts(x2m1, I(0)), (std::vector<std::string>{"-1 + x^2", "0"}));
}

// The classic defective example: after each degree gap of two the sequence
// holds the regular subresultant, lc(S)/s times the remainder S of the same
// degree (15x^4 - 3x^2 + 9 becomes 15/9 of itself); the last element is the
// resultant.
TEST_F(ResultantTest, SubresultantKnuthExample) {
  // x^8 + x^6 - 3x^4 - 3x^3 + 8x^2 + 2x - 5 and 3x^6 + 5x^4 - 4x^2 - 9x + 21.
  const ExprId f = add({pw(x, 8), pw(x, 6), mul({I(-3), pw(x, 4)}), mul({I(-3), pw(x, 3)}), mul({I(8), pw(x, 2)}),
                        mul({I(2), x}), I(-5)});
  const ExprId g = add({mul({I(3), pw(x, 6)}), mul({I(5), pw(x, 4)}), mul({I(-4), pw(x, 2)}), mul({I(-9), x}), I(21)});
  const std::vector<std::string> seq = prs_texts(f, g);
  ASSERT_EQ(seq.size(), 6u);
  EXPECT_EQ(seq[2], "15 - 5x^2 + 25x^4");
  EXPECT_EQ(seq[3], "-637 + 325x + 169x^2");
  EXPECT_EQ(seq[4], "-12300 + 9326x");
  EXPECT_EQ(seq[5], "260708");
}

TEST_F(ResultantTest, SubresultantRefusesOtherSymbols) {
  auto r = subresultant_prs(mul({x, y}), x, x, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ResultantError::Kind::NotAPolynomial);
  EXPECT_EQ(r.error().conversion.kind, ConversionError::Kind::UnexpectedSymbol);
}

// The modular routes against FLINT's multivariate resultant, including
// leading coefficients that vanish at small points and modulo nothing, both
// positions of the eliminated variable, and large coefficients.
TEST_F(ResultantTest, ModularRoutesAgreeWithFlint) {
  const ExprId big = pool.intern(node::Integer{BigInt("123456789012345678901234567890")});
  const std::pair<ExprId, ExprId> cases[] = {
      {add({mul({x, pw(y, 2)}), I(1)}), add({mul({add({x, I(-1)}), y}), x})},
      {add({pw(add({x, y, I(1)}), 5), mul({pw(x, 3), y}), I(-7)}), add({pw(add({x, neg(y), I(2)}), 4), pw(y, 3)})},
      {add({mul({big, pw(x, 3), pw(y, 2)}), mul({I(-5), y}), x}), add({mul({big, y}), mul({big, pw(x, 4)}), I(3)})},
      {add({mul({pw(x, 2), pw(y, 3)}), mul({x, y}), I(-2)}), mul({add({x, y}), add({x, neg(y)})})},
      {add({pw(y, 2), I(-2)}), add({pw(y, 2), mul({I(-2), x, y}), pw(x, 2), I(-3)})},
  };
  for (const auto& [p, q] : cases) {
    for (std::size_t elim : {0u, 1u}) {
      const MultiPoly a = mxy(p), b = mxy(q);
      const FlintMPolyCtx ctx = flint_mpoly_ctx_new(2);
      auto expect = multipoly_from_flint(
          *flint_mpoly_resultant(terms_to_flint(a.terms, ctx), terms_to_flint(b.terms, ctx), elim));
      ASSERT_TRUE(expect.has_value());
      auto got = resultant_bivariate_modular(a.terms, b.terms, elim);
      if (a.degree_in(elim) == 0 || b.degree_in(elim) == 0) {
        EXPECT_FALSE(got.has_value());
        continue;
      }
      ASSERT_TRUE(got.has_value()) << display_plain(pool, p) << " / " << display_plain(pool, q) << " in " << elim;
      MultiTerms got_terms;
      for (slong i = 0; i < got->length(); ++i) {
        if (fmpz_is_zero(got->get()->coeffs + i)) continue;
        ExpVec v(2 - elim, 0);
        v[1 - elim] = static_cast<std::uint32_t>(i);
        while (!v.empty() && v.back() == 0) v.pop_back();
        got_terms.emplace(v, fmpz_to_integer(got->get()->coeffs + i));
      }
      EXPECT_EQ(got_terms, *expect) << display_plain(pool, p) << " / " << display_plain(pool, q) << " in " << elim;
    }
  }
  // Degree 0 in the eliminated variable keeps FLINT's conventions.
  EXPECT_FALSE(resultant_bivariate_modular(mxy(x).terms, mxy(y).terms, 1).has_value());
  // Univariate, in both argument orders (odd degrees flip the sign).
  const std::pair<ExprId, ExprId> uni[] = {
      {add({pw(x, 3), I(2)}), add({x, I(-5)})},
      {add({mul({I(3), pw(x, 5)}), mul({I(-7), x}), I(1)}), add({mul({I(4), pw(x, 3)}), pw(x, 2), I(-9)})},
  };
  for (const auto& [p, q] : uni) {
    for (const auto& [f, g] : {std::pair{p, q}, std::pair{q, p}}) {
      const MultiPoly a = mp(f, {x}), b = mp(g, {x});
      const FlintMPolyCtx ctx = flint_mpoly_ctx_new(1);
      auto expect =
          multipoly_from_flint(*flint_mpoly_resultant(terms_to_flint(a.terms, ctx), terms_to_flint(b.terms, ctx), 0));
      ASSERT_TRUE(expect.has_value());
      EXPECT_EQ(res_text(f, g, x, {}), text(MultiPoly{{}, *expect}));
    }
  }
  // Univariate: res(x^2 + 1, x - 2) = 5, res(x - 2, x^2 + 1) = 5.
  EXPECT_EQ(res_text(add({pw(x, 2), I(1)}), add({x, I(-2)}), x, {}), "5");
  EXPECT_EQ(res_text(add({mul({I(2), x}), I(-1)}), add({pw(x, 3), I(1)}), x, {}), "9");
}

TEST_F(ResultantTest, IntVecHelpers) {
  using V = IntVec;
  EXPECT_FALSE(int_vec_prem(V{1, 1}, V{}).has_value());
  EXPECT_EQ(*int_vec_prem(V{1}, V{1, 1}), V{1});
  // 2^2·(x^2 + 1) = (2x + 1)(2x - 1) + 5.
  EXPECT_EQ(*int_vec_prem(V{1, 0, 1}, V{1, 2}), (V{5}));
  EXPECT_EQ(*int_vec_exact_div(V{4, 6}, BigInt(2)), (V{2, 3}));
  EXPECT_FALSE(int_vec_exact_div(V{4, 5}, BigInt(2)).has_value());
  EXPECT_FALSE(int_vec_exact_div(V{4}, BigInt(0)).has_value());
}

TEST_F(ResultantTest, DefaultPolyVars) {
  EXPECT_TRUE(default_poly_vars(I(3), pool).empty());
  EXPECT_EQ(default_poly_vars(add({y, x}), pool), (std::vector<ExprId>{x, y}));
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId b = pool.symbol("b", Domain::Real);
  EXPECT_EQ(default_poly_vars(add({a, b}), pool), (std::vector<ExprId>{a, b}));
}

}  // namespace
}  // namespace veltrane
