/*
 * Checks integer polynomials in several variables: conversion from and to expressions, printing,
 * degrees, arithmetic and powers. Results are compared as text, as expression ids or against a
 * second route, such as the schoolbook product for large products or from_expr for a power
 * computed in FLINT's form. The budget tests push a limit, run one computation, pop the limit and
 * only then inspect the outcome. Where two routes are compared, each gets a budget of its own, so
 * steps used by the first do not count against the second.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "multipoly_fixture.hpp"

namespace veltrane {
namespace {

using K = ConversionError::Kind;

class MultiPolyTest : public test::MultiPolyFixture {};

TEST_F(MultiPolyTest, TextInTermOrder) {
  struct Case {
    ExprId e;
    const char* named;
    const char* generic;
  };
  // Terms print in the order of their exponent vectors, compared from the first variable on with a
  // prefix first. The last row therefore runs {}, {0, 1}, {0, 2}, {1}, {1, 1}, {2}, which puts the
  // powers of y before x.
  const Case cases[] = {
      {add({mul({I(3), pw(x, 2), y}), I(-5)}), "-5 + 3x^2y", "-5 + 3x0^2x1"},
      {add({x, neg(y)}), "-y + x", "-x1 + x0"},
      {pw(add({x, I(1)}), 2), "1 + 2x + x^2", "1 + 2x0 + x0^2"},
      {add({x, neg(x)}), "0", "0"},
      {add({I(1), y, pw(y, 2), x, mul({x, y}), pw(x, 2)}), "1 + y + y^2 + x + xy + x^2",
       "1 + x1 + x1^2 + x0 + x0x1 + x0^2"},
  };
  for (const Case& c : cases) {
    const MultiPoly p = mxy(c.e);
    EXPECT_EQ(text(p), c.named);
    std::string g;
    p.fmt(g);
    EXPECT_EQ(g, c.generic);
  }
  // Positions past the list and non-symbol variables print generically.
  MultiPoly f{{pool.func("f", {x})}, {}};
  f.terms.emplace(ExpVec{2}, BigInt(1));
  f.terms.emplace(ExpVec{0, 1}, BigInt(-4));
  EXPECT_EQ(text(f), "-4x1 + x0^2");
}

TEST_F(MultiPolyTest, ConversionRefusalsAndTheirOrder) {
  // sin(x) cannot be converted, so the rows that raise it to a bad exponent show which check comes
  // first: UnsupportedFunction there would mean that the base was visited before the exponent.
  const ExprId sinx = pool.func("sin", {x});
  const ExprId x_int = pool.symbol("x", Domain::Integer);
  struct Case {
    ExprId e;
    K kind;
    const char* name;
  };
  const Case cases[] = {
      {pool.pow(y, I(0)), K::UnexpectedSymbol, "y"},     // base converted for exponent 0
      {pool.pow(sinx, I(-1)), K::NegativeExponent, ""},  // exponent before base
      {pool.pow(x, pool.rational_i64(1, 2)), K::NonConstantExponent, ""},
      {mul({pool.float_(53, 2.5), x}), K::NonIntegerCoefficient, ""},
      {mul({pool.rational_i64(1, 3), x}), K::NonIntegerCoefficient, ""},
      {pool.pow(sinx, pool.intern(node::Integer{BigInt(1) << 32})), K::ExponentTooLarge, ""},
      {add({x, sinx}), K::UnsupportedFunction, "sin"},
      {pool.piecewise({{pool.lt(x, I(0)), x}}, I(0)), K::UnsupportedFunction, "piecewise_or_predicate"},
      {mul({x_int, x}), K::UnexpectedSymbol, "x"},  // same name, other domain: another id
      // Exponents add with a check instead of wrapping to x^0.
      {mul({pool.pow(x, pool.intern(node::Integer{BigInt(1) << 31})),
            pool.pow(x, pool.intern(node::Integer{BigInt(1) << 31}))}),
       K::ExponentTooLarge, ""},
      {pool.pow(add({x, I(1)}), pool.intern(node::Integer{BigInt(1) << 31})), K::ExponentTooLarge, ""},
  };
  for (const Case& c : cases) {
    // Only x is in the variable list, which is what makes y an unexpected symbol.
    auto r = MultiPoly::from_expr(c.e, {x}, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    // The name is the symbol or function that was refused; the rows about exponents and
    // coefficients expect it to be empty.
    EXPECT_EQ(r.error().name, c.name);
  }
  // A power whose possible monomials pass the term ceiling: C(403, 3).
  auto wide = MultiPoly::from_expr(pw(add({x, y, z, I(1)}), 400), {x, y, z}, pool);
  // That count is 10827401: four summands raised to the power 400 give one monomial for each way
  // to split 400 among them.
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().kind, K::ExponentTooLarge);
  // The first failing argument of a product decides.
  const ExprId first = mul({pool.func("g", {y}), pool.float_(53, 0.5)});
  auto r = MultiPoly::from_expr(first, {x}, pool);
  ASSERT_FALSE(r.ok());
  // Which argument stands first is read from the stored node, not assumed from the order passed to
  // mul, so the test holds whichever way the pool arranges the operands.
  const auto& args = std::get<node::Mul>(pool.get(first)).args;
  EXPECT_EQ(r.error().kind,
            std::holds_alternative<node::Func>(pool.get(args[0])) ? K::UnsupportedFunction : K::NonIntegerCoefficient);
}

TEST_F(MultiPolyTest, ToExprBuildsTermsInOrder) {
  // These checks compare ids, so they rely on the pool giving equal expressions the same id.
  EXPECT_EQ(mp(add({x, neg(x)}), {x}).to_expr(pool), I(0));
  // -x + 1: Integer 1 and the product of -1 and x; a coefficient 1 is never a factor.
  EXPECT_EQ(mp(add({neg(x), I(1)}), {x}).to_expr(pool), add({I(1), mul({I(-1), x})}));
  EXPECT_EQ(mxy(mul({I(3), pw(x, 2), y})).to_expr(pool), mul({I(3), pw(x, 2), y}));
  EXPECT_EQ(mxy(I(7)).to_expr(pool), I(7));
  // poly_normal-style round trip of an expanded square.
  EXPECT_EQ(mxy(pw(add({x, y}), 2)).to_expr(pool), add({pw(y, 2), mul({I(2), x, y}), pw(x, 2)}));
}

TEST_F(MultiPolyTest, DegreesContentAndDerivative) {
  // The terms x^2y, y^4 and 3 have total degrees 3, 4 and 0, so the maximum comes from a term
  // without x.
  const MultiPoly p = mxy(add({mul({pw(x, 2), y}), pw(y, 4), I(3)}));
  EXPECT_EQ(p.total_degree(), 4u);
  EXPECT_EQ(p.degree_in(0), 2u);
  EXPECT_EQ(p.degree_in(1), 4u);
  // A position past the variable list is not an error: the degree there is 0, and the derivative
  // below is the zero polynomial.
  EXPECT_EQ(p.degree_in(9), 0u);
  EXPECT_EQ(text(mxy(mul({pw(x, 2), y})).derivative(0)), "2xy");
  EXPECT_TRUE(mxy(mul({pw(x, 2), y})).derivative(5).is_zero());
  EXPECT_EQ(mxy(mul({I(-6), x})).integer_content(), 6);
  // The content 2 is divided out but the sign stays, so -4x - 6 becomes -2x - 3.
  // int_poly_primitive_part differs here, as it also makes the greatest term positive.
  EXPECT_EQ(text(mxy(add({mul({I(-4), x}), I(-6)})).primitive_part()), "-3 - 2x");
  EXPECT_TRUE(MultiPoly::constant(xy, 0).primitive_part().is_zero());
  EXPECT_EQ(MultiPoly::constant(xy, 0).integer_content(), 0);
  // Total degrees of several 32-bit exponents are summed in 64 bits.
  MultiPoly big{xy, {}};
  // A 32-bit sum of these exponents would wrap to 3705032704.
  big.terms.emplace(ExpVec{4000000000u, 4000000000u}, BigInt(1));
  EXPECT_EQ(big.total_degree(), 8000000000ull);
}

TEST_F(MultiPolyTest, ArithmeticAndPowers) {
  EXPECT_TRUE(MultiPoly::constant(xy, 0).is_zero());
  // The empty map is the zero polynomial, and its zeroth power is the constant 1, held as a single
  // term.
  auto one = multipoly_pow(MultiTerms{}, 0);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->size(), 1u);
  const MultiPoly a = mxy(add({x, y}));
  const MultiPoly b = mxy(add({x, neg(y)}));
  auto prod = MultiPoly::mul(a, b);
  ASSERT_TRUE(prod.ok());
  // The products xy and -xy cancel, and no term may remain for them.
  EXPECT_EQ(text(*prod), "-y^2 + x^2");
  EXPECT_EQ(text(MultiPoly::sub(a, a)), "0");
  EXPECT_EQ(text(MultiPoly::add(a, b)), "2x");
  EXPECT_EQ(text(MultiPoly(a).neg()), "-y - x");
  EXPECT_EQ(text(mxy(pw(mul({I(-3), pw(x, 2), y}), 3))), "-27x^6y^3");
  // A power met twice in one expression is converted once, with the same value.
  const ExprId f = pw(add({x, y}), 2);
  auto shared = MultiPoly::mul(mxy(f), mxy(add({f, I(1)})));
  ASSERT_TRUE(shared.ok());
  EXPECT_EQ(mxy(mul({f, add({f, I(1)})})), *shared);
  // Exponents are matched to variables by position, so both operands need the same list. A shorter
  // list panics, and so do the same variables in another order, as on the next line.
  EXPECT_THROW(MultiPoly::add(a, mp(x, {x})), Panic);
  EXPECT_THROW((void)MultiPoly::mul(a, mp(x, {y, x})), Panic);
}

// Large products go through FLINT; the schoolbook merge is the reference.
TEST_F(MultiPolyTest, FlintProductMatchesSchoolbook) {
  // A fixed seed makes each run draw the same polynomials.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 4; ++round) {
    MultiTerms a, b;
    for (int i = 0; i < 150; ++i) {
      // Trailing zeros are stripped next because a monomial has one key in the map: {2, 0, 0} has
      // to become {2}. In round 3 the third exponent is 0 throughout, so a has at most 6 · 5 = 30
      // different keys.
      ExpVec v{static_cast<std::uint32_t>(rng() % 6), static_cast<std::uint32_t>(rng() % 5),
               static_cast<std::uint32_t>(rng() % (round == 3 ? 1 : 4))};
      while (!v.empty() && v.back() == 0) v.pop_back();
      BigInt c(static_cast<long>(rng() % 2001) - 1000);
      // Round 2 scales the coefficients far beyond 64 bits, so that round covers multi-word
      // integers.
      if (round == 2) c *= BigInt("123456789012345678901234567890");
      // Zero coefficients are left out, since a stored zero term would make equal polynomials
      // compare as different maps.
      if (c != 0) a[v] = c;
      ExpVec w{static_cast<std::uint32_t>(rng() % 8), static_cast<std::uint32_t>(rng() % 9)};
      while (!w.empty() && w.back() == 0) w.pop_back();
      const BigInt d(static_cast<long>(rng() % 201) - 100);
      if (d != 0) b[w] = d;
    }
    // Repeated vectors overwrite each other, so the maps can hold fewer than 150 terms. This
    // confirms that the product is still large enough for the comparison to mean something.
    ASSERT_GE(a.size() * b.size(), 1024u);
    auto fast = terms_mul(a, b);
    auto slow = terms_mul_schoolbook(a, b);
    ASSERT_TRUE(fast.ok() && slow.ok());
    EXPECT_EQ(*fast, *slow);
  }
  // (x + y + z + 1)^6 by squaring has C(9, 3) terms.
  auto p = MultiPoly::from_expr(pw(add({x, y, z, I(1)}), 6), {x, y, z}, pool);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->size(), 84u);
}

// The product of the FLINT forms is terms_mul's: the same map, the same
// refusal of an exponent past 2^32 − 1, and the same budget polls (a stop
// at the same step limit), whichever road terms_mul takes for the size.
TEST_F(MultiPolyTest, FlintFormProductIsTermsMul) {
  std::mt19937_64 rng(3);
  // Draws until count different monomials are present, so count must not exceed (degree + 1)^3 or
  // the loop would never end. The closest row asks for 40 of the 64 available at degree 3.
  auto random_terms = [&](std::size_t count, std::uint32_t degree) {
    MultiTerms t;
    while (t.size() < count) {
      ExpVec v{static_cast<std::uint32_t>(rng() % (degree + 1)), static_cast<std::uint32_t>(rng() % (degree + 1)),
               static_cast<std::uint32_t>(rng() % (degree + 1))};
      while (!v.empty() && v.back() == 0) v.pop_back();
      // The first part lies in -9 to 9 and is shifted by 10 either way, giving 1 to 19 or -19 to
      // -1, so a coefficient is never zero.
      t[v] = BigInt(static_cast<long>(rng() % 19) - 9 + (rng() % 2 == 0 ? 10 : -10));
    }
    return t;
  };
  // Squaring x^4000000000 + 1 needs the exponent 8000000000, which does not fit in 32 bits.
  MultiTerms huge_x;
  huge_x[ExpVec{4000000000u}] = BigInt(1);
  huge_x[ExpVec{}] = BigInt(1);
  struct Row {
    const char* label;
    MultiTerms a, b;
  };
  // The three middle rows have 4 · 5 = 20, 600 · 1 = 600 and 300 · 40 = 12000 pairs of terms, so
  // both small and large products are covered.
  const Row table[] = {
      {"zero operand", {}, random_terms(5, 2)},
      {"schoolbook size", random_terms(4, 2), random_terms(5, 2)},
      {"polled per 256 rows", random_terms(600, 20), random_terms(1, 1)},
      {"polled once", random_terms(300, 9), random_terms(40, 3)},
      {"exponent overflow", huge_x, huge_x},
  };
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(3);
  for (const Row& row : table) {
    // Trying several small limits compares where the polls fall, not just the results: an extra or
    // missing poll can make one route stop at a limit that the other passes.
    for (std::uint64_t steps : {0u, 1u, 2u, 3u}) {
      BudgetLimits limits;
      limits.max_steps = steps;
      push_budget(limits);
      auto expected = terms_mul(row.a, row.b);
      pop_budget();
      push_budget(limits);
      auto got = flint_mpoly_mul_checked(terms_to_flint(row.a, ctx), terms_to_flint(row.b, ctx));
      // The budget is popped before the assertions because a failing ASSERT returns at once and
      // would skip a later pop.
      pop_budget();
      ASSERT_EQ(got.ok(), expected.ok()) << row.label << ", " << steps << " steps";
      if (expected.ok()) {
        EXPECT_EQ(multipoly_from_flint(got.value()), expected.value()) << row.label;
      } else {
        EXPECT_EQ(got.error().kind, expected.error().kind) << row.label;
        // A budget stop can share its kind with a refused exponent, so the presence of the budget
        // field is compared as well.
        EXPECT_EQ(got.error().budget.has_value(), expected.error().budget.has_value()) << row.label;
      }
    }
  }
}

// A power at the root in FLINT's form is from_expr's answer or refusal,
// with the same budget polls; any other root is left to from_expr.
TEST_F(MultiPolyTest, RootPowerInFlintIsFromExpr) {
  // w is missing from vars on purpose; the row "other symbol" needs a variable that the conversion
  // must refuse.
  const ExprId w = pool.symbol("w", Domain::Real);
  const ExprId s = add({x, y, I(1)});
  const std::vector<ExprId> vars{x, y, z};
  struct Row {
    const char* label;
    ExprId expr;
  };
  // The last two rows fail for different reasons: 4294967296 is itself too large as an exponent,
  // while squaring x^3000000000 starts from exponents that fit and overflows only in the result.
  const Row table[] = {
      {"no power", add({x, y})},
      {"FLINT's power", pw(s, 7)},
      {"zeroth", pw(s, 0)},
      {"first", pw(s, 1)},
      {"one term", pw(mul({I(2), x}), 5)},
      {"zero base", pw(add({x, neg(x)}), 3)},
      {"squaring", pw(add({x, y, z, I(1)}), 50)},
      {"nested powers", pw(add({pw(add({x, y}), 2), z, pw(add({x, y}), 2)}), 3)},
      {"rational coefficient", pw(add({x, pool.rational_i32(1, 2)}), 2)},
      {"other symbol", pw(add({x, w}), 2)},
      {"negative exponent", pool.pow(s, I(-1))},
      {"symbolic exponent", pool.pow(s, y)},
      {"exponent past 2^32 - 1", pool.pow(s, I(4294967296))},
      {"result exponent past 2^32 - 1", pw(add({pw(x, 3000000000), I(1)}), 2)},
  };
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(3);
  for (const Row& row : table) {
    for (std::uint64_t steps : {0u, 1u, 2u, 3u, 6u}) {
      BudgetLimits limits;
      limits.max_steps = steps;
      push_budget(limits);
      auto expected = MultiPoly::from_expr(row.expr, vars, pool);
      pop_budget();
      push_budget(limits);
      auto got = MultiPoly::root_power_from_expr(row.expr, vars, pool, ctx);
      pop_budget();
      // The stored node decides here, not the row's label: if the pool keeps an expression as
      // anything but a Pow, root_power_from_expr must decline it.
      if (pool.kind(row.expr) != NodeKind::Pow) {
        EXPECT_FALSE(got.has_value()) << row.label;
        continue;
      }
      ASSERT_TRUE(got.has_value()) << row.label;
      ASSERT_EQ(got->ok(), expected.ok()) << row.label << ", " << steps << " steps";
      if (expected.ok()) {
        EXPECT_EQ(multipoly_from_flint(got->value()), expected.value()) << row.label;
      } else {
        // Comparing the whole displayed message is stricter than comparing kinds, as any detail
        // that display prints must agree too.
        EXPECT_EQ(got->error().display(), expected.error().display()) << row.label << ", " << steps << " steps";
      }
    }
  }
}

TEST_F(MultiPolyTest, PowersPollTheBudget) {
  BudgetLimits limits;
  limits.max_steps = 2;
  push_budget(limits);
  auto r = MultiPoly::from_expr(pw(add({x, y, z, I(1)}), 40), {x, y, z}, pool);
  pop_budget();
  ASSERT_FALSE(r.ok());
  // The power 40 has only C(43, 3) = 12341 possible monomials, yet the kind is the same as for the
  // oversized power 400. A caller has to look at the budget field to tell the two apart.
  EXPECT_EQ(r.error().kind, K::ExponentTooLarge);
  ASSERT_TRUE(r.error().budget.has_value());  // the stop travels in the error
  EXPECT_EQ(r.error().budget->kind, BudgetExceeded::Kind::Steps);
}

}  // namespace
}  // namespace veltrane
