/*
 * Checks that a term F(k) is turned into its quotient F(k+1)/F(k) as an exact rational function,
 * or refused with a precise message. Expected quotients are either written out by hand or checked
 * by evaluating the term itself at neighbouring integers, which does not rely on the parser. The
 * remaining tests cover what surrounds this: affine slopes, constant values, conversion of
 * polynomials back to expressions, and the exact power and product routines with their budget.
 */
#include "sum/hypergeometric_term.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sum/exact_powers.hpp"
#include "exact_at.hpp"

namespace veltrane {
namespace {

using testing_sum::poly_at;
using testing_sum::rpoly;

// As in any fixture with such initialisers, pool must come before the symbols made from it.
struct HypergeometricTerm : ::testing::Test {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId gamma(ExprId x) { return pool.func("gamma", {x}); }

  // The quotient checked a second way: F(v+1)/F(v) at several integers.
  void expect_quotient_by_value(ExprId term, const RatUniFrac& r) {
    // Needs a term that has an exact, non-zero value at 1 to 5 and an exact value at 6, since F(v)
    // is divided by. Starting at 1 avoids a zero or pole at k = 0.
    for (int v = 1; v <= 5; ++v) {
      auto f0 = testing_sum::exact_at(pool, term, k, v);
      auto f1 = testing_sum::exact_at(pool, term, k, v + 1);
      ASSERT_TRUE(f0 && f1 && *f0 != 0);
      BigRat num = 0, den = 0, pw_v = 1;
      // Coefficients run from the constant term upwards. The comma fixes the order: c is
      // multiplied by v^j before pw_v moves on to v^(j+1). For {1, 2, 1} at v = 3 the sum is 1 + 6
      // + 9 = 16.
      for (const BigRat& c : r.num.coeffs) num += c * pw_v, pw_v *= v;
      pw_v = 1;
      for (const BigRat& c : r.den.coeffs) den += c * pw_v, pw_v *= v;
      EXPECT_EQ(*f1 / *f0, num / den) << "at k = " << v;
    }
  }
};

TEST_F(HypergeometricTerm, QuotientsOfTheBuildingBlocks) {
  const ExprId third = pool.rational(1, 3);
  struct Case {
    ExprId term;
    RatUniFrac want;
  };
  // Factors free of k cancel, so 7, a and the 2^a in 2^(k + a) leave no trace. An exponent counts
  // only through its slope: (1/3)^(2k + 1) gives (1/3)^2 = 1/9. For gamma(2k + 1) the quotient is
  // (2k + 1)(2k + 2) = 4k^2 + 6k + 2, stored as {2, 6, 4}. A zeroth power is 1 even for sin(k),
  // which is refused otherwise.
  const std::vector<Case> cases = {
      {k, {rpoly({1, 1}), rpoly({0, 1})}},
      {pw(k, i(2)), {rpoly({1, 2, 1}), rpoly({0, 0, 1})}},
      {pw(k, i(-1)), {rpoly({0, 1}), rpoly({1, 1})}},
      {i(7), ratunifrac_one()},
      {a, ratunifrac_one()},
      {pool.float_(53, 1.5), ratunifrac_one()},
      {pool.mul({a, k}), {rpoly({1, 1}), rpoly({0, 1})}},
      {pool.add({pw(k, i(2)), i(1)}), {rpoly({2, 2, 1}), rpoly({1, 0, 1})}},
      {pw(i(2), k), ratunifrac_constant(2)},
      {pw(i(2), pool.mul({i(-1), k})), ratunifrac_constant(BigRat(1, 2))},
      {pw(third, pool.add({pool.mul({i(2), k}), i(1)})), ratunifrac_constant(BigRat(1, 9))},
      {pw(i(2), pool.add({k, a})), ratunifrac_constant(2)},
      {gamma(pool.add({pool.mul({i(2), k}), i(1)})), {rpoly({2, 6, 4}), rpoly({1})}},
      {gamma(k), {rpoly({0, 1}), rpoly({1})}},
      {gamma(i(5)), ratunifrac_one()},
      {pw(pool.func("sin", {k}), i(0)), ratunifrac_one()},
      // Stored without combining: the polynomial is zero, so is the quotient.
      {pool.add({k, pool.mul({i(-1), k})}), ratunifrac_zero()},
  };
  for (const Case& c : cases) {
    Result<RatUniFrac, SumError> r = parse_hypergeometric_term(pool, c.term, k);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r.value(), c.want);
  }
}

TEST_F(HypergeometricTerm, QuotientsAgreeWithTheTermsValues) {
  // The terms are (4k + 1)·k!/(2k + 1)! and (k + 3)^3·9^k/(k!)^2. For the first, F(1) = 5/6 and
  // F(2) = 3/20, so the quotient at k = 1 must be 9/50.
  const std::vector<ExprId> terms = {
      pool.mul({pool.add({pool.mul({i(4), k}), i(1)}), gamma(pool.add({k, i(1)})),
                pw(gamma(pool.add({pool.mul({i(2), k}), i(2)})), i(-1))}),
      pool.mul({pw(pool.add({k, i(3)}), i(3)), pw(i(3), pool.mul({i(2), k})), pw(gamma(pool.add({k, i(1)})), i(-2))}),
  };
  for (ExprId t : terms) {
    Result<RatUniFrac, SumError> r = parse_hypergeometric_term(pool, t, k);
    ASSERT_TRUE(r.ok()) << r.error().display();
    expect_quotient_by_value(t, r.value());
  }
}

TEST_F(HypergeometricTerm, Refusals) {
  const ExprId sin_k = pool.func("sin", {k});
  struct Case {
    ExprId term;
    std::string message;
  };
  // Several of these have no rational quotient: 2^(k/2) would give √2, and 2^(k^2) gives 2^(2k +
  // 1), which still has k in the exponent. The product of sin(k) and a^k has two unsupported
  // factors but reports one error, the one for sin. The last exponent, 2^31, is one more than a
  // signed 32-bit integer can hold.
  const std::vector<Case> cases = {
      {pw(i(0), k), "geometric term with zero base"},
      {pw(a, k), "geometric base must be a rational constant"},
      {pw(i(2), pw(k, i(2))), "geometric exponent must be affine in k"},
      {pw(i(2), pool.mul({pool.rational(1, 2), k})), "geometric exponent slope must be an integer"},
      {pw(i(2), pool.add({k, pool.mul({i(2), a})})), "geometric base must be a rational constant"},
      {gamma(pool.mul({i(-1), k})), "gamma linear argument with negative slope not supported"},
      {gamma(pw(k, i(2))), "gamma argument must be linear in k"},
      {pool.func("gamma", {a, k}), "unsupported hypergeometric factor `gamma`"},
      {pool.func("binomial", {k, i(2)}), "unsupported hypergeometric factor `binomial`"},
      {pool.add({k, a}), "expected polynomial in k: unexpected free symbol 'a' in polynomial expression"},
      {pw(sin_k, i(2)), "unsupported hypergeometric factor `sin`"},
      {pw(pool.add({k, i(1)}), pool.rational(1, 2)), "non-integer exponent"},
      {pw(pool.add({k, pool.mul({i(-1), k})}), i(-1)), "zero base raised to a negative power"},
      {pool.mul({sin_k, pw(a, k)}), "unsupported hypergeometric factor `sin`"},
      {pool.big_o(k), "unsupported expression shape"},
      {pw(k, pool.integer_i64(std::int64_t{1} << 31)), "exponent too large"},
  };
  for (const Case& c : cases) {
    Result<RatUniFrac, SumError> r = parse_hypergeometric_term(pool, c.term, k);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().kind, SumError::Kind::NotHypergeometric);
    // The display text is a fixed prefix followed by the detail, so a change to either part shows
    // up here.
    EXPECT_EQ(r.error().display(), "sum: not hypergeometric: " + c.message);
    EXPECT_EQ(r.error().code(), "E-SUM-001");
  }
}

