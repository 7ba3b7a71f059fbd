/*
 * Exercises the helpers that classify an integrand or a bound: dependence on the variable,
 * polynomial shape, radicals, infinities, undefined values, linear coefficients and reciprocals.
 * The tests build expressions in the fixture's pool and hand them, together with that pool, to
 * free functions, whose answers are compared with literals or with other expressions. Expected
 * expressions are compared by id, so they have to come from the same pool as the input. Much of
 * the detail lies in near misses: the same mathematics spelled another way often gets a different
 * answer.
 */
#include "integrate/integrand_tests.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/display.hpp"

namespace veltrane {
namespace {

// GoogleTest builds a fresh fixture for each test, so ids and pools are not shared between tests.
// The pool has to stay declared before the symbols, whose initialisers use it.
struct IntegrandTests : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  // Negation is spelled as a product with −1, which is also the form the linear-coefficient cases
  // read a slope of −1 from.
  ExprId neg(ExprId a) { return pool.mul({I(-1), a}); }
  ExprId inf() { return pool.pos_infinity(); }
};

TEST_F(IntegrandTests, DependenceTests) {
  EXPECT_FALSE(independent_of(x, x, pool));
  EXPECT_TRUE(independent_of(y, x, pool));
  // The x here sits under a power, a function and a sum, so the walk has to go down through all
  // three to find it.
  EXPECT_FALSE(independent_of(pool.add({y, f("sin", pw(x, I(2)))}), x, pool));
  // A Piecewise is a leaf of independent_of; contains_var sees inside it.
  const ExprId piece = pool.piecewise({{pool.lt(x, I(0)), neg(x)}}, x);
  EXPECT_TRUE(independent_of(piece, x, pool));
  EXPECT_TRUE(contains_var(piece, x, pool));
  EXPECT_TRUE(contains_var(pool.big_o(x), x, pool));

  const ExprId px = pool.func("P", {x});
  // A quantifier over x binds the x in its body, so P(x) no longer counts as containing it.
  // Binding y instead leaves that x free.
  EXPECT_FALSE(contains_var(pool.forall(x, px), x, pool));
  EXPECT_TRUE(contains_var(pool.forall(y, px), x, pool));
  EXPECT_FALSE(contains_var(y, x, pool));

  // A shared memo answers both questions about the same sub-expression.
  IndependenceMemo memo;
  const ExprId sx = f("sin", x);
  EXPECT_FALSE(independent_of_memo(pool.add({sx, y}), x, pool, memo));
  // One call on the sum has to leave an entry for both terms, false for sin(x) and true for y,
  // because the iterators are read directly.
  EXPECT_FALSE(memo.find(sx)->second);
  EXPECT_TRUE(memo.find(y)->second);
}

TEST_F(IntegrandTests, PolynomialsAndInverseTrig) {
  struct Case {
    ExprId e;
    bool polynomial;
  };
  // The question is asked for x alone: y·(x + 1)³ passes with y as a coefficient, and sin(y)
  // passes as a constant. The powers −1, 1/2 and the symbol n fail because none is a non-negative
  // integer literal.
  const Case cases[] = {
      {pool.add({pw(x, I(2)), pool.mul({I(3), x})}), true},
      {pool.mul({y, pw(pool.add({x, I(1)}), I(3))}), true},
      {f("sin", y), true},
      {pw(x, I(-1)), false},
      {f("sqrt", x), false},
      {pw(x, Q(1, 2)), false},
      {f("sin", x), false},
      {pw(x, n), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_polynomial_in_var(c.e, x, pool), c.polynomial) << display_plain(pool, c.e);

  for (const char* name : {"atan", "asin", "acos", "asinh", "acosh", "atanh"}) {
    EXPECT_TRUE(is_inverse_trig_name(name));
    // The inverse function is buried as y·exp(atan(x))², inside a call, a power and a product, so
    // looking at the top node is not enough.
    EXPECT_TRUE(contains_inverse_trig(pool.mul({y, pw(f("exp", f(name, x)), I(2))}), pool)) << name;
  }
  // Names match whole: atan2 shares a prefix with atan and is still refused, and arctan is not
  // taken as another spelling.
  EXPECT_FALSE(is_inverse_trig_name("atan2"));
  EXPECT_FALSE(is_inverse_trig_name("arctan"));
  EXPECT_FALSE(contains_inverse_trig(f("tan", x), pool));
}

TEST_F(IntegrandTests, Radicals) {
  // The two spellings of a root: a call to sqrt and a power with a fractional exponent. The
  // general search accepts both.
  const ExprId sq = f("sqrt", pool.add({x, I(1)}));
  const ExprId cube = pw(x, Q(1, 3));
  EXPECT_TRUE(contains_radical(pool.add({I(1), sq}), pool));
  EXPECT_TRUE(contains_radical(f("sin", cube), pool));
  // No variable is passed to this search, so a constant root such as √2 counts too.
  EXPECT_TRUE(contains_radical(f("sqrt", I(2)), pool));
  // A Piecewise is a leaf of the radical search.
  EXPECT_FALSE(contains_radical(pool.piecewise({{pool.lt(x, I(0)), cube}}, x), pool));
  EXPECT_FALSE(contains_radical(pw(x, I(3)), pool));
  EXPECT_FALSE(contains_radical(pw(x, n), pool));

  // Only a cube root of an x-dependent argument is a radical in x.
  EXPECT_TRUE(contains_var_radical(pool.mul({y, f("cbrt", x)}), x, pool));
  EXPECT_TRUE(contains_var_radical(f("exp", f("cbrt", pool.add({x, I(1)}))), x, pool));
  EXPECT_FALSE(contains_var_radical(pool.mul({y, sq}), x, pool));
  // This is x^(1/3) written as a power. The search goes by the function name cbrt, so the equal
  // value in this spelling is not matched.
  EXPECT_FALSE(contains_var_radical(f("exp", cube), x, pool));
  // The x has to be inside the root's own argument; standing beside cbrt(2) as another factor does
  // not count.
  EXPECT_FALSE(contains_var_radical(pool.mul({x, f("cbrt", I(2)), pw(y, Q(1, 2))}), x, pool));
}

TEST_F(IntegrandTests, BoundsAndConstants) {
  EXPECT_TRUE(is_signed_infinity(inf(), pool));
  EXPECT_TRUE(is_signed_infinity(pool.mul({I(-1), inf()}), pool));
  // The product stored in the other order.
  EXPECT_TRUE(is_signed_infinity(pool.intern(node::Mul{{inf(), I(-1)}}), pool));
  // A factor of −1 is accepted as a sign, but 2·∞ is not reduced to ∞ first.
  EXPECT_FALSE(is_signed_infinity(pool.mul({I(2), inf()}), pool));
  // A symbol that merely prints as ∞ is an ordinary symbol, not the pool's infinity.
  EXPECT_FALSE(is_signed_infinity(pool.symbol("\u221E", Domain::Real), pool));

  // Comparing the optional with a number requires that it holds a value as well as that the value
  // is equal.
  EXPECT_EQ(is_admissible_bound(Q(1, 2), pool), 0.5);
  EXPECT_EQ(is_admissible_bound(inf(), pool), HUGE_VAL);
  EXPECT_EQ(is_admissible_bound(pool.mul({I(-1), inf()}), pool), -HUGE_VAL);
  EXPECT_FALSE(is_admissible_bound(y, pool).has_value());
  // π counts as a finite real constant, by name, whatever its domain.
  EXPECT_EQ(is_finite_real_constant(pool.mul({I(2), pool.pi_symbol()}), pool), 2 * std::numbers::pi);
  EXPECT_EQ(is_admissible_bound(pool.symbol("pi", Domain::Real), pool), std::numbers::pi);
  // 1/0 and log(−1) have no finite real value, so the result is empty rather than an infinity or a
  // NaN.
  EXPECT_FALSE(is_finite_real_constant(pw(I(0), I(-1)), pool).has_value());
  EXPECT_FALSE(is_finite_real_constant(f("log", I(-1)), pool).has_value());

  EXPECT_TRUE(contains_infinity_or_zero_division(pw(I(0), I(-1)), pool));
  EXPECT_TRUE(contains_infinity_or_zero_division(f("sin", pool.add({x, inf()})), pool));
  // Here the zero division is in a Piecewise branch and must still be found, unlike in the radical
  // search, which stops at a Piecewise.
  EXPECT_TRUE(contains_infinity_or_zero_division(pool.piecewise({{pool.lt(x, I(0)), pw(I(0), I(-2))}}, x), pool));
  // A zero base matters only under a negative exponent: 0² is 0, and 2^(−1) is 1/2.
  EXPECT_FALSE(contains_infinity_or_zero_division(pw(I(0), I(2)), pool));
  EXPECT_FALSE(contains_infinity_or_zero_division(pw(I(2), I(-1)), pool));
}

TEST_F(IntegrandTests, UndefinedValues) {
  const ExprId half = Q(1, 2);
  // The two terms are equal in value but built differently, a sqrt call against a power, so the
  // zero shows in the value and not in the tree.
  const ExprId hidden_zero = pool.add({f("sqrt", half), neg(pw(half, half))});  // √(1/2) − (1/2)^(1/2)
  const ExprId nan = pool.float_(53, std::nan(""));
  const ExprId pi = pool.pi_symbol();
  struct Case {
    ExprId e;
    bool undefined;
  };
  // A free x does not by itself make a value undefined: 1/(x − 1) fails at x = 1 alone and gives
  // false, while sin(x + ∞) is undefined for any x. Near a pole is not at it: 3/2 lies just below
  // π/2 ≈ 1.5708, so tan(3/2) is finite.
  const Case cases[] = {
      {f("atan", pool.mul({f("sqrt", half), pw(hidden_zero, I(-1))})), true},
      {pw(I(0), Q(-1, 3)), true},
      {pool.add({I(1), f("log", pool.add({I(1), I(-1)}))}), true},
      {pool.add({I(1), nan}), true},
      {f("sin", pool.add({x, inf()})), true},
      {pw(pool.add({f("sqrt", I(2)), I(-1)}), I(-1)), false},
      {pw(pool.add({x, I(-1)}), I(-1)), false},
      {pw(I(0), Q(1, 3)), false},
      {f("log", half), false},
      // Functions at their poles: tan(π/2), li(1), Ei(0), atanh(-1); beside
      // them values where they are finite.
      {pool.mul({x, f("tan", pool.mul({half, pi}))}), true},
      {f("atan", f("tan", pool.mul({Q(3, 2), pi}))), true},
      {f("li", I(1)), true},
      {f("Ei", pool.add({I(1), I(-1)})), true},
      {f("atanh", I(-1)), true},
      {f("tan", Q(3, 2)), false},
      {f("tan", pool.mul({Q(1, 4), pi})), false},
      {f("li", I(2)), false},
      {f("atanh", half), false},
      {f("tan", pool.mul({half, x})), false},
      // The other poles: cot and csc where sin is 0, sec where cos is 0,
      // acoth(1), zeta(1), gamma and digamma at 0 and the negative integers.
      {f("cot", I(0)), true},
      {f("csc", pi), true},
      {f("sec", pool.mul({half, pi})), true},
      {f("acoth", I(1)), true},
      {f("zeta", I(1)), true},
      {f("gamma", I(-2)), true},
      {f("digamma", I(0)), true},
      {f("cot", pool.mul({half, pi})), false},
      {f("sec", pi), false},
      {f("acoth", I(2)), false},
      {f("zeta", I(2)), false},
      {f("gamma", I(1)), false},
      {f("gamma", half), false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds_undefined_value(c.e, pool), c.undefined) << display_plain(pool, c.e);
}

TEST_F(IntegrandTests, LinearCoefficients) {
  struct Case {
    ExprId e;
    // The pair is slope first, then constant term; nullopt means the expression is declined.
    std::optional<std::pair<ExprId, ExprId>> expected;
  };
  // In 2·y·x + y + 1 the slope is 2·y and the constant y + 1, so both may hold other symbols. The
  // constant 3 is declined rather than given slope 0. In x·y + x the variable occurs in two terms,
  // which are not collected into (y + 1)·x, so it is declined too.
  const Case cases[] = {
      {x, std::pair{I(1), I(0)}},
      {pool.add({pool.mul({I(2), x}), I(3)}), std::pair{I(2), I(3)}},
      {pool.mul({x, y}), std::pair{y, I(0)}},
      {pool.add({neg(x), I(1)}), std::pair{I(-1), I(1)}},
      {pool.add({pool.mul({I(2), y, x}), y, I(1)}), std::pair{pool.mul({I(2), y}), pool.add({y, I(1)})}},
      {I(3), std::nullopt},
      {pool.add({pool.mul({x, y}), x}), std::nullopt},
      {pool.add({pw(x, I(2)), x}), std::nullopt},
      {pool.mul({x, x, y}), std::nullopt},
      {f("sin", x), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(linear_coefficients(c.e, x, pool), c.expected) << display_plain(pool, c.e);
}

TEST_F(IntegrandTests, Reciprocal) {
  EXPECT_EQ(reciprocal(x, pool), pw(x, I(-1)));
  // A product is inverted factor by factor, giving 2^(−1)·x^(−3) instead of one outer power of −1.
  EXPECT_EQ(reciprocal(pool.mul({I(2), pw(x, I(3))}), pool), pool.mul({pw(I(2), I(-1)), pw(x, I(-3))}));
  EXPECT_EQ(reciprocal(pw(x, Q(1, 2)), pool), pw(x, Q(-1, 2)));
  // A symbolic exponent cannot be folded to a number as 1/2 is to −1/2, so its negation stays a
  // product.
  EXPECT_EQ(reciprocal(pw(x, n), pool), pw(x, pool.mul({I(-1), n})));
}

}  // namespace
}  // namespace veltrane
