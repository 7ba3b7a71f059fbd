/*
 * Checks the modular toolkit from the bottom up: word-sized arithmetic and primality, reduction of
 * integer polynomials modulo a prime, the coefficient bound, the choice of primes, rational
 * reconstruction and lifting by the Chinese remainder theorem. The last test joins reduction and
 * lifting, and recovers a polynomial from its images modulo several primes. Residues lie in 0 to p
 * - 1, while lifted coefficients are symmetric about zero, which is how negative ones come back.
 */
#include <gtest/gtest.h>

#include <random>

#include "multipoly_fixture.hpp"
#include "poly/modular.hpp"

namespace veltrane {
namespace {

using test::MultiPolyFixture;

std::string fp_text(const MultiPolyFp& p) {
  std::string s;
  p.fmt(s);
  return s;
}

TEST(WordArith, PrimalityAtTheKnownBoundaries) {
  struct Case {
    std::uint64_t n;
    bool prime;
  };
  // 25, 49 and 121 are squares of small primes, and 121 is the smallest composite without a factor
  // 2, 3, 5 or 7. The last product has two prime factors just below 2^32, so it fits in 64 bits
  // without wrapping and has no small divisor.
  const Case cases[] = {
      {0, false},
      {1, false},
      {2, true},
      {3, true},
      {4, false},
      {5, true},
      {7, true},
      {9, false},
      {11, true},
      {25, false},
      {49, false},
      {121, false},
      {1009, true},
      {3215031751ULL, false},           // strong pseudoprime to 2, 3, 5, 7
      {18446744073709551557ULL, true},  // 2^64 - 59
      {18446744073709551615ULL, false},
      {4294967291ULL, true},
      {4294967291ULL * 4294967279ULL, false},
  };
  for (const Case& c : cases) EXPECT_EQ(word_is_prime(c.n), c.prime) << c.n;
  // The four small bases alone are fooled by that pseudoprime.
  EXPECT_TRUE(word_is_prime_small_bases(3215031751ULL));
}

TEST(WordArith, AgreesWithTrialDivisionBelowTenThousand) {
  for (std::uint64_t n = 0; n < 10000; ++n) {
    bool prime = n >= 2;
    // Stops at the first divisor found or once d exceeds the square root. For 2 and 3 the body
    // does not run and they stay prime.
    for (std::uint64_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
    ASSERT_EQ(word_is_prime(n), prime) << n;
  }
}

TEST(WordArith, ResiduesOfBigAndNegativeIntegers) {
  const std::uint64_t big_p = 18446744073709551557ULL;
  // The residue is the non-negative one, 6, where C++'s % would give -1.
  EXPECT_EQ(integer_mod_word(BigInt(-1), 7), 6U);
  EXPECT_EQ(integer_mod_word(BigInt(-14), 7), 0U);
  EXPECT_EQ(integer_mod_word(BigInt("-1"), big_p), big_p - 1);
  EXPECT_EQ(integer_mod_word(BigInt("36893488147419103232"), big_p), 118U);  // 2^65 = 2·(2^64 - 59) + 118
  // 2^63 leaves 2 modulo 3, so -2^63 leaves 1. This value has no positive counterpart in 64 bits.
  EXPECT_EQ(i64_mod_word(INT64_MIN, 3), 1U);
  EXPECT_EQ(i64_mod_word(-1, big_p), big_p - 1);
  // Covers each non-zero residue modulo 101.
  for (std::uint64_t a = 1; a < 101; ++a) EXPECT_EQ(word_mulmod(a, word_inverse(a, 101), 101), 1U);
  // 0 is the answer when there is no inverse, both for the value 0 and for the modulus 1.
  EXPECT_EQ(word_inverse(0, 101), 0U);
  EXPECT_EQ(word_inverse(5, 1), 0U);
  // (-1)^2 = 1, but the plain product is close to 2^128, far beyond a 64-bit word.
  EXPECT_EQ(word_mulmod(big_p - 1, big_p - 1, big_p), 1U);
}

class Modular : public MultiPolyFixture {
 protected:
  // x^2 - 3x + 2 over [x].
  MultiPoly quadratic() { return mp(add({pw(x, 2), mul({I(-3), x}), I(2)}), {x}); }
};

TEST_F(Modular, ReductionKeepsKeysAndDropsVanishingTerms) {
  // The coefficients 1, -3 and 2 become 1, 1 and 0 modulo 2, so the constant term disappears.
  auto r = modular_reduce(quadratic(), 2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(fp_text(*r), "1*x0 + 1*x0^2 (mod 2)");
  EXPECT_EQ(r->total_degree(), 2U);
  // Both coefficients of 2x + 4 are even, so no term is left and the degree of the zero polynomial
  // is reported as 0.
  auto zero = modular_reduce(mp(add({mul({I(2), x}), I(4)}), {x}), 2);
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(zero->is_zero());
  EXPECT_EQ(fp_text(*zero), "0 (mod 2)");
  EXPECT_EQ(zero->total_degree(), 0U);
  // 1001 = 7 · 11 · 13 is odd and composite, so an evenness check would not be enough to refuse
  // it.
  for (std::uint64_t bad : {0ULL, 1ULL, 4ULL, 1001ULL}) {
    auto e = modular_reduce(quadratic(), bad);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().kind, ModularError::Kind::InvalidModulus);
    EXPECT_EQ(e.error().display(), "invalid modulus " + std::to_string(bad) + ": must be prime ≥ 2");
  }
}

TEST_F(Modular, TextWritesEveryCoefficientAndVariablesByPosition) {
  // A key lists exponents by position and stops at the last non-zero one: {} is the constant, {1}
  // is x and {2, 1} is x^2*y, whose total degree is 3.
  MultiPolyFp p{xy, 7, {{{}, 3}, {{1}, 1}, {{2, 1}, 5}}};
  EXPECT_EQ(fp_text(p), "3 + 1*x0 + 5*x0^2*x1 (mod 7)");
  EXPECT_EQ(p.total_degree(), 3U);
}

TEST_F(Modular, MignotteBound) {
  // 2^2 · (1 + 3 + 2): two to the total degree times the sum of the absolute coefficients.
  EXPECT_EQ(modular_mignotte_bound(quadratic()), 24);
  // The zero polynomial gives 1, not 0.
  EXPECT_EQ(modular_mignotte_bound(MultiPoly{xy, {}}), 1);
  // 2^3 · (1 + 3) for x^2·y - 3.
  EXPECT_EQ(modular_mignotte_bound(mxy(add({mul({pw(x, 2), y}), I(-3)}))), 32);
}

TEST(LuckyPrime, SkipsDivisorsAndUsedPrimes) {
  // 2 and 3 divide 6 and 5 is already used, which leaves 7.
  EXPECT_EQ(*select_lucky_prime(BigInt(6), {5}), 7U);
  // Every prime divides 0, yet 2 is returned: a zero divisor rules nothing out.
  EXPECT_EQ(*select_lucky_prime(BigInt(0), {}), 2U);
  // The sign does not matter: 2, 3 and 5 divide 30 and 7 is used.
  EXPECT_EQ(*select_lucky_prime(BigInt(-30), {7}), 11U);
  // Every prime up to 1,000,000 used or dividing the divisor leaves none.
  BigInt small = 1;
  std::vector<std::uint64_t> used;
  // Shares the primes between the two grounds for exclusion: those below 100 divide small, the
  // others are listed as used. 999983, the largest prime below the limit, is held back so that
  // exactly one candidate remains.
  for (std::uint64_t i = 2; i <= kLuckyPrimeLimit; ++i) {
    if (!word_is_prime(i)) continue;
    if (i < 100) {
      small *= static_cast<unsigned long>(i);
    } else if (i != 999983) {
      used.push_back(i);
    }
  }
  EXPECT_EQ(*select_lucky_prime(small, used), 999983U);
  used.push_back(999983);
  auto none = select_lucky_prime(small, used);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, ModularError::Kind::NoLuckyPrime);
  EXPECT_EQ(none.error().code(), "E-MOD-005");
  EXPECT_EQ(none.error().display(), "select_lucky_prime: no suitable prime found below 1_000_000");
}

TEST(RationalReconstruction, EdgeCases) {
  using P = std::pair<BigInt, BigInt>;
  // 3 · 34 = 102 ≡ 1 (mod 101), so 34 stands for 1/3; 67 ≡ -34 stands for -1/3, with the sign
  // carried by the numerator.
  EXPECT_EQ(modular_rational_reconstruction(34, 101), (P{1, 3}));
  EXPECT_EQ(modular_rational_reconstruction(67, 101), (P{-1, 3}));
  EXPECT_EQ(modular_rational_reconstruction(0, 101), (P{0, 1}));
  EXPECT_EQ(modular_rational_reconstruction(-202, 101), (P{0, 1}));
  EXPECT_EQ(modular_rational_reconstruction(-67, 101), (P{1, 3}));  // -67 ≡ 34
  // A modulus of 1 or less has no residues to tell fractions apart, so nothing is returned.
  EXPECT_FALSE(modular_rational_reconstruction(5, 1).has_value());
  EXPECT_FALSE(modular_rational_reconstruction(5, -7).has_value());
  // 2·50 ≡ 1 (mod 99), and 1, 2 ≤ ⌊√49⌋ = 7.
  EXPECT_EQ(modular_rational_reconstruction(50, 99), (P{1, 2}));
}

TEST(RationalReconstruction, ADenominatorSharingAFactorWithTheModulusIsNoFraction) {
  // The Euclidean walk stops at 3 ≡ 6·43 (mod 255), but 3/6 = 1/2 is 128
  // modulo 255, not 43; and no other fraction within ⌊√127⌋ = 11 is 43.
  for (const auto& [n, m] : std::vector<std::pair<long, long>>{{43, 255}, {-17339, 19683}}) {
    // In the second pair -17339 ≡ 2344 and the walk stops at 33 ≡ 42 · 2344. The modulus is 3^9
    // and 42 is a multiple of 3, so cancelling to 11/14 changes the residue.
    EXPECT_FALSE(modular_rational_reconstruction(n, m).has_value()) << n << " mod " << m;
  }
  // With the denominator prime to m the fraction still comes back.
  using P = std::pair<BigInt, BigInt>;
  // 2 · 128 = 256 ≡ 1 (mod 255).
  EXPECT_EQ(modular_rational_reconstruction(128, 255), (P{1, 2}));
}

TEST(RationalReconstruction, RecoversSmallFractionsModuloALargePrime) {
  const BigInt m("1000000000000000000000000000057");  // prime, ~2^99.7
  // The fixed seed makes each run try the same fractions.
  std::mt19937_64 rng(7);
  for (int k = 0; k < 200; ++k) {
    // Numerators reach 1000000 in size and so do denominators, far below ⌊√(m/2)⌋, about 7 ·
    // 10^14, so only one fraction fits each residue.
    const BigInt a = BigInt(static_cast<long>(rng() % 2000001)) - 1000000;
    const BigInt b = BigInt(static_cast<unsigned long>(rng() % 1000000 + 1));
    // Reconstruction answers in lowest terms, so the expected pair must be reduced too. When a is
    // 0 the gcd is b and the pair becomes 0/1.
    BigInt g = gcd(a, b);
    if (g == 0) g = b;
    const BigInt an = a / g;
    const BigInt bn = b / g;
    BigInt inv = 0;
    // mpz_invert returns 0 when no inverse exists; bn is positive and below the prime m, so there
    // is one.
    ASSERT_NE(mpz_invert(inv.get_mpz_t(), bn.get_mpz_t(), m.get_mpz_t()), 0);
    // GMP's % keeps the sign of the dividend, so a negative a gives a negative n, and inputs below
    // zero are covered as well.
    BigInt n = (an * inv) % m;
    auto r = modular_rational_reconstruction(n, m);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->first, an);
    EXPECT_EQ(r->second, bn);
  }
}

TEST_F(Modular, LiftOfConstantsTakesSymmetricRepresentatives) {
  auto lift = [&](std::uint64_t a, std::uint64_t b) {
    std::vector<ModularImage> images{{MultiPolyFp{{x}, 5, {{{}, a}}}, 5}, {MultiPolyFp{{x}, 7, {{{}, b}}}, 7}};
    auto r = modular_lift_crt(images);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->terms : MultiTerms{};
  };
  // 17 leaves 2 modulo 5 and 3 modulo 7, and it is the largest value in the symmetric range -17 to
  // 17 of the modulus 35.
  EXPECT_EQ(lift(2, 3), (MultiTerms{{{}, 17}}));
  // The residues 3 and 4 meet at 18, which is past the middle of 35 and becomes 18 - 35 = -17.
  EXPECT_EQ(lift(3, 4), (MultiTerms{{{}, -17}}));
  // A term missing from an image has the residue 0 there: 1 mod 5, 0 mod 7.
  std::vector<ModularImage> images{{MultiPolyFp{{x}, 5, {{{1}, 1}}}, 5}, {MultiPolyFp{{x}, 7, {}}, 7}};
  // 21 is 1 modulo 5 and 0 modulo 7; taken symmetrically it is 21 - 35 = -14.
  EXPECT_EQ(modular_lift_crt(images)->terms, (MultiTerms{{{1}, -14}}));
}

TEST_F(Modular, LiftRefusals) {
  // Without images there is neither a modulus nor a variable list to lift over.
  auto e = modular_lift_crt({});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().code(), "E-MOD-003");
  // The same variables in another order do not match, since keys name variables by position alone.
  std::vector<ModularImage> swapped{{MultiPolyFp{{x, y}, 5, {}}, 5}, {MultiPolyFp{{y, x}, 7, {}}, 7}};
  EXPECT_EQ(modular_lift_crt(swapped).error().code(), "E-MOD-002");
  // Images mod 7 and 11 given with the primes 13 and 17 are residues of
  // nothing the lift could return.
  std::vector<ModularImage> mismatched{{MultiPolyFp{{x}, 7, {{{}, 3}}}, 13}, {MultiPolyFp{{x}, 11, {{{}, 3}}}, 17}};
  EXPECT_EQ(modular_lift_crt(mismatched).error().code(), "E-MOD-002");
  // A repeated prime and a prime of 0 would otherwise divide by zero or
  // lift nonsense.
  for (std::uint64_t q : {5ULL, 0ULL, 9ULL}) {
    // 5 repeats the first prime, and 9 is coprime to 5 but not prime. Both are refused, and the
    // error names the offending modulus.
    std::vector<ModularImage> bad{{MultiPolyFp{{x}, 5, {{{}, 1}}}, 5}, {MultiPolyFp{{x}, q, {{{}, 1}}}, q}};
    auto r = modular_lift_crt(bad);
    ASSERT_FALSE(r.ok()) << q;
    EXPECT_EQ(r.error().kind, ModularError::Kind::InvalidModulus);
    EXPECT_EQ(r.error().modulus, q);
  }
}