// Work past the size ceiling is refused before anything is computed.
TEST_F(HypergeometricTerm, OversizedPowersAndSlopesAreRefusedAtOnce) {
  struct Case {
    ExprId term;
    std::string message;
  };
  // Each would be huge if expanded. The quotient of 3^(2000000000·k) is 3^2000000000, and
  // gamma(1000000k + 1) yields a product of a million linear factors. A constant such as
  // 5^2000000000 inside a base has to be caught too, before the outer power is looked at.
  const std::vector<Case> cases = {
      {pw(k, i(2147483647)), "exponent too large"},
      {pw(pool.add({k, i(1)}), i(-100000)), "exponent too large"},
      {pw(i(3), pool.mul({i(2000000000), k})), "exponent too large"},
      {gamma(pool.add({pool.mul({i(1000000), k}), i(1)})), "gamma slope"},
      {gamma(pool.add({pool.mul({pool.integer_i64(std::int64_t{1} << 62), k}), i(1)})), "gamma slope"},
      {pw(pool.mul({i(3), pw(i(5), i(2000000000))}), k), "constant exponent too large"},
      // A sum of degree 10^5: its shift would pass the ceiling.
      {pool.add({pw(k, i(100000)), i(1)}), "exponent too large"},
  };
  for (const Case& c : cases) {
    Result<RatUniFrac, SumError> r = parse_hypergeometric_term(pool, c.term, k);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().detail, c.message);
  }
  // ±1 costs nothing, whatever the slope.
  EXPECT_EQ(parse_hypergeometric_term(pool, pw(i(-1), pool.mul({i(2000000000), k})), k).value(),
            ratunifrac_constant(1));
  // Just below the ceiling the power is exact.
  Result<RatUniFrac, SumError> r = parse_hypergeometric_term(pool, pw(k, i(300)), k);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->num.degree(), 300);
  EXPECT_EQ(r->num.coeffs[1], BigRat(300));
}

