/*
 * Checks dense univariate polynomials over the rationals, stored as coefficient vectors with the
 * lowest degree first. Small literal tables fix the conventions for zero, trimming and monic
 * results, while seeded random inputs and independently computed products check the algebraic
 * identities. A second group converts between pool expressions and polynomials or rational
 * functions, including the inputs that must be refused. Results are compared coefficient by
 * coefficient, so they have to be trimmed and in lowest terms to match.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {
namespace {

// Entry k is the coefficient of x^k. GMP compares rationals correctly only in lowest terms, hence
// the canonicalize pass. Trailing zeros are kept on purpose, so q({"0", "0"}) is an untrimmed zero
// of length two that an operation must still recognise.
QPoly q(std::initializer_list<const char*> cs) {
  QPoly p;
  for (const char* c : cs) p.emplace_back(c);
  for (BigRat& c : p) c.canonicalize();
  return p;
}

TEST(QPoly, ArithmeticTable) {
  EXPECT_EQ(qpoly_add(q({"1"}), q({"-1"})), QPoly{});
  EXPECT_EQ(qpoly_mul(q({"1", "1"}), q({"-1", "1"})), q({"-1", "0", "1"}));
  EXPECT_EQ(qpoly_mul(QPoly{}, q({"3"})), QPoly{});
  // The zeroth power is 1 even for the zero polynomial, whose other powers stay zero.
  EXPECT_EQ(qpoly_pow(QPoly{}, 0), q({"1"}));
  EXPECT_EQ(qpoly_pow(QPoly{}, 3), QPoly{});
  EXPECT_EQ(qpoly_pow(q({"1", "1"}), 3), q({"1", "3", "3", "1"}));
  EXPECT_EQ(qpoly_derivative(q({"5"})), QPoly{});
  EXPECT_EQ(qpoly_integrate(QPoly{}), QPoly{});
  EXPECT_EQ(qpoly_integrate(q({"1", "1"})), q({"0", "1", "1/2"}));
  // Degree -1 stands for zero, whether it is the empty vector or a padded one. This keeps it below
  // the degree 0 of a nonzero constant.
  EXPECT_EQ(qpoly_degree(QPoly{}), -1);
  EXPECT_EQ(qpoly_degree(q({"0", "0"})), -1);
  EXPECT_EQ(qpoly_monic(QPoly{}), QPoly{});
  EXPECT_EQ(qpoly_monic(q({"2", "4"})), q({"1/2", "1"}));
  // x² + 1 = (x − 1)(x + 1) + 2.
  auto [quo, rem] = qpoly_divrem(q({"1", "0", "1"}), q({"1", "1"}));
  EXPECT_EQ(quo, q({"-1", "1"}));
  EXPECT_EQ(rem, q({"2"}));
  // The dividend 1 + 2x is padded with a zero, yet counts as degree 1. It is below the divisor x²,
  // so the quotient is empty and the dividend returns trimmed as the remainder.
  auto [q0, r0] = qpoly_divrem(q({"1", "2", "0"}), q({"0", "0", "1"}));
  EXPECT_EQ(q0, QPoly{});
  EXPECT_EQ(r0, q({"1", "2"}));
}

// Two zeros have no leading coefficient to divide by, so their gcd stays empty. Nonzero constants
// are units and give 1. In the last case 1/2 + x/3 is (3 + 2x)/6, a multiple of 3 + 2x, so the gcd
// is that polynomial made monic: 3/2 + x.
TEST(QPoly, GcdIsMonic) {
  EXPECT_EQ(qpoly_gcd(QPoly{}, QPoly{}), QPoly{});
  EXPECT_EQ(qpoly_gcd(QPoly{}, q({"2", "4"})), q({"1/2", "1"}));
  EXPECT_EQ(qpoly_gcd(q({"-1", "0", "1"}), q({"-2", "2"})), q({"-1", "1"}));
  EXPECT_EQ(qpoly_gcd(q({"3"}), q({"-7/2"})), q({"1"}));
  EXPECT_EQ(qpoly_gcd(q({"1/2", "1/3"}), q({"3", "2"})), q({"3/2", "1"}));
}

// The shortcuts (a constant or monomial operand of the gcd, a factor 1 or 0
// of a product or sum, powers from the top bit) give what the general path
// gives: monic gcds, trimmed results, n-fold products.
TEST(QPoly, ShortcutsAgreeWithTheGeneralPath) {
  // With a monomial the gcd is x to the smaller of the two lowest exponents: 5x² starts at 2 and
  // 3x + x² at 1, which gives x.
  EXPECT_EQ(qpoly_gcd(q({"0", "0", "5"}), q({"0", "3", "1"})), q({"0", "1"}));
  EXPECT_EQ(qpoly_gcd(q({"0", "0", "0", "-2"}), q({"0", "0", "1", "1"})), q({"0", "0", "1"}));
  EXPECT_EQ(qpoly_gcd(q({"1", "1"}), q({"0", "0", "7/3"})), q({"1"}));
  EXPECT_EQ(qpoly_gcd(q({"0", "0", "1/2"}), q({"0", "0", "0", "0", "4"})), q({"0", "0", "1"}));
  EXPECT_EQ(qpoly_gcd(q({"2", "1", "0", "0"}), q({"6"})), q({"1"}));
  EXPECT_EQ(qpoly_mul(q({"1"}), q({"2", "0", "3", "0"})), q({"2", "0", "3"}));
  EXPECT_EQ(qpoly_mul(q({"0", "5", "0"}), q({"1"})), q({"0", "5"}));
  EXPECT_EQ(qpoly_mul(q({"1"}), q({"0"})), QPoly{});
  EXPECT_EQ(qpoly_add(QPoly{}, q({"1", "0"})), q({"1"}));
  EXPECT_EQ(qpoly_add(q({"0", "0"}), QPoly{}), QPoly{});
  // Sums into the longer operand: cancellation inside and at the top, zero
  // coefficients on either side, an accumulator shorter than the addend.
  EXPECT_EQ(qpoly_add(q({"1", "0", "2/3"}), q({"-1", "5", "-2/3"})), q({"0", "5"}));
  EXPECT_EQ(qpoly_add(q({"0", "1/2"}), q({"3", "0", "0", "-1"})), q({"3", "1/2", "0", "-1"}));
  QPoly acc = q({"1", "-3"});
  qpoly_add_into(acc, q({"0", "3", "0", "0", "7"}));
  EXPECT_EQ(acc, q({"1", "0", "0", "0", "7"}));
  // Every coefficient cancels here, so the accumulator must shrink to the empty vector and not
  // stay as five zeros.
  qpoly_add_into(acc, q({"-1", "0", "0", "0", "-7"}));
  EXPECT_EQ(acc, QPoly{});
  const QPoly base = q({"1/2", "-1", "3"});
  QPoly product = q({"1"});
  // The running product multiplies by the base once per round, so it does not depend on how the
  // power routine splits n. Exponents 1 to 9 cover mixed bit patterns such as 101 and 1001.
  for (std::uint32_t n = 1; n <= 9; ++n) {
    product = qpoly_mul(product, base);
    EXPECT_EQ(qpoly_pow(base, n), product) << n;
    EXPECT_EQ(qpoly_pow_checked(base, n), product) << n;
  }
  EXPECT_EQ(qpoly_pow(q({"2", "0"}), 1), q({"2"}));
  // Monomial factors and powers (untrimmed, negative and fractional
  // coefficients) against the schoolbook product.
  const QPoly mono = q({"0", "0", "-2/3", "0"});
  QPoly mono_power = q({"1"});
  for (std::uint32_t n = 1; n <= 7; ++n) {
    mono_power = qpoly_mul(mono_power, q({"0", "0", "-2/3"}));
    EXPECT_EQ(qpoly_pow(mono, n), mono_power) << n;
    EXPECT_EQ(qpoly_pow_checked(mono, n), mono_power) << n;
  }
  EXPECT_EQ(qpoly_pow(q({"-3/2"}), 3), q({"-27/8"}));
  // The monomial −2/3·x² scales 1/2, −1, 3 to −1/3, 2/3, −2 and shifts them up by two places.
  EXPECT_EQ(qpoly_mul(mono, base), q({"0", "0", "-1/3", "2/3", "-2"}));
  EXPECT_EQ(qpoly_mul(base, q({"0", "4"})), q({"0", "2", "-4", "12"}));
  EXPECT_EQ(qpoly_mul(q({"0", "0", "0"}), base), QPoly{});
}

// Random products with a planted common factor: the gcd divides both and the
// cofactors are coprime; division reproduces the dividend.
TEST(QPoly, RandomDivisionAndGcdIdentities) {
  // The fixed seed repeats the same inputs on each run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-9, 9), den(1, 5), deg(0, 5);
  auto rnd = [&] {
    QPoly p(static_cast<std::size_t>(deg(rng)) + 1);
    for (BigRat& c : p) c = BigRat(coef(rng), den(rng)), c.canonicalize();
    // A nonzero top coefficient makes the length equal degree + 1 and rules out the zero
    // polynomial, which would panic as a divisor below.
    if (p.back() == 0) p.back() = 1;
    return p;
  };
  for (int iter = 0; iter < 40; ++iter) {
    const QPoly g = rnd(), a = qpoly_mul(g, rnd()), b = qpoly_mul(g, rnd());
    const QPoly h = qpoly_gcd(a, b);
    EXPECT_TRUE(qpoly_divrem(a, h).second.empty());
    EXPECT_TRUE(qpoly_divrem(b, h).second.empty());
    // The planted factor must divide the gcd, though the gcd may be larger when the random
    // cofactors share a factor too. The next check proves it is the greatest: after dividing it
    // out, only a constant is common.
    EXPECT_TRUE(qpoly_divrem(h, qpoly_monic(g)).second.empty());
    EXPECT_EQ(qpoly_degree(qpoly_gcd(qpoly_quo(a, h), qpoly_quo(b, h))), 0);
    auto [quo, rem] = qpoly_divrem(a, rnd());
    const QPoly d = rnd();
    auto [q2, r2] = qpoly_divrem(a, d);
    EXPECT_EQ(qpoly_add(qpoly_mul(q2, d), r2), a);
    // An empty remainder has degree -1, so the strict comparison also holds for a constant divisor
    // of degree 0.
    EXPECT_LT(qpoly_degree(r2), qpoly_degree(d));
  }
}

// Long dividends and divisors (past the length where FLINT divides): the
// quotient and remainder still satisfy a = q·b + r with deg r < deg b, and an
// exact multiple divides with remainder zero.
TEST(QPoly, LongDivisionsReproduceTheDividend) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(-9, 9), den(1, 7);
  auto rnd = [&](std::size_t len) {
    QPoly p(len);
    for (BigRat& c : p) c = BigRat(coef(rng), den(rng)), c.canonicalize();
    if (p.back() == 0) p.back() = BigRat(2, 3);
    return p;
  };
  for (const auto& [la, lb] : {std::pair<std::size_t, std::size_t>{120, 40}, {60, 30}, {300, 25}}) {
    const QPoly a = rnd(la), b = rnd(lb);
    auto [quo, rem] = qpoly_divrem(a, b);
    EXPECT_EQ(qpoly_add(qpoly_mul(quo, b), rem), a);
    EXPECT_LT(qpoly_degree(rem), qpoly_degree(b));
    // Multiplying 120 by 40 coefficients gives 159, and dividing by b must return exactly a. This
    // relies on a having a nonzero top coefficient, since the quotient comes back trimmed.
    auto [q2, r2] = qpoly_divrem(qpoly_mul(a, b), b);
    EXPECT_EQ(q2, a);
    EXPECT_TRUE(r2.empty());
  }
}

TEST(QPoly, RefusalsThatProtectTheProcess) {
  EXPECT_THROW(qpoly_divrem(q({"1"}), QPoly{}), Panic);
  // A divisor padded with zeros is still zero, so testing for an empty vector alone would not be
  // enough.
  EXPECT_THROW(qpoly_divrem(q({"1"}), q({"0", "0"})), Panic);
  // A dense x^(2^25) would need 33554433 coefficients, so the power is refused.
  EXPECT_THROW(qpoly_pow(q({"0", "1"}), 1u << 25), Panic);
  EXPECT_THROW(RatFn::make(q({"1"}), QPoly{}), Panic);
}

// Even with a constant operand, where the gcd is trivially 1, the checked version must notice a
// stop. Both the cancel flag and the budget outlive a call, so each is undone before the next
// step; the last line confirms that normal results return.
TEST(QPoly, CheckedGcdStopsOnCancelAndBudget) {
  request_cancel();
  EXPECT_FALSE(qpoly_gcd_checked(q({"1", "1"}), q({"1"})).has_value());
  clear_cancel();
  BudgetLimits limits;
  limits.max_steps = 0;
  push_budget(limits);
  EXPECT_FALSE(qpoly_gcd_checked(q({"1", "1"}), q({"1"})).has_value());
  pop_budget();
  EXPECT_EQ(qpoly_gcd_checked(q({"1", "1"}), q({"2", "2"})), q({"1", "1"}));
}

TEST(QPoly, FlintBridge) {
  // The common denominator 4 turns 1/2, 0, −3/4 into 2, 0, −3. The scale is not kept in the
  // polynomial, so reading back gives the scaled integers.
  const FlintPoly p = qpoly_to_fmpz_poly(q({"1/2", "0", "-3/4"}));
  EXPECT_EQ(collect_rationals_from_fmpz(p, 0, 3), q({"2", "0", "-3"}));
  // The range is half open, and positions past the stored length read as zero: indices 2, 3, 4
  // give −3, 0, 0.
  EXPECT_EQ(collect_rationals_from_fmpz(p, 2, 5), q({"-3", "0", "0"}));
  EXPECT_TRUE(collect_rationals_from_fmpz(p, 3, 3).empty());
  EXPECT_EQ(collect_rationals_from_fmpz(qpoly_to_fmpz_poly(q({"-2/3"})), 0, 1), q({"-2"}));
  EXPECT_EQ(qpoly_to_fmpz_poly(q({"0", "0"})).length(), 0);
}

// The pool must be declared before x and y, because members are initialised in declaration order
// and both symbols are created in it. Tests compare ids directly, which relies on the pool giving
// equal expressions the same id.
class QPolyExpr : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId r(long n, long d) { return pool.rational_i64(n, d); }
  ExprId big(const char* s) { return pool.intern(node::Integer{BigInt(s, 10)}); }
};

TEST_F(QPolyExpr, ConstantValues) {
  struct Case {
    ExprId e;
    // Empty means the expression must be refused as a constant. This includes the sum 1 + 2,
    // although it has a rational value.
    std::optional<const char*> v;
  };
  const Case cases[] = {
      {i(3), "3"},
      {r(-7, 2), "-7/2"},
      {pool.mul({i(2), r(1, 3), i(5)}), "10/3"},
      {pool.pow(r(2, 3), i(-2)), "9/4"},
      {pool.pow(i(0), i(-1)), std::nullopt},
      {pool.pow(i(0), i(0)), "1"},
      {pool.pow(i(2), r(1, 2)), std::nullopt},
      {pool.pow(i(2), big("1180591620717411303424")), std::nullopt},
      {pool.pow(i(3), big("100000000000")), std::nullopt},  // 1.6·10^11 bits: refused, not computed
      {big("9223372036854775808"), "9223372036854775808"},
      {pool.mul({big("-10000000000000000000000000000000000000000"), r(1, 3)}),
       "-10000000000000000000000000000000000000000/3"},
      // Exponents past 64 bits have exact powers for 1, -1 and 0 only.
      {pool.pow(i(-1), big("100000000000000000000000000000000000000001")), "-1"},
      {pool.pow(i(1), big("-100000000000000000000000000000000000000000")), "1"},
      {pool.pow(i(0), big("100000000000000000000000000000000000000000")), "0"},
      {pool.pow(i(0), big("-100000000000000000000000000000000000000000")), std::nullopt},
      {pool.intern(node::Rational{BigRat(BigInt("18446744073709551616"), BigInt(3))}), "18446744073709551616/3"},
      {y, std::nullopt},
      {pool.add({i(1), i(2)}), std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<BigRat> v = expr_to_qpoly_term(c.e, pool);
    if (!c.v) {
      EXPECT_FALSE(v.has_value()) << display_plain(pool, c.e);
    } else {
      // ASSERT, since the next line dereferences the value. Expected strings are not canonicalized
      // there, so table entries must already be in lowest terms.
      ASSERT_TRUE(v.has_value()) << display_plain(pool, c.e);
      EXPECT_EQ(*v, BigRat(*c.v)) << display_plain(pool, c.e);
    }
  }
}

TEST_F(QPolyExpr, ExprToQpolyTable) {
  EXPECT_EQ(expr_to_qpoly(pool.add({pool.mul({i(3), pool.pow(x, i(2))}), r(1, 2)}), x, pool), q({"1/2", "0", "3"}));
  EXPECT_EQ(expr_to_qpoly(pool.mul({i(2), pool.add({x, i(1)})}), x, pool), q({"2", "2"}));
  EXPECT_EQ(expr_to_qpoly(pool.pow(x, i(0)), x, pool), q({"1"}));
  // These are polynomials in x, but a product of two non-constant factors or a power of a sum is
  // not expanded here. The product with y fails because y is no rational coefficient.
  EXPECT_FALSE(expr_to_qpoly(pool.mul({x, pool.add({x, i(1)})}), x, pool));
  EXPECT_FALSE(expr_to_qpoly(pool.pow(pool.add({x, i(1)}), i(2)), x, pool));
  EXPECT_FALSE(expr_to_qpoly(pool.mul({y, x}), x, pool));
  // Coefficients of any size are read exactly.
  EXPECT_EQ(expr_to_qpoly(pool.add({pool.mul({big("1267650600228229401496703205376"), x}),
                                    big("-10000000000000000000000000000000000000000")}),
                          x, pool),
            q({"-10000000000000000000000000000000000000000", "1267650600228229401496703205376"}));
  EXPECT_FALSE(expr_to_qpoly(pool.pow(x, i(1000000000)), x, pool));  // past the dense ceiling
}

TEST_F(QPolyExpr, QpolyToExprRoundTrips) {
  // Unit coefficients and the exponent 1 are dropped, so the result is the symbol itself and not a
  // product or power around it.
  EXPECT_EQ(qpoly_to_expr(q({"0", "1"}), x, pool), x);
  EXPECT_EQ(qpoly_to_expr(q({"-1", "0", "1"}), x, pool), pool.add({i(-1), pool.pow(x, i(2))}));
  EXPECT_EQ(qpoly_to_expr(QPoly{}, x, pool), i(0));
  EXPECT_EQ(qpoly_to_expr(q({"1/2"}), x, pool), r(1, 2));
  const QPoly p = q({"-3/7", "0", "5", "1", "2/9"});
  EXPECT_EQ(expr_to_qpoly(qpoly_to_expr(p, x, pool), x, pool), p);
}

TEST_F(QPolyExpr, RationalFunctions) {
  // make cancels the common factor and leaves a monic denominator: 1/(−2 + 2x) becomes (1/2)/(x −
  // 1), and zero always gets the denominator 1.
  EXPECT_EQ(RatFn::make(q({"2", "2"}), q({"1", "1"})), (RatFn{q({"2"}), q({"1"})}));
  EXPECT_EQ(RatFn::make(q({"1"}), q({"2"})), (RatFn{q({"1/2"}), q({"1"})}));
  EXPECT_EQ(RatFn::make(QPoly{}, q({"5"})), (RatFn{QPoly{}, q({"1"})}));
  EXPECT_EQ(RatFn::make(q({"1"}), q({"-2", "2"})), (RatFn{q({"1/2"}), q({"-1", "1"})}));
  EXPECT_EQ((RatFn{q({"1"}), q({"0", "1"})}).derivative(), (RatFn{q({"-1"}), q({"0", "0", "1"})}));
  EXPECT_EQ(RatFn::from_rational(BigRat(3)).derivative(), (RatFn{QPoly{}, q({"1"})}));

  const auto sum = expr_to_ratfn(pool.add({pool.pow(x, i(-1)), i(1)}), x, pool);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->first, q({"1", "1"}));
  EXPECT_EQ(sum->second, q({"0", "1"}));
  const auto zero = expr_to_ratfn(i(0), x, pool);
  ASSERT_TRUE(zero);
  // The zero numerator here is a single zero coefficient, not the empty vector, so an emptiness
  // test on it would miss zero.
  EXPECT_EQ(zero->first, q({"0"}));
  // x − x is zero only after its terms are combined, and its reciprocal must still be refused.
  EXPECT_FALSE(expr_to_ratfn(pool.pow(pool.add({x, pool.mul({i(-1), x})}), i(-1)), x, pool));
  // 1/(x - 10^40): an integer past 64 bits is read exactly.
  const auto far_pole =
      expr_to_ratfn(pool.pow(pool.add({x, big("-10000000000000000000000000000000000000000")}), i(-1)), x, pool);
  ASSERT_TRUE(far_pole);
  EXPECT_EQ(far_pole->first, q({"1"}));
  EXPECT_EQ(far_pole->second, q({"-10000000000000000000000000000000000000000", "1"}));
  // 4294967296 is 2^32, one more than an unsigned 32-bit exponent can hold.
  EXPECT_FALSE(expr_to_ratfn(pool.pow(x, big("4294967296")), x, pool));
  EXPECT_FALSE(expr_to_ratfn(pool.pow(pool.add({x, i(1)}), i(100000000)), x, pool));
  EXPECT_FALSE(expr_to_ratfn(pool.func("sin", {x}), x, pool));
}

// Long products go through FLINT over a common denominator: (1 + x/2)^30 has
// the coefficients C(30, k)/2^k, and a product of two long factors with
// different denominators is the schoolbook one.
TEST(QPoly, LongProductsAreExact) {
  const QPoly p = qpoly_pow(QPoly{BigRat(1), BigRat(1, 2)}, 30);
  ASSERT_EQ(p.size(), 31u);
  BigInt binom = 1;
  for (unsigned long k = 0; k <= 30; ++k) {
    BigRat expect(binom, BigInt(1) << k);
    expect.canonicalize();
    EXPECT_EQ(p[k], expect) << k;
    // Steps from C(30, k) to C(30, k + 1). Multiplying before dividing keeps each division exact:
    // 30·29/2 = 435.
    binom = binom * (30 - k) / (k + 1);
  }
  QPoly a, b;
  for (long k = 0; k < 30; ++k) {
    a.emplace_back(k + 1, 3 * k + 2);
    b.emplace_back(k % 2 == 0 ? -k : k, 7);
  }
  for (BigRat& c : a) c.canonicalize();
  for (BigRat& c : b) c.canonicalize();
  qpoly_trim(b);
  QPoly schoolbook(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) schoolbook[i + j] += a[i] * b[j];
  }
  // The reference has to be trimmed like the result, or equal polynomials could differ in length.
  qpoly_trim(schoolbook);
  EXPECT_EQ(qpoly_mul(a, b), schoolbook);
}

// The input is treated as a plain list, so unlike a polynomial operation it drops nothing: the
// middle zero stays at its index.
TEST(QPoly, ScaleRationalsFoldKeepsZerosAndOrder) {
  const std::vector<BigRat> v = {BigRat(1, 2), BigRat(0), BigRat(-3)};
  EXPECT_EQ(scale_rationals_fold(v, BigRat(-1)), (std::vector<BigRat>{BigRat(-1, 2), BigRat(0), BigRat(3)}));
  EXPECT_TRUE(scale_rationals_fold({}, BigRat(5)).empty());
}

}  // namespace
}  // namespace veltrane
