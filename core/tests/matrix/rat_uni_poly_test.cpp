// RatUniPoly: trimmed arithmetic, division, gcd, extended gcd and fractions.
#include "matrix/rat_uni_poly.hpp"

#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"

namespace veltrane {
namespace {

// Coefficients run from the constant term upwards, so P({−1, 0, 1}) is x² − 1. Trimming drops zero
// leading coefficients, which the comparisons need because equal polynomials must have equal
// coefficient lists.
RatUniPoly P(std::vector<BigRat> c) { return ratunipoly_trim(RatUniPoly{std::move(c)}); }
// Reduces the fraction, so that Q(2, 4) and Q(1, 2) compare equal. The denominator b must not be
// zero.
BigRat Q(long a, long b = 1) {
  BigRat q(a, b);
  q.canonicalize();
  return q;
}

TEST(RatUniPoly, ConstructorsAndTrimming) {
  EXPECT_TRUE(ratunipoly_constant(Q(0)).is_zero());
  EXPECT_EQ(ratunipoly_x(), P({Q(0), Q(1)}));
  EXPECT_EQ(ratunipoly_one(), P({Q(1)}));
  // The zero polynomial is the empty coefficient list, so x + (−x) must lose both of its
  // coefficients.
  EXPECT_TRUE(ratunipoly_add(ratunipoly_x(), P({Q(0), Q(-1)})).coeffs.empty());
  EXPECT_EQ(ratunipoly_trim(RatUniPoly{{Q(1), Q(0), Q(0)}}), ratunipoly_one());
  EXPECT_TRUE(ratunipoly_mul(ratunipoly_x(), RatUniPoly{}).is_zero());
  EXPECT_EQ(ratunipoly_mul(P({Q(1), Q(1)}), P({Q(-1), Q(1)})), P({Q(-1), Q(0), Q(1)}));
  const RatUniPoly p = P({Q(1, 2), Q(3)});
  EXPECT_EQ(ratunipoly_scale(p, Q(1)), p);
  EXPECT_TRUE(ratunipoly_scale(p, Q(0)).is_zero());
}

TEST(RatUniPoly, Division) {
  const RatUniPoly x2m1 = P({Q(-1), Q(0), Q(1)});
  EXPECT_EQ(ratunipoly_divrem(x2m1, P({Q(-1), Q(1)})), std::pair(P({Q(1), Q(1)}), RatUniPoly{}));
  // A dividend of lower degree than the divisor comes back whole as the remainder, with quotient
  // zero.
  EXPECT_EQ(ratunipoly_divrem(ratunipoly_one(), ratunipoly_x()), std::pair(RatUniPoly{}, ratunipoly_one()));
  EXPECT_EQ(ratunipoly_quo(x2m1, P({Q(1), Q(1)})), P({Q(-1), Q(1)}));
  // x² = (x + 1)(x − 1) + 1 leaves remainder 1, and ratunipoly_quo gives a value only for an exact
  // division.
  EXPECT_FALSE(ratunipoly_quo(P({Q(0), Q(0), Q(1)}), P({Q(1), Q(1)})).has_value());
  // A zero divisor gives an empty optional here, while ratunipoly_divrem panics on it below.
  EXPECT_FALSE(ratunipoly_quo(x2m1, RatUniPoly{}).has_value());
  try {
    (void)ratunipoly_divrem(x2m1, RatUniPoly{});
    // Reached only if the call returns normally, so a missing panic fails the test instead of
    // passing silently.
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "assertion failed: !b.is_zero()");
  }
  try {
    (void)RatUniPoly::exquo(P({Q(0), Q(0), Q(1)}), P({Q(1), Q(1)}));
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "RatUniPoly::exquo: not divisible");
  }
}