TEST_F(HypergeometricTerm, AffineSlopesAndConstants) {
  // Symbols other than k count as constants, so a adds nothing to the slope.
  EXPECT_EQ(affine_slope(pool, pool.add({pool.mul({i(3), k}), a}), k).value(), 3);
  // 3/2 · 2 = 3: whether the slope is an integer is decided on the whole product, not factor by
  // factor.
  EXPECT_EQ(affine_slope(pool, pool.mul({pool.rational(3, 2), i(2), k}), k).value(), 3);
  // Twice INT64_MAX does not fit in 64 bits; the slope is reported as an error and does not wrap
  // around.
  EXPECT_EQ(affine_slope(pool, pool.mul({pool.integer_i64(INT64_MAX), i(2), k}), k).error().detail,
            "geometric exponent slope must be an integer");
  EXPECT_EQ(affine_slope(pool, pool.mul({k, k}), k).error().detail, "geometric exponent must be affine in k");
  EXPECT_EQ(rational_constant_value(pool, pw(pool.rational(2, 3), i(-2))).value(), BigRat(9, 4));
  // 0^0 counts as 1, while a negative power of 0 is an error because it would divide by zero.
  EXPECT_EQ(rational_constant_value(pool, pw(i(0), i(0))).value(), BigRat(1));
  EXPECT_EQ(rational_constant_value(pool, pw(i(0), i(-1))).error().detail, "zero geometric base");
  EXPECT_TRUE(term_is_free_of(pool, pool.big_o(k), k));
  // The search goes into function arguments and sums, so the k inside sin(k + 1) is found.
  EXPECT_FALSE(term_is_free_of(pool, pool.func("sin", {pool.add({k, i(1)})}), k));
}

TEST_F(HypergeometricTerm, PolynomialsBackToExpressions) {
  EXPECT_EQ(ratunipoly_to_expr(pool, k, RatUniPoly{}), i(0));
  EXPECT_EQ(ratunipoly_to_expr(pool, k, rpoly({0, 1})), pool.mul({i(1), k}));
  // The zero coefficient of k produces no summand: 1/2 + 3k^2 has two terms.
  EXPECT_EQ(ratunipoly_to_expr(pool, k, rpoly({BigRat(1, 2), 0, 3})),
            pool.add({pool.rational(1, 2), pool.mul({i(3), pool.intern(node::Pow{k, i(2)})})}));
  const RatUniPoly p = rpoly({BigRat(-7, 3), 0, 5, BigRat(1, 8)});
  // Compares by value instead of by shape, which also covers negative and fractional coefficients
  // at negative, zero and positive k.
  for (int v = -2; v <= 2; ++v) {
    BigRat want = 0, pw_v = 1;
    for (const BigRat& c : p.coeffs) want += c * pw_v, pw_v *= v;
    EXPECT_EQ(testing_sum::exact_at(pool, ratunipoly_to_expr(pool, k, p), k, v), want);
  }
}

TEST(ExactPowers, PowersAgreeWithRepeatedProducts) {
  const RatUniPoly p = ratunipoly_trim(RatUniPoly{{BigRat(1, 2), BigRat(-3), BigRat(2, 5)}});
  RatUniPoly slow = ratunipoly_one();
  // slow equals p^n at the top of each pass because it is multiplied after the comparison; n = 0
  // thus checks that the empty product is 1.
  for (std::uint64_t n = 0; n <= 9; ++n) {
    EXPECT_EQ(ratunipoly_pow(p, n).value(), slow) << n;
    slow = ratunipoly_mul(slow, p);
  }
  const BigRat b(3, 2);
  RatUniPoly prod = ratunipoly_one();
  // Builds (7k + b)(7k + b + 1)...(7k + b + 6) with b = 3/2, the quotient of gamma(7k + b) when k
  // grows by 1. The first argument is both the slope and the number of factors.
  for (int j = 0; j < 7; ++j) prod = ratunipoly_mul(prod, ratunipoly_trim(RatUniPoly{{b + j, BigRat(7)}}));
  EXPECT_EQ(linear_factor_product(7, b).value(), prod);
}

// A wall-clock budget stops a large admissible product tree.
TEST(ExactPowers, BudgetStopsALargeProduct) {
  // One nanosecond is used up almost at once, so the product has to notice the budget while it
  // works.
  push_budget(BudgetLimits{std::chrono::nanoseconds(1), std::nullopt, std::nullopt, std::nullopt});
  Result<RatUniPoly, BudgetExceeded> r = linear_factor_product(2000, BigRat(1));
  // Popped before the assertions: a failing ASSERT returns from the test at once and would leave
  // the budget in force for later tests.
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BudgetExceeded::Kind::WallClock);
}

}  // namespace
}  // namespace veltrane
