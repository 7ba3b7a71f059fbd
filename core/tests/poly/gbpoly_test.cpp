/*
 * Checks the sparse polynomial type under the Gröbner code: its storage, arithmetic, leading
 * terms, S-polynomials and division with remainder. Terms are stored in ascending lex order
 * whatever monomial order an operation is asked to use, so the leading term depends on the order
 * passed in and not on the storage. Most expected values are parsed from text, and equality covers
 * the number of variables as well as the terms.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "gbpoly_fixture.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {
namespace {

using gbtest::parse;

// Case is ignored but surrounding spaces are not, and degrevlex names the same order as grevlex.
TEST(GbPoly, ParseOrderName) {
  const std::pair<std::string_view, MonomialOrder> cases[] = {
      {"lex", kLex},         {"LEX", kLex},           {"grlex", kGrlex},       {"GrLex", kGrlex},
      {"grevlex", kGrevlex}, {"DEGREVLEX", kGrevlex}, {" lex", kUnknownOrder}, {"revlex", kUnknownOrder},
      {"", kUnknownOrder},   {"lex ", kUnknownOrder},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_order_name(text), want) << text;
}

TEST(GbPoly, StorageIsAscendingLexAndOperationsKeepIt) {
  const GbPoly p = parse("x^2 + 2*x*y - 3", "xy");
  ASSERT_EQ(p.size(), 3u);
  // Exponents lie in one flat array, n_vars entries per term: (0,0), (1,1), (2,0). Coefficients
  // run parallel to it, one per term.
  EXPECT_EQ(p.exps, (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 0}));
  EXPECT_EQ(p.coeffs, (std::vector<BigRat>{-3, 2, 1}));
  EXPECT_EQ(p.find(std::vector<std::uint32_t>{1, 1}) != nullptr, true);
  EXPECT_EQ(p.find(std::vector<std::uint32_t>{0, 1}), nullptr);
  // Every term of a product or sum is in order and non-zero.
  const GbPoly q = gbpoly_mul(p, parse("x - y + 7", "xy"));
  // Strictly ascending also means no monomial is stored twice. Here x^2*y arises from two
  // products, with coefficients -1 and 2, and must appear once with 1.
  for (std::size_t k = 1; k < q.size(); ++k) EXPECT_TRUE(monomial_cmp(kLex, q.exponents(k - 1), q.exponents(k)) < 0);
  for (const BigRat& c : q.coeffs) EXPECT_NE(sgn(c), 0);
}

TEST(GbPoly, Arithmetic) {
  const std::string_view v = "xy";
  const GbPoly p = parse("x^3 - 2*x*y + 1/2", v);
  EXPECT_TRUE(gbpoly_add(p, gbpoly_neg(p)).is_zero());
  // A sum that cancels completely still remembers its number of variables.
  EXPECT_EQ(gbpoly_add(p, gbpoly_neg(p)).n_vars, 2u);
  EXPECT_TRUE(gbpoly_mul(p, GbPoly(2)).is_zero());
  EXPECT_EQ(gbpoly_mul(parse("x + y", v), parse("x - y", v)), parse("x^2 - y^2", v));
  EXPECT_EQ(gbpoly_mul_term(p, std::vector<std::uint32_t>{1, 2}, BigRat(-2)),
            parse("-2*x^4*y^2 + 4*x^2*y^3 - x*y^2", v));
  // A zero constant is the polynomial without terms, not one term with coefficient 0.
  EXPECT_EQ(gbpoly_constant(BigRat(0), 3), GbPoly(3));
  EXPECT_EQ(gbpoly_constant(BigRat(5), 2), parse("5", v));
  EXPECT_EQ(gbpoly_monomial({0, 3}, BigRat(2)), parse("2*y^3", v));
  EXPECT_TRUE(gbpoly_monomial({0, 3}, BigRat(0)).is_zero());
  EXPECT_EQ(gbpoly_monic(parse("2*x - 4", v), kLex), parse("x - 2", v));
  EXPECT_TRUE(gbpoly_monic(GbPoly(2), kLex).is_zero());
  EXPECT_EQ(gbpoly_total_degree(p), 3u);
  EXPECT_EQ(gbpoly_total_degree(GbPoly(2)), 0u);
  // The range counts stored terms, so it leaves out x^3, the last one, and the answer is 2 where
  // the whole polynomial has degree 3.
  EXPECT_EQ(max_total_degree_fold(p, 0, 2, 1), 2u);  // the terms 1/2 and x*y
}

TEST(GbPoly, LeadingTerms) {
  const std::string_view v = "xyz";
  const GbPoly p = parse("x*z + 3*y^2", v);
  struct Case {
    MonomialOrder order;
    ExpVector lm;
    int lc;
  };
  // Both terms have degree 2. Grlex breaks the tie as lex does, in favour of x; grevlex prefers
  // the smaller exponent in the last variable, so y^2 beats x*z.
  const Case cases[] = {{kLex, {1, 0, 1}, 1}, {kGrlex, {1, 0, 1}, 1}, {kGrevlex, {0, 2, 0}, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(gbpoly_leading_monomial(p, c.order), c.lm) << int(c.order);
    EXPECT_EQ(gbpoly_leading_coeff(p, c.order), BigRat(c.lc)) << int(c.order);
    const auto t = gbpoly_leading_term(p, c.order);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(ExpVector(t->monomial.begin(), t->monomial.end()), c.lm);
    EXPECT_EQ(*t->coeff, BigRat(c.lc));
  }
  // The zero polynomial has no leading term, and callers get an empty optional.
  EXPECT_FALSE(gbpoly_leading_monomial(GbPoly(3), kLex).has_value());
  EXPECT_FALSE(gbpoly_leading_term(GbPoly(3), kGrevlex).has_value());
  EXPECT_FALSE(gbpoly_leading_coeff(GbPoly(3), kGrlex).has_value());
  // x above y^5 in lex; y^5 above x in the graded orders.
  const GbPoly q = parse("x + y^5", "xy");
  EXPECT_EQ(gbpoly_leading_monomial(q, kLex), (ExpVector{1, 0}));
  EXPECT_EQ(gbpoly_leading_monomial(q, kGrlex), (ExpVector{0, 5}));
  EXPECT_EQ(gbpoly_leading_monomial(q, kGrevlex), (ExpVector{0, 5}));
}

TEST(GbPoly, IsOne) {
  EXPECT_FALSE(gbpoly_is_one(GbPoly(2)));
  EXPECT_FALSE(gbpoly_is_one(parse("2", "xy")));
  EXPECT_FALSE(gbpoly_is_one(parse("1 + x", "xy")));
  EXPECT_FALSE(gbpoly_is_one(parse("x", "xy")));
  EXPECT_TRUE(gbpoly_is_one(parse("1", "xy")));
  // With no variables at all the constant 1 still counts as one.
  EXPECT_TRUE(gbpoly_is_one(gbpoly_constant(BigRat(1), 0)));
  EXPECT_TRUE(gbpoly_is_one(gbpoly_constant(BigRat(1), 5)));
}

TEST(GbPoly, SPolynomial) {
  // The least common multiple of x^2 and x*y is x^2*y, so this is y*(x^2 - y) - x*(x*y - 1) = x -
  // y^2.
  EXPECT_EQ(s_polynomial(parse("x^2 - y", "xy"), parse("x*y - 1", "xy"), kLex), parse("x - y^2", "xy"));
  EXPECT_TRUE(s_polynomial(GbPoly(2), parse("x", "xy"), kLex).is_zero());
  // The leading terms cancel under every order.
  const GbPoly a = parse("3*x^2*y + y^3 - x", "xy");
  const GbPoly b = parse("2*x*y^2 - x^2 + 5", "xy");
  for (MonomialOrder o : {kLex, kGrlex, kGrevlex}) {
    const GbPoly s = s_polynomial(a, b, o);
    const ExpVector la = *gbpoly_leading_monomial(a, o);
    const ExpVector lb = *gbpoly_leading_monomial(b, o);
    // The least common multiple of the leading monomials. In lex b leads with x^2, giving x^2*y;
    // in the graded orders it leads with x*y^2, giving x^2*y^2.
    ExpVector l{std::max(la[0], lb[0]), std::max(la[1], lb[1])};
    // Fatal, because the leading monomial of s is dereferenced next.
    ASSERT_FALSE(s.is_zero());
    EXPECT_TRUE(monomial_cmp(o, *gbpoly_leading_monomial(s, o), l) < 0) << int(o);
  }
}

TEST(GbPoly, Reduce) {
  const std::string_view v = "xy";
  struct Case {
    std::string_view p;
    std::vector<std::string_view> divisors;
    MonomialOrder order;
    std::string_view want;
  };
  // In the second case x + 1 divides x^2 first and leaves x*y^2 - x. The search resumes at x + 1,
  // which turns x*y^2 into -y^2 and then -x into 1. Starting again at x*y would have removed x*y^2
  // entirely. A zero divisor is passed over, and with no divisors the input is its own remainder.
  const Case cases[] = {
      {"x^2 + y", {"x - 1"}, kLex, "y + 1"},
      // Divisors are tried cyclically from the one that divided last: from
      // the first each time the remainder would be 1.
      {"x*y^2 + x^2", {"x*y", "x + 1"}, kLex, "1 - y^2"},
      {"x^3 + x*y + 1", {}, kGrevlex, "x^3 + x*y + 1"},
      {"x^2 + y", {"0", "x - 1"}, kLex, "y + 1"},
      {"x^2*y + x*y^2 + y^2", {"x*y - 1", "y^2 - 1"}, kGrlex, "x + y + 1"},
  };
  for (const Case& c : cases) {
    const auto divs = gbtest::parse_list(c.divisors, v);
    EXPECT_EQ(gbpoly_reduce(parse(c.p, v), divs, c.order), parse(c.want, v)) << c.p;
  }
}

}  // namespace
}  // namespace veltrane
