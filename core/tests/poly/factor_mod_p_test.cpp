/*
 * Checks the factorisation of integer polynomials modulo a prime, with coefficients listed from
 * the constant term upwards. Fixed cases pin the factors, their multiplicities and their order,
 * and others pin the refusal of bad moduli and of polynomials that vanish modulo p. Random inputs
 * are checked the other way round: the factors are multiplied together again and compared with the
 * input after it is reduced and made monic. The last test checks that work too long for the budget
 * is refused, with or without a limit set.
 */
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.hpp"
#include "poly/factor_mod_p.hpp"
#include "poly/word_arith.hpp"

namespace veltrane {
namespace {

using Factors = std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>>;

// On a refusal this records a failure and returns an empty list. A unit gives an empty list as
// well, so the recorded failure is what tells the two apart.
Factors factors_of(const std::vector<std::int64_t>& c, std::uint64_t p) {
  auto r = factor_univariate_mod_p(c, p);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
  if (!r.ok()) return {};
  EXPECT_EQ(r->modulus, p);
  return r->factors;
}

// The product of the factors with their multiplicities, modulo p.
std::vector<std::uint64_t> product_mod(const Factors& fs, std::uint64_t p) {
  // Starting from 1 makes an empty factor list give {1}, which is what a constant input becomes
  // once it is monic. The factors must not be empty vectors, or the size computed below would
  // shrink; the caller asserts this first.
  std::vector<std::uint64_t> acc{1};
  for (const auto& [f, m] : fs) {
    for (std::uint64_t k = 0; k < m; ++k) {
      std::vector<std::uint64_t> next(acc.size() + f.size() - 1, 0);
      for (std::size_t i = 0; i < acc.size(); ++i) {
        for (std::size_t j = 0; j < f.size(); ++j) {
          // Primes close to 2^64 are used here, so a plain product or sum of two residues could
          // overflow a word.
          next[i + j] = word_addmod(next[i + j], word_mulmod(acc[i], f[j], p), p);
        }
      }
      acc = std::move(next);
    }
  }
  return acc;
}

TEST(FactorModP, LibraryOrderAndMultiplicities) {
  struct Case {
    std::vector<std::int64_t> coeffs;
    std::uint64_t p;
    Factors want;
  };
  // The lists are compared as vectors, so order counts. For x^6 - 1 modulo 7 the constants come as
  // 2, 6, 3, 5, 1, 4, which is not sorted; sorting the result would break this case.
  const Case cases[] = {
      {{-1, 0, 1}, 5, {{{1, 1}, 1}, {{4, 1}, 1}}},
      {{1, 2, 1}, 3, {{{1, 1}, 2}}},
      {{2, 0, 2}, 3, {{{1, 0, 1}, 1}}},  // the unit 2 is dropped
      {{1, 0, 1}, 5, {{{2, 1}, 1}, {{3, 1}, 1}}},
      {{-1, 0, 0, 0, 0, 0, 1}, 7, {{{2, 1}, 1}, {{6, 1}, 1}, {{3, 1}, 1}, {{5, 1}, 1}, {{1, 1}, 1}, {{4, 1}, 1}}},
      {{-1, 1, 0, 0}, 7, {{{6, 1}, 1}}},  // trailing zeros; -1 becomes 6
      {{5}, 7, {}},                       // a unit has no factors
  };
  for (const Case& c : cases) EXPECT_EQ(factors_of(c.coeffs, c.p), c.want) << c.p;
}

TEST(FactorModP, Refusals) {
  struct Case {
    std::vector<std::int64_t> coeffs;
    std::uint64_t p;
    FactorError::Kind kind;
    const char* text;
  };
  // 5 + 10x is zero only after reduction modulo 5, so the check for zero has to look at the
  // residues, not at the given coefficients.
  const Case cases[] = {
      {{1, 1}, 0, FactorError::Kind::ModulusTooSmall, "modulus must be at least 2"},
      {{1, 1}, 1, FactorError::Kind::ModulusTooSmall, "modulus must be at least 2"},
      // Composite moduli: FLINT ends the process for 4 and 6 and answers
      // wrongly for 9 and 15.
      {{1, 1}, 4, FactorError::Kind::ModulusNotPrime, "modulus must be prime"},
      {{1, 1}, 6, FactorError::Kind::ModulusNotPrime, "modulus must be prime"},
      {{1, 1, 1}, 15, FactorError::Kind::ModulusNotPrime, "modulus must be prime"},
      {{1, 0, 1}, 9, FactorError::Kind::ModulusNotPrime, "modulus must be prime"},
      {{}, 5, FactorError::Kind::ZeroPolynomial, "cannot factor the zero polynomial"},
      {{5, 10, 0}, 5, FactorError::Kind::ZeroPolynomial, "cannot factor the zero polynomial"},
  };
  for (const Case& c : cases) {
    auto r = factor_univariate_mod_p(c.coeffs, c.p);
    ASSERT_FALSE(r.ok()) << c.p;
    EXPECT_EQ(r.error().kind, c.kind) << c.p;
    EXPECT_EQ(r.error().display(), c.text);
  }
  EXPECT_EQ(FactorError{FactorError::Kind::ModulusNotPrime}.code(), "E-POLY-009");
}

TEST(FactorModP, FactorsMultiplyBackToTheMonicInput) {
  // The fixed seed gives the same polynomials on each run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  // The range runs from the smallest prime to 2^32 - 5 and 2^64 - 59, which lie just under the
  // 32-bit and 64-bit limits.
  const std::uint64_t primes[] = {2, 3, 7, 101, 4294967291ULL, 18446744073709551557ULL};
  for (std::uint64_t p : primes) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::int64_t> c(1 + rng() % 9);
      for (auto& v : c) v = static_cast<std::int64_t>(rng());
      if (round % 4 == 0) c = {1, -2, 1, 0, 0, 1};
      std::vector<std::uint64_t> reduced;
      for (std::int64_t v : c) reduced.push_back(i64_mod_word(v, p));
      while (!reduced.empty() && reduced.back() == 0) reduced.pop_back();
      // With small primes all coefficients may vanish; the factoriser refuses the zero polynomial,
      // so the round is skipped.
      if (reduced.empty()) continue;
      // The factors are monic and the unit is dropped, so the input is scaled to match. For 2x^2 +
      // 2 modulo 3 the inverse of 2 is 2, which gives x^2 + 1. The inverse exists because p is
      // prime and the leading residue is not 0.
      const std::uint64_t lead_inv = word_inverse(reduced.back(), p);
      for (auto& v : reduced) v = word_mulmod(v, lead_inv, p);
      const Factors fs = factors_of(c, p);
      for (const auto& [f, m] : fs) {
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f.back(), 1U);
        EXPECT_GE(m, 1U);
      }
      EXPECT_EQ(product_mod(fs, p), reduced) << p;
    }
  }
}

TEST(FactorModP, AFactorisationPastTheBudgetIsRefusedBeforeItStarts) {
  // x^20000 + 5x + 1 modulo 1000003 is one library call of minutes: refused
  // at once under a 300 ms budget, and without a wall-clock limit as a call
  // that neither Ctrl-C nor the cancellation flag could stop.
  std::vector<std::int64_t> c(20001, 0);
  c[0] = 1;
  c[1] = 5;
  c[20000] = 1;
  push_budget(BudgetLimits{.wall_clock = std::chrono::milliseconds(300)});
  auto r = factor_univariate_mod_p(c, 1000003);
  // Popped before the assertions, because a fatal one leaves the test at once and the limit would
  // stay in force for later tests.
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FactorError::Kind::Budget);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
  auto unlimited = factor_univariate_mod_p(c, 1000003);
  ASSERT_FALSE(unlimited.ok());
  EXPECT_EQ(unlimited.error().kind, FactorError::Kind::Budget);
  // A small factorisation under the same budget still runs.
  push_budget(BudgetLimits{.wall_clock = std::chrono::milliseconds(300)});
  EXPECT_EQ(factors_of({1, 0, 1}, 5).size(), 2U);
  pop_budget();
}

}  // namespace
}  // namespace veltrane
