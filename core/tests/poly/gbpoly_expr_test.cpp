/*
 * Checks the conversion between pool expressions and Gröbner polynomials in both directions: the
 * values reached, the text of each refusal, and round trips. Tests build expressions in the
 * fixture's pool, convert them over a list of variables and compare the result with a polynomial
 * parsed from text. Expressions are compared by id, so the expected one must come from the same
 * pool as the converted one. A variable's place in the list is its exponent position, which ties
 * each list to the letters given to the parser.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gbpoly_fixture.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane {
namespace {

class GbPolyExpr : public ::testing::Test {
 protected:
  // Declared before the symbols, because members are initialised in declaration order and x, y and
  // z are made from it.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  ExprId big(const char* s) { return pool.intern(node::Integer{BigInt(s, 10)}); }
  // A failed conversion is recorded without stopping the test, and the empty polynomial returned
  // in its place lets a table loop go on to its next case.
  GbPoly conv(ExprId e, const std::vector<ExprId>& vars) {
    auto r = expr_to_gbpoly(e, vars, pool);
    if (!r.ok()) ADD_FAILURE() << r.error().display();
    return r.ok() ? std::move(r).value() : GbPoly{};
  }
  // An unexpected success comes back as "(converted)", which equals none of the wanted messages,
  // so it shows up as an ordinary text mismatch.
  std::string refusal(ExprId e, const std::vector<ExprId>& vars) {
    auto r = expr_to_gbpoly(e, vars, pool);
    if (r.ok()) return "(converted)";
    EXPECT_EQ(r.error().code(), "E-SOLVE-001");
    return r.error().display();
  }
};

TEST_F(GbPolyExpr, ConvertsAndConvertsBack) {
  const ExprId e = pool.add({pool.pow(x, i(2)), pool.mul({i(2), x, y}), i(-3)});
  const GbPoly p = conv(e, {x, y});
  EXPECT_EQ(p.n_vars, 2u);
  EXPECT_EQ(p, gbtest::parse("x^2 + 2*x*y - 3", "xy"));
  // The expected sum names its operands in the order the terms are stored, by exponents (0,0),
  // (1,1), (2,0), not in the order e was built.
  EXPECT_EQ(gbpoly_to_expr(p, std::vector<ExprId>{x, y}, pool),
            pool.add({i(-3), pool.mul({i(2), x, y}), pool.pow(x, i(2))}));
}

TEST_F(GbPolyExpr, Values) {
  // A function application can itself be a variable: with f(t) in the list, f(t)^2 + 1 converts as
  // a polynomial in one unknown.
  const ExprId ft = pool.func("f", {pool.symbol("t", Domain::Real)});
  struct Case {
    ExprId e;
    std::vector<ExprId> vars;
    // One letter per entry of vars. For {x, x, y} the letters are "xzy": z stands for the second x
    // and appears in no expected term, so the exponents are (1, 0, 3).
    std::string_view vars_text;
    std::string_view want;
  };
  // Nodes made with intern give the converter shapes such as the empty sum, which is 0, and the
  // empty product, which is 1. The exponent 4294967295 is 2^32 - 1, the largest that 32 bits hold.
  // In the last case (-2/3)^-3 is (-3/2)^3 = -27/8.
  const Case cases[] = {
      {pool.pow(x, i(0)), {x}, "x", "1"},
      {z, {x, y, z}, "xyz", "z"},
      {pool.add({pool.pow(ft, i(2)), i(1)}), {ft}, "f", "f^2 + 1"},
      {pool.mul({pool.float_(53, 0.5), x}), {x}, "x", "1/2*x"},
      {pool.intern(node::Add{IdList{}}), {x}, "x", "0"},
      {pool.intern(node::Mul{IdList{}}), {x}, "x", "1"},
      {pool.intern(node::Mul{IdList{x, x, y, x}}), {x, y}, "xy", "x^3*y"},  // repeated factors add up
      {pool.pow(pool.add({x, i(1)}), i(5)), {x}, "x", "x^5 + 5*x^4 + 10*x^3 + 10*x^2 + 5*x + 1"},
      {pool.mul({pool.rational_i32(3, 4), pool.pow(y, i(3)), x}), {x, x, y}, "xzy", "3/4*x*y^3"},  // first x wins
      {pool.pow(x, big("4294967295")), {x}, "x", "x^4294967295"},
      // A non-zero constant to a negative power is a rational coefficient.
      {pool.mul({x, pool.pow(i(2), i(-1))}), {x}, "x", "1/2*x"},
      {pool.add({x, pool.pow(pool.rational_i32(2, -3), i(-3))}), {x}, "x", "x - 27/8"},
  };
  for (const Case& c : cases) EXPECT_EQ(conv(c.e, c.vars), gbtest::parse(c.want, c.vars_text)) << c.want;
  // 0.1 is the double nearest to it, exactly.
  const GbPoly tenth = conv(pool.float_(53, 0.1), {x});
  // Fatal, because coeff(0) below needs a term to exist.
  ASSERT_EQ(tenth.size(), 1u);
  // The double is 3602879701896397 / 2^55. The numerator is odd, so the fraction is already in
  // lowest terms and the denominator is exactly 2^55.
  EXPECT_EQ(tenth.coeff(0).get_den(), BigInt(1) << 55);
  EXPECT_EQ(tenth.coeff(0).get_d(), 0.1);
}

TEST_F(GbPolyExpr, Refusals) {
  const ExprId ft = pool.func("f", {pool.symbol("t", Domain::Real)});
  // Same function name, other argument: having f(t) in the list does not admit f(s).
  const ExprId fs = pool.func("f", {pool.symbol("s", Domain::Real)});
  // x^(2^31) fits in 32 bits, but the product of two of them needs 2^32, one more than the largest
  // exponent.
  const ExprId two31 = big("2147483648");
  struct Case {
    ExprId e;
    std::vector<ExprId> vars;
    std::string want;
  };
  // The power 0 does not excuse its base: sin(x)^0 is refused although x^0 converts to 1. A
  // constant base that sums to zero, 1 + (-1), has no inverse and is refused like a non-constant
  // one. (x*y)^3000000000 is refused although 3000000000 is below 2^32; the two exponents together
  // make 6000000000.
  const Case cases[] = {
      {pool.pow(pool.func("sin", {x}), i(0)), {x}, "not a polynomial: function 'sin' is not a polynomial"},
      {pool.pow(x, i(-2)), {x}, "not a polynomial: negative exponent -2 in polynomial"},
      {pool.pow(pool.add({x, i(1)}), i(-1)), {x}, "not a polynomial: negative exponent -1 in polynomial"},
      {pool.pow(pool.intern(node::Add{IdList{i(1), i(-1)}}), i(-1)),
       {x},
       "not a polynomial: negative exponent -1 in polynomial"},
      {pool.pow(x, y), {x, y}, "not a polynomial: symbolic or non-integer exponent"},
      {pool.pow(x, pool.rational_i32(1, 2)), {x}, "not a polynomial: symbolic or non-integer exponent"},
      // The exponent is looked at before the base.
      {pool.pow(z, y), {x, y}, "not a polynomial: symbolic or non-integer exponent"},
      {z, {x, y}, "not a polynomial: free symbol 'z' not in variable list"},
      {fs, {ft}, "not a polynomial: function 'f' is not a polynomial"},
      // The first failure from the left.
      {pool.intern(node::Add{IdList{x, z, pool.func("g", {x})}}),
       {x},
       "not a polynomial: free symbol 'z' not in variable list"},
      {pool.piecewise({{pool.lt(x, i(0)), x}}, i(1)), {x}, "not a polynomial: unsupported expression node"},
      {pool.pow(x, big("4294967296")), {x}, "not a polynomial: exponent exceeds the 32-bit range"},
      {pool.pow(x, big("100000000000000000000000")), {x}, "not a polynomial: exponent exceeds the 32-bit range"},
      {pool.intern(node::Mul{IdList{pool.pow(x, two31), pool.pow(x, two31)}}),
       {x},
       "not a polynomial: exponent exceeds the 32-bit range"},
      {pool.pow(pool.mul({x, y}), big("3000000000")), {x, y}, "not a polynomial: exponent exceeds the 32-bit range"},
      // A float without a finite value has no exact value to stand for.
      {pool.add({x, pool.float_(53, std::nan(""))}),
       {x},
       "not a polynomial: the float coefficient NaN has no finite value"},
      {pool.mul({pool.float_(53, HUGE_VAL), x}),
       {x},
       "not a polynomial: the float coefficient inf has no finite value"},
      {pool.float_(53, -HUGE_VAL), {x}, "not a polynomial: the float coefficient -inf has no finite value"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.e, c.vars), c.want);
}

TEST_F(GbPolyExpr, BackToExpressions) {
  const std::vector<ExprId> v{x, y};
  // The zero polynomial has no terms and becomes the integer 0.
  EXPECT_EQ(gbpoly_to_expr(GbPoly(2), v, pool), i(0));
  EXPECT_EQ(gbpoly_to_expr(gbtest::parse("-x", "xy"), v, pool), pool.mul({i(-1), x}));
  EXPECT_EQ(gbpoly_to_expr(gbtest::parse("3/2*x^2*y", "xy"), v, pool),
            pool.mul({pool.rational_i32(3, 2), pool.pow(x, i(2)), y}));
  // z has position 2, but the list names only positions 0 and 1, so there is no expression to
  // give.
  EXPECT_EQ(gbpoly_to_expr(gbtest::parse("y + z", "xyz"), v, pool), std::nullopt);
  // Positions past the list whose exponents are zero do not matter.
  EXPECT_EQ(gbpoly_to_expr(gbtest::parse("y + 1", "xyz"), v, pool), pool.add({y, i(1)}));
  // Round trips.
  for (std::string_view text : {"x^3*y - 7/3*x*y^2 + 2", "5", "x*y", "-1/9*y^4 + x"}) {
    const GbPoly p = gbtest::parse(text, "xy");
    const auto e = gbpoly_to_expr(p, v, pool);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(conv(*e, v), p) << text;
  }
}

}  // namespace
}  // namespace veltrane