TEST_F(Modular, LiftReadsUntrimmedKeysAsTheirMonomials) {
  // (1, 0) from one producer and (1) from another are the same monomial x.
  std::vector<ModularImage> images{{MultiPolyFp{xy, 5, {{{1, 0}, 2}, {{0, 0}, 1}}}, 5},
                                   {MultiPolyFp{xy, 7, {{{1}, 3}, {{}, 1}}}, 7}};
  auto r = modular_lift_crt(images);
  ASSERT_TRUE(r.ok());
  // x has the residues 2 modulo 5 and 3 modulo 7, hence 17. Were the keys taken literally, each
  // would seem absent from the other image and count as 0 there. The result carries trimmed keys.
  EXPECT_EQ(r->terms, (MultiTerms{{{}, 1}, {{1}, 17}}));
}

TEST_F(Modular, ReduceThenLiftRecoversRandomPolynomials) {
  std::mt19937_64 rng(11);
  // Their product is about 2^135, and coefficients below stay under 2^126 in size, so each lies
  // inside the symmetric range and is recovered exactly.
  const std::uint64_t primes[] = {1000003, 1000033, 18446744073709551557ULL, 4294967291ULL};
  for (int round = 0; round < 50; ++round) {
    MultiPoly p{xy, {}};
    // May be 0, which sends the zero polynomial through the round trip too.
    const int n = static_cast<int>(rng() % 6);
    for (int t = 0; t < n; ++t) {
      // Trailing zeros are stripped next, because the lifted terms have trimmed keys and the final
      // comparison is on the stored keys.
      ExpVec key{static_cast<std::uint32_t>(rng() % 4), static_cast<std::uint32_t>(rng() % 4)};
      while (!key.empty() && key.back() == 0) key.pop_back();
      BigInt c = BigInt(static_cast<long>(rng() >> 1));
      c *= BigInt(static_cast<long>(rng() >> 1));
      // Subtracting a second product of the same size gives coefficients of either sign.
      c -= BigInt(static_cast<long>(rng() >> 1)) * BigInt(static_cast<long>(rng() >> 1));
      // Every fifth round uses only 1 and -1; the residue of -1 is q - 1, the top of each range.
      if (round % 5 == 0) c = (rng() & 1) ? 1 : -1;
      // Zero terms are not stored, as the lifted polynomial would not hold them. A key drawn twice
      // keeps its later coefficient.
      if (c != 0) p.terms[key] = c;
    }
    std::vector<ModularImage> images;
    for (std::uint64_t q : primes) images.emplace_back(*modular_reduce(p, q), q);
    auto lifted = modular_lift_crt(images);
    ASSERT_TRUE(lifted.ok());
    EXPECT_EQ(*lifted, p);
  }
}

}  // namespace
}  // namespace veltrane