// a = q·b + r with deg r < deg b on random operands, and the Bézout
// identity of the extended gcd.
TEST(RatUniPoly, DivisionAndBezoutOnRandomOperands) {
  // The fixed seed repeats the same operands on each run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(3);
  std::uniform_int_distribution<long> c(-6, 6), len(1, 6);
  auto random_poly = [&] {
    std::vector<BigRat> v;
    for (long i = len(rng); i > 0; --i) v.push_back(Q(c(rng), 1 + std::abs(c(rng))));
    return P(std::move(v));
  };
  for (int t = 0; t < 40; ++t) {
    // Multiplying both operands by the same polynomial gives them a shared factor, so the gcd is
    // often more than 1.
    const RatUniPoly common = random_poly();
    const RatUniPoly a = ratunipoly_mul(random_poly(), common);
    const RatUniPoly b = ratunipoly_mul(random_poly(), common);
    // A random factor can be zero, and dividing by a zero b would panic. A zero a is let through.
    if (b.is_zero()) continue;
    auto [q, r] = ratunipoly_divrem(a, b);
    EXPECT_EQ(ratunipoly_add(ratunipoly_mul(q, b), r), a);
    // When b is a non-zero constant the remainder is zero, so this relies on the zero polynomial
    // having a degree below 0.
    EXPECT_LT(r.degree(), b.degree());
    auto [g, s, u] = ratunipoly_xgcd(a, b);
    EXPECT_EQ(ratunipoly_add(ratunipoly_mul(s, a), ratunipoly_mul(u, b)), g);
    EXPECT_EQ(g, ratunipoly_gcd(a, b));
    if (!g.is_zero()) {
      // A gcd is unique only up to a constant factor; making it monic allows the direct comparison
      // of the two routines above.
      EXPECT_EQ(g.lc(), Q(1));
      EXPECT_TRUE(ratunipoly_quo(a, g).has_value());
      EXPECT_TRUE(ratunipoly_quo(b, g).has_value());
    }
  }
}

TEST(RatUniPoly, GcdAndFractions) {
  EXPECT_EQ(ratunipoly_gcd(P({Q(-2), Q(0), Q(2)}), P({Q(-4), Q(4)})), P({Q(-1), Q(1)}));
  EXPECT_EQ(ratunipoly_gcd(RatUniPoly{}, P({Q(0), Q(3)})), ratunipoly_x());
  EXPECT_TRUE(ratunipoly_gcd(RatUniPoly{}, RatUniPoly{}).is_zero());
  // The cofactors are −1 and 1, since −x + (x + 1) = 1.
  EXPECT_EQ(ratunipoly_xgcd(ratunipoly_x(), P({Q(1), Q(1)})),
            std::tuple(ratunipoly_one(), P({Q(-1)}), ratunipoly_one()));
  EXPECT_EQ(ratunipoly_xgcd(RatUniPoly{}, RatUniPoly{}), std::tuple(RatUniPoly{}, RatUniPoly{}, ratunipoly_one()));
  // Making 2x monic scales its cofactor too: ½·2x = x.
  EXPECT_EQ(ratunipoly_xgcd(P({Q(0), Q(2)}), RatUniPoly{}), std::tuple(ratunipoly_x(), P({Q(1, 2)}), RatUniPoly{}));
  // (2x² − 2)/(4x + 4) reduces to (x − 1)/2. The denominator is made monic, so the factor ½ moves
  // into the numerator.
  EXPECT_EQ(ratunipoly_fraction_normalize({P({Q(-2), Q(0), Q(2)}), P({Q(4), Q(4)})}),
            std::pair(P({Q(-1, 2), Q(1, 2)}), ratunipoly_one()));
  EXPECT_EQ(ratunipoly_fraction_normalize({RatUniPoly{}, ratunipoly_x()}), std::pair(RatUniPoly{}, ratunipoly_one()));
  // A zero denominator is not refused: 3x over 0 loses the common factor x and comes back as 3
  // over 0.
  EXPECT_EQ(ratunipoly_fraction_normalize({P({Q(0), Q(3)}), RatUniPoly{}}), std::pair(P({Q(3)}), RatUniPoly{}));
}

}  // namespace
}  // namespace veltrane
