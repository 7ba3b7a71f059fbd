/*
 * Pins down the small predicates and rewrites on expressions that support limit computation:
 * whether a constant is zero, whether a power has a pole, what counts as infinity, how a quotient
 * splits. Expressions are built in a pool, handed to a helper, and checked as a verdict or as a
 * node id. Many cases come in pairs, one accepted and a near look-alike refused, which marks how
 * far a helper goes by the shape of an expression.
 */
#include "calculus/limit_helpers.hpp"

#include <gtest/gtest.h>

#include "kernel/display.hpp"

namespace veltrane {
namespace {

struct LimitHelpers : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
};

TEST_F(LimitHelpers, ZeroValuesAndOnes) {
  EXPECT_TRUE(is_zero_value(f("sin", I(0)), pool));
  EXPECT_TRUE(is_zero_value(f("tan", f("sinh", I(0))), pool));
  EXPECT_TRUE(is_zero_value(pool.add({x, pool.mul({I(-1), x})}), pool));
  EXPECT_FALSE(is_zero_value(f("cos", I(0)), pool));
  EXPECT_TRUE(simplifies_to_one(f("exp", I(0)), pool));
  EXPECT_FALSE(simplifies_to_one(x, pool));
}

// Constants that are 0 without simplifying to 0, and their look-alikes that
// are not; a value that holds a pole is no number.
TEST_F(LimitHelpers, ConstantsThatAreZero) {
  const ExprId pi = pool.pi_symbol();
  const ExprId a = pool.symbol("a", Domain::Real);
  auto R = [&](int p, int q) { return pool.rational_i32(p, q); };
  auto neg = [&](ExprId e) { return pool.mul({I(-1), e}); };
  auto sq = [&](ExprId e) { return pw(e, I(2)); };
  const ExprId sqrt2 = f("sqrt", I(2)), sqrt3 = f("sqrt", I(3));
  struct Case {
    const char* what;
    ExprId e;
    bool zero;
  };
  // Two rows worked out: (1/4)^(1/6) = 2^(-1/3) = 2^(2/3)/2, and (12π² − π)/(24π − 2) = π(12π −
  // 1)/(2(12π − 1)) = π/2, where cos is 0. Several false rows keep the shape of a true one and
  // change a single number, so matching shapes alone would fail them.
  const Case cases[] = {
      {"(5/3)² − 25/9", pool.add({sq(R(5, 3)), R(-25, 9)}), true},
      {"(5/3)² − 25/8", pool.add({sq(R(5, 3)), R(-25, 8)}), false},
      {"(1/4)^(1/6) − 2^(2/3)/2", pool.add({pw(R(1, 4), R(1, 6)), neg(pool.mul({R(1, 2), pw(I(2), R(2, 3))}))}), true},
      {"(1/4)^(1/6) − 2^(2/3)/3", pool.add({pw(R(1, 4), R(1, 6)), neg(pool.mul({R(1, 3), pw(I(2), R(2, 3))}))}), false},
      {"√12 − 2√3", pool.add({f("sqrt", I(12)), neg(pool.mul({I(2), sqrt3}))}), true},
      {"√2 + √3 − √5", pool.add({sqrt2, sqrt3, neg(f("sqrt", I(5)))}), false},
      {"2^(1/3) − 2^(1/2)", pool.add({pw(I(2), R(1, 3)), neg(sqrt2)}), false},
      {"sin(√π²)", f("sin", sq(f("sqrt", pi))), true},
      {"tan(((2π)^(1/3))³)", f("tan", pw(pw(pool.mul({I(2), pi}), R(1, 3)), I(3))), true},
      {"cos((12π² − π)/(24π − 2))",
       f("cos", pool.mul({pool.add({pool.mul({I(12), sq(pi)}), neg(pi)}),
                          pw(pool.add({pool.mul({I(24), pi}), I(-2)}), I(-1))})),
       true},
      {"1 − cos²a − sin²a", pool.add({I(1), neg(sq(f("cos", a))), neg(sq(f("sin", a)))}), true},
      {"2 − cos²a − sin²a", pool.add({I(2), neg(sq(f("cos", a))), neg(sq(f("sin", a)))}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_zero_value(c.e, pool), c.zero) << c.what;
  // Both sums reduce to 25/9 − 25/9, so this is 0·0⁻¹: folding the first factor to 0 would hide
  // the pole in the second.
  const ExprId zero_over_zero =
      pool.mul({pool.add({sq(R(5, 3)), R(-25, 9)}), pw(pool.add({R(25, 9), neg(sq(R(5, 3)))}), I(-1))});
  EXPECT_FALSE(limit_value_is_number(zero_over_zero, pool));
  EXPECT_FALSE(limit_value_is_number(pw(f("sin", sq(f("sqrt", pi))), I(-1)), pool));
  // Here the argument is √π and not its square; sin(√π) is about 0.98, so the inverse is an
  // ordinary number.
  EXPECT_TRUE(limit_value_is_number(pw(f("sin", f("sqrt", pi)), I(-1)), pool));
  // a might be 0, but nothing proves it, so a⁻¹ still counts as a number.
  EXPECT_TRUE(limit_value_is_number(pw(a, I(-1)), pool));
}

TEST_F(LimitHelpers, InfinitiesAndMarkers) {
  const ExprId inf = pool.pos_infinity();
  EXPECT_TRUE(is_pos_infinity(inf, pool));
  // A Real symbol that merely prints as ∞ is not the infinity of the pool, yet the last check of
  // this test refuses a Complex symbol of that name.
  EXPECT_FALSE(is_pos_infinity(pool.symbol("\u221E", Domain::Real), pool));
  EXPECT_TRUE(is_neg_infinity(neg_infinity(pool), pool));
  // The product −1·∞ is matched exactly: another negative factor is turned down even though −2·∞
  // has the same value, and so is an extra operand.
  EXPECT_FALSE(is_neg_infinity(pool.mul({I(-2), inf}), pool));
  EXPECT_FALSE(is_neg_infinity(pool.mul({I(-1), inf, x}), pool));
  EXPECT_EQ(signed_infinity(pool, 1), inf);
  // 255 is what −1 becomes in an unsigned byte, and it selects negative infinity.
  EXPECT_EQ(signed_infinity(pool, 255), neg_infinity(pool));
  EXPECT_FALSE(free_of_infinity_and_markers(pool.symbol("__lt_inf", Domain::Real), pool));
  EXPECT_FALSE(free_of_infinity_and_markers(pool.add({x, pool.symbol("__lt_refl", Domain::Real)}), pool));
  // The bare name __lt passes, while the two longer names beginning with __lt_ are refused as
  // markers.
  EXPECT_TRUE(free_of_infinity_and_markers(pool.symbol("__lt", Domain::Real), pool));
  EXPECT_FALSE(free_of_infinity_and_markers(pool.mul({I(2), pool.symbol("\u221E", Domain::Complex)}), pool));
}

TEST_F(LimitHelpers, PolesAndZeroPowers) {
  const ExprId zero_sum = pool.add({x, pool.mul({I(-1), x})});
  EXPECT_TRUE(has_zero_power_without_value(pw(I(0), I(-1)), pool));
  EXPECT_TRUE(has_zero_power_without_value(pool.add({x, pw(I(0), pool.rational_i32(-1, 2))}), pool));
  // 0^e is 0 only for an exponent proved positive: of unknown sign it is 0,
  // 1 or a pole.
  const ExprId c = pool.symbol("c", Domain::Positive);
  EXPECT_TRUE(has_zero_power_without_value(pw(I(0), pool.mul({I(-1), x})), pool));
  // c is positive, but c − 1 is negative for c = 1/2, so this exponent is not proved positive.
  EXPECT_TRUE(has_zero_power_without_value(pw(I(0), pool.add({c, I(-1)})), pool));
  EXPECT_TRUE(has_zero_power_without_value(pw(I(0), pool.mul({I(-1), c})), pool));
  EXPECT_FALSE(has_zero_power_without_value(pw(I(0), c), pool));
  EXPECT_FALSE(has_zero_power_without_value(pw(I(0), I(0)), pool));
  EXPECT_TRUE(has_pole_after_simplify(pw(zero_sum, I(-2)), pool));
  // 0^(−1/2) is reported by has_zero_power_without_value above but not here, so the two tests
  // cannot stand in for each other.
  EXPECT_FALSE(has_pole_after_simplify(pw(I(0), pool.rational_i32(-1, 2)), pool));
  // exp(1/x) at 0 has its pole inside the exponential.
  EXPECT_TRUE(has_exp_like_pole(f("exp", pw(x, I(-1))), x, I(0), pool));
  EXPECT_FALSE(has_exp_like_pole(f("sin", pw(x, I(-1))), x, I(0), pool));
  EXPECT_FALSE(is_admissible_limit_value(pool.add({I(1), pw(I(0), I(-1))}), pool));
  EXPECT_TRUE(is_admissible_limit_value(neg_infinity(pool), pool));
  EXPECT_TRUE(is_admissible_limit_value(pool.rational_i32(3, 4), pool));
  EXPECT_FALSE(is_admissible_limit_value(pool.float_(53, 1.0 / 0.0), pool));
}

TEST_F(LimitHelpers, TidyLimitValue) {
  const ExprId e = pool.add({pool.mul({f("exp", I(0)), f("sin", I(0))}), f("cos", I(0))});
  EXPECT_EQ(tidy_limit_value(e, pool), I(1));
  // 1^∞ is indeterminate and has to survive as a power; with the exponent x, cos(0)^x = 1^x does
  // fold to 1.
  const ExprId one_to_inf = pw(I(1), pool.pos_infinity());
  const ExprId tidied = tidy_limit_value(one_to_inf, pool);
  EXPECT_EQ(pool.kind(tidied), NodeKind::Pow);
  EXPECT_EQ(tidy_limit_value(pw(f("cos", I(0)), x), pool), I(1));
}

TEST_F(LimitHelpers, NumeratorDenominator) {
  const ExprId e = pool.mul({I(3), x, pw(pool.add({x, I(1)}), I(-2)), pw(y, I(-1))});
  const auto [n, d] = numerator_denominator(e, pool);
  EXPECT_EQ(n, pool.mul({I(3), x}));
  EXPECT_EQ(d, pool.mul({pw(pool.add({x, I(1)}), I(2)), pw(y, I(1))}));
  EXPECT_EQ(numerator_denominator(x, pool), std::make_pair(x, I(1)));
  // Interned directly, with the inner product nested in the node; the helper has to look inside it
  // to find x, y and 2.
  EXPECT_EQ(product_factors(pool.intern(node::Mul{{x, pool.mul({y, I(2)})}}), pool).size(), 3u);
}

TEST_F(LimitHelpers, LinearSlope) {
  EXPECT_EQ(linear_slope(pool.add({I(5), pool.mul({I(-2), x})}), x, pool), -2.0);
  EXPECT_EQ(linear_slope(x, x, pool), 1.0);
  EXPECT_FALSE(linear_slope(pool.mul({x, x}), x, pool));
  // 2x + x has slope 3, but the two terms in x are not combined, so no slope is given. An empty
  // result means that no slope was read off, not that it is zero.
  EXPECT_FALSE(linear_slope(pool.add({pool.mul({I(2), x}), x}), x, pool));
  EXPECT_FALSE(linear_slope(pool.mul({I(0), x}), x, pool));
  EXPECT_FALSE(linear_slope(pool.add({y, x}), x, pool));
  EXPECT_FALSE(linear_slope(I(4), x, pool));
}

TEST_F(LimitHelpers, UndefinedOnSide) {
  const ExprId root = f("sqrt", x);
  EXPECT_TRUE(undefined_on_side(root, x, I(0), LimitDirection::Minus, pool));
  EXPECT_FALSE(undefined_on_side(root, x, I(0), LimitDirection::Plus, pool));
  // The right side is defined, so the two-sided question is answered no. 1/x has a pole at 0 but
  // does have values on the left, which is not the same as being undefined there.
  EXPECT_FALSE(undefined_on_side(root, x, I(0), LimitDirection::TwoSided, pool));
  EXPECT_FALSE(undefined_on_side(pw(x, I(-1)), x, I(0), LimitDirection::Minus, pool));
}

TEST_F(LimitHelpers, ShapeTests) {
  // x² + 1 is positive for real x but is not recognised as such, while its square is accepted. A
  // Positive symbol is refused too, so the domain does not count here.
  const ExprId sq = pool.add({pw(x, I(2)), I(1)});
  EXPECT_TRUE(is_structurally_positive(pool.mul({f("exp", x), pw(sq, I(2))}), pool));
  EXPECT_FALSE(is_structurally_positive(sq, pool));
  EXPECT_FALSE(is_structurally_positive(pool.symbol("p", Domain::Positive), pool));
  EXPECT_TRUE(is_polynomial_in(pool.add({pw(x, I(3)), pool.mul({pool.rational_i32(1, 2), x})}), x, pool));
  EXPECT_FALSE(is_polynomial_in(pw(x, I(-1)), x, pool));
  EXPECT_FALSE(is_polynomial_in(pool.mul({y, x}), x, pool));
  EXPECT_TRUE(has_other_symbol(pool.add({x, f("sin", y)}), x, pool));
  EXPECT_TRUE(is_symbol_free(f("sin", pool.rational_i32(1, 3)), pool));
  EXPECT_FALSE(is_symbol_free(f("sin", x), pool));
  EXPECT_TRUE(has_fractional_power(pool.add({I(1), pw(x, pool.rational_i32(1, 3))}), pool));
  EXPECT_TRUE(has_fractional_power(f("sin", f("cbrt", x)), pool));
  EXPECT_FALSE(has_fractional_power(pw(x, I(2)), pool));
  EXPECT_TRUE(contains_special_function(pool.mul({I(2), f("erf", x)}), pool));
  EXPECT_FALSE(contains_special_function(f("exp", x), pool));
  EXPECT_TRUE(is_log_of(f("log", x), x, pool));
  EXPECT_FALSE(is_log_of(f("log", y), x, pool));
  // The pi of the constant folding, so that sin(pi/2) folds.
  EXPECT_EQ(half_pi(pool), pool.mul({pool.symbol("pi", Domain::Positive), pool.rational_i32(1, 2)}));
  EXPECT_EQ(quotient(pool.mul({I(2), x}), x, pool), I(2));
  EXPECT_EQ(substitute_point(f("sin", x), x, I(0), pool), I(0));
}

}  // namespace
}  // namespace veltrane
