/*
 * Tests rule::const_fold, which replaces exact constants by their value: sums and products of
 * numbers, powers of the imaginary unit, integer powers, and functions at points with a known
 * exact value. Most tests list rows of label, input and expected result for check_rows, where
 * std::nullopt means that the rule has to decline. Results are compared as interned ids, so the
 * form of a value matters as well as its size. Two tests also compare folded values with the
 * numeric f64 functions, and others check that powers and products too large to hold are left as
 * they are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "eval/eval_f64.hpp"
#include "kernel/walk.hpp"
#include "primitive/registry.hpp"
#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class ConstFold : public RuleTest {
 protected:
  rule::const_fold fold;
  ExprId minus_i() { return pool.mul({n(-1), I}); }
  ExprId big(const char* decimal) { return pool.intern(node::Integer{BigInt(decimal)}); }
  // Computed by GMP directly rather than through a Pow node, so an expected value does not depend
  // on the rule under test.
  ExprId pow2(unsigned long e) {
    BigInt v;
    mpz_ui_pow_ui(v.get_mpz_t(), 2, e);
    return pool.intern(node::Integer{v});
  }
  ExprId neg_pow2(unsigned long e) {
    BigInt v;
    mpz_ui_pow_ui(v.get_mpz_t(), 2, e);
    // Negating a GMP integer yields an expression object, so it is turned into a BigInt before it
    // is stored in the node.
    return pool.intern(node::Integer{BigInt(-v)});
  }
};

// A fold needs at least two numeric terms, so 2 + x is left alone. A total of zero is dropped, and
// a sum left with one term becomes that term: 1 + (−1) + x gives x. Floats do not take part: 1.5 +
// 1 + 2 becomes 3 + 1.5.
TEST_F(ConstFold, RationalsAndSums) {
  check_rows(fold, {
                       {"Rational with denominator 1", q(4, 1), n(4)},
                       {"canonical Rational", q(3, 4), std::nullopt},
                       {"1 + x + 1/2", pool.add({n(1), x, q(1, 2)}), pool.add({q(3, 2), x})},
                       {"1 + (-1) + x", pool.add({n(1), n(-1), x}), x},
                       {"1 + (-1) + x + y", pool.add({n(1), n(-1), x, y}), pool.add({x, y})},
                       {"2 + x: one numeric term", pool.add({n(2), x}), std::nullopt},
                       {"2 + 3", pool.add({n(2), n(3)}), n(5)},
                       {"1/2 + 1/2", raw_add({q(1, 2), q(1, 2)}), n(1)},
                       {"Floats are ordinary terms", pool.add({pool.float_(53, 1.5), n(1), n(2)}),
                        pool.add({n(3), pool.float_(53, 1.5)})},
                   });
}

TEST_F(ConstFold, Products) {
  check_rows(fold, {
                       {"2·3·x", pool.mul({n(2), n(3), x}), pool.mul({n(6), x})},
                       {"2·(1/2)·x", pool.mul({n(2), q(1, 2), x}), x},
                       {"2·(1/2)·x·y", pool.mul({n(2), q(1, 2), x, y}), pool.mul({x, y})},
                       {"I·I", pool.mul({I, I}), n(-1)},
                       {"I·I·I·x", pool.mul({I, I, I, x}), pool.mul({n(-1), x, I})},
                       {"I·I^3", pool.mul({I, pool.pow(I, n(3))}), n(1)},
                       {"I^(-1)·I^2·x", pool.mul({pool.pow(I, n(-1)), pool.pow(I, n(2)), x}), pool.mul({x, I})},
                       {"2·I: one number, one power of I", pool.mul({n(2), I}), std::nullopt},
                       {"0·5·x", pool.mul({n(0), n(5), x}), n(0)},
                       {"0·5·0^(-1) left alone", pool.mul({n(0), n(5), pool.pow(n(0), n(-1))}), std::nullopt},
                       {"2·3·A·B keeps the order of A, B", pool.mul({n(2), n(3), B, A}), pool.mul({n(6), B, A})},
                   });
}

// Only the exponent modulo 4 matters, with negative exponents reduced to 0..3: 7 and −1 both leave
// 3, so both give −I. 10^30 is divisible by 4, so 10^30 + 2 leaves 2 and gives −1; that exponent
// does not fit a machine integer, so the reduction has to work on the big one.
TEST_F(ConstFold, PowersOfTheImaginaryUnit) {
  check_rows(fold, {
                       {"I^7", pool.pow(I, n(7)), minus_i()},
                       {"I^-1", pool.pow(I, n(-1)), minus_i()},
                       {"I^4", pool.pow(I, n(4)), n(1)},
                       {"I^2", pool.pow(I, n(2)), n(-1)},
                       {"I^5", pool.pow(I, n(5)), I},
                       {"I^(10^30 + 2)", pool.pow(I, big("1000000000000000000000000000002")), n(-1)},
                       {"I^(1/2)", pool.pow(I, q(1, 2)), std::nullopt},
                   });
}

// A negative exponent gives a Rational, as 2^(−2) = 1/4, except for base 0, which is left alone.
// For the bases 1 and −1 the parity of the exponent settles the value, so even an exponent of
// thirty digits folds. Other bases need the power written out, so 3^(2^32) is refused. 0^0 is 1 by
// the rule's convention.
TEST_F(ConstFold, IntegerPowers) {
  ExprId huge_even = big("123456789012345678901234567890");
  ExprId huge_odd = big("123456789012345678901234567891");
  check_rows(fold, {
                       {"2^10", pool.pow(n(2), n(10)), n(1024)},
                       {"2^100", pool.pow(n(2), n(100)), pow2(100)},
                       {"2^-2", pool.pow(n(2), n(-2)), q(1, 4)},
                       {"(-2)^-1", pool.pow(n(-2), n(-1)), q(-1, 2)},
                       {"(-3)^3", pool.pow(n(-3), n(3)), n(-27)},
                       {"0^-1 left alone", pool.pow(n(0), n(-1)), std::nullopt},
                       {"0^0", pool.pow(n(0), n(0)), n(1)},
                       {"0^5", pool.pow(n(0), n(5)), n(0)},
                       {"(-1)^huge even", pool.pow(n(-1), huge_even), n(1)},
                       {"(-1)^huge odd", pool.pow(n(-1), huge_odd), n(-1)},
                       {"1^huge", pool.pow(n(1), huge_odd), n(1)},
                       {"3^(2^32) left alone", pool.pow(n(3), pow2(32)), std::nullopt},
                       {"3^(-2^32) left alone", pool.pow(n(3), neg_pow2(32)), std::nullopt},
                       {"(-1)^(2^32): no exponent bound for ±1", pool.pow(n(-1), pow2(32)), n(1)},
                       {"4^(1/2): no rational exponents", pool.pow(n(4), q(1, 2)), std::nullopt},
                       {"(1/2)^2: no Rational base", pool.pow(q(1, 2), n(2)), std::nullopt},
                   });
}

TEST_F(ConstFold, HugePowersAreLeftAloneInsteadOfAbortingGmp) {
  // (2^1000)^(2^31) would have 2^41 bits, beyond what GMP can hold: folding it
  // must decline rather than abort the process.
  ExprId e = pool.pow(pow2(1000), pow2(31));
  EXPECT_FALSE(fold.apply(e, pool).has_value());
  // A negative exponent needs the same power in the denominator, so the size check has to look at
  // its magnitude.
  EXPECT_FALSE(fold.apply(pool.pow(pow2(1000), neg_pow2(31)), pool).has_value());
}

TEST_F(ConstFold, NumbersPastTwentyMillionDigitsStayUnfolded) {
  // 2^(2^25) has 2^25 + 1 bits and folds; 2^(2^26) would pass the bound.
  EXPECT_TRUE(fold.apply(pool.pow(n(2), pow2(24)), pool).has_value());
  // Each factor of 3 adds about 1.58 bits, so 3^(2^26) would have roughly 106 million bits.
  EXPECT_FALSE(fold.apply(pool.pow(n(3), pow2(26)), pool).has_value());
  ExprId big_a = pow2(1u << 25), big_b = pow2((1u << 25) + 1);
  // The factors have 2^25 + 1 and 2^25 + 2 bits. Each is acceptable alone, but the product would
  // have about 2^26, so products need a size check of their own and not just powers.
  EXPECT_FALSE(fold.apply(raw_mul({big_a, big_b}), pool).has_value());
  // A small factor adds only two bits, so the refusal above comes from the size of the result and
  // not from one large operand.
  EXPECT_TRUE(fold.apply(raw_mul({big_a, n(3)}), pool).has_value());
}

TEST_F(ConstFold, SharedProductsOfCoefficientsStayCheap) {
  // e(k+1) = (3 e(k)) (3 e(k)): folding every level would build 3^(2^30).
  ExprId e = x;
  for (int k = 0; k < 30; ++k) {
    ExprId t = pool.mul({n(3), e});
    // Both factors are the same node, so 30 levels remain a small graph although the written-out
    // product doubles at each level.
    e = pool.intern(node::Mul{{t, t}});
  }
  DerivationLog r = simplify(e, pool);
  // The limit leaves fewer than seven levels of nesting for each of the 30 rounds, so the result
  // may grow only in step with k.
  EXPECT_LT(pool.depth(r.value), 200u);
}

// One application makes one step: (3x)^2 becomes 3^2·x^2 with 3^2 still a power, and in (6xy)^(−1)
// the numbers 2 and 3 are first joined to 6. An even exponent drops a leading −1, an odd one does
// not. Nested exponents are multiplied only when both are integers, so (x^(1/2))^2 stays, though
// (x^2)^3 becomes x^6.
TEST_F(ConstFold, PowerCases) {
  ExprId neg_x = pool.mul({n(-1), x});
  check_rows(fold,
             {
                 {"base 1, symbolic exponent", pool.pow(n(1), x), std::nullopt},
                 {"base 1, rational exponent", pool.pow(n(1), q(5, 3)), n(1)},
                 {"(-x)^2", pool.pow(neg_x, n(2)), pool.pow(x, n(2))},
                 {"(-x)^-4", pool.pow(neg_x, n(-4)), pool.pow(x, n(-4))},
                 {"(-x·y)^2", pool.pow(pool.mul({n(-1), x, y}), n(2)), pool.pow(pool.mul({x, y}), n(2))},
                 {"(-x)^3: odd", pool.pow(neg_x, n(3)), std::nullopt},
                 {"(x^2)^3", pool.pow(pool.pow(x, n(2)), n(3)), pool.pow(x, n(6))},
                 {"(x^-1)^-1", pool.pow(pool.pow(x, n(-1)), n(-1)), pool.pow(x, n(1))},
                 {"(x^(1/2))^2", pool.pow(pool.pow(x, q(1, 2)), n(2)), std::nullopt},
                 {"(3x)^2", pool.pow(pool.mul({n(3), x}), n(2)), pool.mul({pool.pow(n(3), n(2)), pool.pow(x, n(2))})},
                 {"(6xy)^-1", pool.pow(pool.mul({n(2), n(3), x, y}), n(-1)),
                  pool.mul({pool.pow(n(6), n(-1)), pool.pow(pool.mul({x, y}), n(-1))})},
                 {"((1/2)x)^2: rationals are not split off", pool.pow(pool.mul({q(1, 2), x}), n(2)), std::nullopt},
                 {"x^2", pool.pow(x, n(2)), std::nullopt},
             });
}

TEST_F(ConstFold, Functions) {
  // The expected value of arg(I) is compared by id, so name and domain have to match those of the
  // symbol the rule builds with.
  ExprId pi = pool.symbol("pi", Domain::Positive);
  ExprId half_pi = pool.mul({q(1, 2), pi});
  ExprId zero = n(0);
  ExprId p = pool.symbol("p", Domain::Positive);
  std::vector<Row> rows;
  // These three are 1 at zero; the functions in the next loop are 0 there, and the logarithms
  // after them are 0 at one.
  for (const char* f : {"exp", "cos", "cosh"}) rows.push_back({f, pool.func(f, {zero}), n(1)});
  for (const char* f : {"sin", "tan", "sinh", "asin", "atan"}) rows.push_back({f, pool.func(f, {zero}), n(0)});
  for (const char* f : {"log", "ln"}) rows.push_back({f, pool.func(f, {n(1)}), n(0)});
  // Mostly refusals. arg folds to 0 for positive numbers and for a symbol declared Positive, but a
  // merely Real x has no known sign and stays. re, im and conjugate fold on exact numbers, not on
  // symbols, while a double conjugate cancels whatever its argument.
  std::vector<Row> more{
      {"sin(0.0): Floats are not folded", pool.func("sin", {pool.float_(53, 0.0)}), std::nullopt},
      {"sin(1)", pool.func("sin", {n(1)}), std::nullopt},
      {"log(0)", pool.func("log", {zero}), std::nullopt},
      {"two arguments", pool.func("sin", {zero, zero}), std::nullopt},
      {"unknown function", pool.func("f", {zero}), std::nullopt},
      {"names compare exactly", pool.func("Sin", {zero}), std::nullopt},
      {"re(3/4)", pool.func("re", {q(3, 4)}), q(3, 4)},
      {"re(x)", pool.func("re", {x}), std::nullopt},
      {"im(5)", pool.func("im", {n(5)}), n(0)},
      {"arg(I)", pool.func("arg", {I}), half_pi},
      {"arg(-I)", pool.func("arg", {minus_i()}), pool.mul({n(-1), half_pi})},
      {"arg(5)", pool.func("arg", {n(5)}), n(0)},
      {"arg(1/3)", pool.func("arg", {q(1, 3)}), n(0)},
      {"arg(p), p Positive", pool.func("arg", {p}), n(0)},
      {"arg(-5)", pool.func("arg", {n(-5)}), std::nullopt},
      {"arg(x), x Real", pool.func("arg", {x}), std::nullopt},
      {"conjugate(I)", pool.func("conjugate", {I}), minus_i()},
      {"conjugate(2)", pool.func("conjugate", {n(2)}), n(2)},
      {"conjugate(conjugate(z))", pool.func("conjugate", {pool.func("conjugate", {z})}), z},
      {"conjugate(z)", pool.func("conjugate", {z}), std::nullopt},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  check_rows(fold, rows);
}

TEST_F(ConstFold, OnlyItsOwnKindsAndNoSideConditions) {
  // Pins the mask exactly, so any change to the set of kinds the rule is offered shows up here.
  EXPECT_EQ(fold.kind_mask(), 47);
  // 0^0 is a delicate case to pick: it folds to 1, and the step still must not carry a side
  // condition.
  auto rw = fold.apply(pool.pow(n(0), n(0)), pool);
  ASSERT_TRUE(rw.has_value());
  EXPECT_TRUE(rw->steps[0].side_conditions.empty());
}

// sin, cos and tan at k·π/d over several periods, negative k included: the
// denominators 1, 2, 3, 4 and 6 fold to a value free of π and of the
// function whose f64 value is the function's own (a second check of every
// row), tan declines at its poles, and the denominators 5 and 12 (whose
// values are not square roots of rationals) are left alone.
TEST_F(ConstFold, TrigAtRationalMultiplesOfPi) {
  const ExprId pi = pool.pi_symbol();
  int folded = 0;
  for (const char* f : {"sin", "cos", "tan"}) {
    for (long d : {1, 2, 3, 4, 5, 6, 12}) {
      // Runs from just below −2π to just above 4π; for d = 4 that is k = −9 to 17. Most fractions
      // are therefore not reduced, and the rule has to handle periods and signs itself.
      for (long k = -2 * d - 1; k <= 4 * d + 1; ++k) {
        // At k = d the argument is the bare symbol, so the form without a coefficient is tested
        // too.
        const ExprId arg = k == d ? pi : pool.mul({q(k, d), pi});
        const ExprId e = pool.func(f, {arg});
        SCOPED_TRACE(show(e));
        const double t = std::numbers::pi * static_cast<double>(k) / static_cast<double>(d);
        // In f64 the cosine at a pole is a tiny number and not zero, hence the threshold. The
        // smallest cosine away from a pole on this grid is about 0.26, so nothing else is caught.
        const bool pole = std::string_view(f) == "tan" && std::abs(std::cos(t)) < 1e-9;
        std::optional<ExprId> got = apply(fold, e);
        // What counts is the reduced denominator. 2/12 is 1/6 and 3/12 is 1/4, which fold, while
        // 1/12 and 5/12 stay; with d = 5 only whole multiples of π fold.
        if ((d == 5 && k % 5 != 0) || (d == 12 && k % 2 != 0 && k % 3 != 0) || pole) {
          EXPECT_FALSE(got.has_value()) << "rewrote to " << show(*got);
          continue;
        }
        ASSERT_TRUE(got.has_value());
        // A numeric comparison alone would also pass for an answer that still contains π, so its
        // absence is checked separately.
        EXPECT_TRUE(is_free_of(pool, *got, pi)) << show(*got);
        const double want = *global_registry().call_numeric_f64(f, std::vector<double>{t});
        const std::optional<double> v = eval_f64(*got, F64Bindings{}, pool);
        ASSERT_TRUE(v.has_value()) << show(*got);
        EXPECT_NEAR(*v, want, 1e-12) << show(*got);
        ++folded;
      }
    }
  }
  // Keeps the loop from passing with hardly any folded case to compare.
  EXPECT_GT(folded, 100);
  // The values are exact: sin(π/4) is sqrt(2)/2, tan(-π/3) is -sqrt(3).
  const ExprId sqrt2 = pool.func("sqrt", {n(2)}), sqrt3 = pool.func("sqrt", {n(3)});
  // Exact forms are compared here, which the numeric check above cannot tell apart. The last two
  // rows show the limits: the multiple of π has to be a rational number, and a period inside a sum
  // is not removed.
  check_rows(fold, {
                       {"sin(π)", pool.func("sin", {pi}), n(0)},
                       {"cos(π/2)", pool.func("cos", {pool.mul({q(1, 2), pi})}), n(0)},
                       {"sin(π/4)", pool.func("sin", {pool.mul({q(1, 4), pi})}), pool.mul({q(1, 2), sqrt2})},
                       {"tan(-π/3)", pool.func("tan", {pool.mul({q(-1, 3), pi})}), pool.mul({n(-1), sqrt3})},
                       {"tan(π/2): a pole", pool.func("tan", {pool.mul({q(1, 2), pi})}), std::nullopt},
                       {"sin(π·x)", pool.func("sin", {pool.mul({pi, x})}), std::nullopt},
                       {"sin(2π + x)", pool.func("sin", {pool.add({pool.mul({n(2), pi}), x})}), std::nullopt},
                   });
}

// The other functions at the points where their value is 0 or 1; each
// folded value is also the function's f64 value there.
TEST_F(ConstFold, SpecialFunctionsAtExactPoints) {
  struct Case {
    const char* f;
    long point;
  };
  const Case cases[] = {
      {"exp", 0},       {"log", 1},   {"sqrt", 0}, {"sqrt", 1},     {"sinh", 0},     {"cosh", 0},      {"tanh", 0},
      {"asin", 0},      {"acos", 1},  {"atan", 0}, {"asinh", 0},    {"acosh", 1},    {"atanh", 0},     {"erf", 0},
      {"erfc", 0},      {"Si", 0},    {"Shi", 0},  {"fresnels", 0}, {"fresnelc", 0}, {"lambert_w", 0}, {"bessel_j0", 0},
      {"bessel_j1", 0}, {"dilog", 0}, {"li", 0},   {"gamma", 1},    {"gamma", 2}};
  for (const Case& c : cases) {
    // The point is an exact Integer; a Float such as 0.0 is not folded, as the sin(0.0) row of the
    // Functions test shows.
    const ExprId e = pool.func(c.f, {n(c.point)});
    SCOPED_TRACE(show(e));
    std::optional<ExprId> got = apply(fold, e);
    ASSERT_TRUE(got.has_value());
    const double want = *global_registry().call_numeric_f64(c.f, std::vector<double>{static_cast<double>(c.point)});
    const std::optional<double> value = eval_f64(*got, F64Bindings{}, pool);
    ASSERT_TRUE(value.has_value());
    // The folded values are 0 or 1, both exact in f64, so the tolerance only has to absorb the
    // rounding of the numeric function.
    EXPECT_NEAR(*value, want, 1e-15);
  }
  // Only log(exp(1)) folds among the nested logarithms; log(exp(2)) is left alone. acos(0) is
  // declined because its value is not 0 or 1, and a known name with the wrong number of arguments
  // is declined as well.
  check_rows(fold, {
                       {"log(exp(1))", pool.func("log", {pool.func("exp", {n(1)})}), n(1)},
                       {"log(exp(2))", pool.func("log", {pool.func("exp", {n(2)})}), std::nullopt},
                       {"acos(0) is π/2, not folded here", pool.func("acos", {n(0)}), std::nullopt},
                       {"erf(1)", pool.func("erf", {n(1)}), std::nullopt},
                       {"Si(0, 0): two arguments", pool.func("Si", {n(0), n(0)}), std::nullopt},
                   });
  // Through the simplifier: π/2 − Si(0) is π/2.
  const ExprId half_pi = pool.mul({q(1, 2), pool.pi_symbol()});
  // Si(0) folds to 0, which turns the product with −1 into 0, and the zero term then has to vanish
  // from the sum so that exactly the node for π/2 is left.
  EXPECT_EQ(simplify(pool.add({half_pi, pool.mul({n(-1), pool.func("Si", {n(0)})})}), pool).value, half_pi);
}

}  // namespace
}  // namespace veltrane
