/*
 * Tests the evaluation of linear recurrences with polynomial coefficients modulo prime powers,
 * along with the word-size modular helpers and binomial coefficients mod p^k. A recurrence is
 * validated by make, after which values_mod scans for steps whose leading coefficient is divisible
 * by p, raises the working precision to cover the digits lost there, and runs forward to the
 * targets. Results are compared with known residues and with exact rational or integer values.
 * Refusal tests pin the error kind and full text for bad input, sequences without a residue, and
 * exceeded work limits or budgets.
 */
#include "holonomic/modular_recurrence.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "holonomic/binomial_mod.hpp"

namespace veltrane {
namespace {

using Poly = ModularRecurrence::Poly;
using HMK = HolonomicModularError::Kind;

// Coefficients are listed from the constant term upwards, as in {1, 3, 3, 1} for (n + 1)^3.
Poly ints(std::initializer_list<long> v) {
  Poly out;
  for (long x : v) out.emplace_back(x);
  return out;
}

// (n + 2)^3 A(n + 2) = (34n^3 + 153n^2 + 231n + 117) A(n + 1) - (n + 1)^3 A(n).
ModularRecurrence apery() {
  // The relation is stored with all terms on one side, a_0(n)·S(n) + a_1(n)·S(n + 1) + a_2(n)·S(n
  // + 2) = 0, which is why the middle polynomial is negated. The initial values are numerator and
  // denominator pairs for A(0) = 1 and A(1) = 5.
  return ModularRecurrence::make({ints({1, 3, 3, 1}), ints({-117, -231, -153, -34}), ints({8, 12, 6, 1})}, {},
                                 {{BigInt(1), BigInt(1)}, {BigInt(5), BigInt(1)}}, 0)
      .value();
}

// The terms S(start) ... S(last) of a recurrence, exactly over the rationals.
std::vector<BigRat> exact_terms(const ModularRecurrence& rec, std::int64_t last) {
  std::vector<BigRat> s;
  for (const auto& [num, den] : rec.initial()) s.emplace_back(num, den);
  // GMP rationals built from a separate numerator and denominator must be canonicalised before
  // arithmetic; the pair (7, −3) is one that needs it.
  for (auto& x : s) x.canonicalize();
  const std::size_t J = rec.order();
  auto at = [](const Poly& p, long n) {
    BigInt acc = 0;
    for (auto it = p.rbegin(); it != p.rend(); ++it) acc = acc * n + *it;
    return acc;
  };
  // The step at n produces S(n + J), so the loop ends once that index would pass last.
  for (std::int64_t n = rec.start(); n + static_cast<std::int64_t>(J) <= last; ++n) {
    BigRat y(rec.rhs().empty() ? BigInt(0) : at(rec.rhs(), n));
    // s[0] holds S(start), so S(n + i) sits at n − start + i. The known terms move to the
    // right-hand side before the division by a_J(n), which must not be zero at any n visited.
    for (std::size_t i = 0; i < J; ++i) y -= BigRat(at(rec.coeffs()[i], n)) * s[n - rec.start() + i];
    y /= BigRat(at(rec.coeffs()[J], n));
    s.push_back(y);
  }
  return s;
}

std::uint64_t residue_of(const BigRat& x, std::uint64_t m) {
  BigInt inv;
  BigInt mm = static_cast<unsigned long>(m);
  // The inverse exists only when the denominator is coprime to m, so callers must pick terms that
  // have a residue.
  EXPECT_NE(mpz_invert(inv.get_mpz_t(), x.get_den_mpz_t(), mm.get_mpz_t()), 0);
  return residue_mod_word(BigInt(x.get_num() * inv), m);
}

TEST(ModularRecurrence, AperyNumbersModPrimePowers) {
  const ModularRecurrence rec = apery();
  // For these primes A(p − 1) is 1 modulo p³.
  EXPECT_EQ(rec.value_mod(12, 13, 3).value(), 1u);
  EXPECT_EQ(rec.value_mod(10006, 10007, 3).value(), 1u);
  // Reaching A(12) ends with the step at n = 10, whose leading coefficient 12³ is still free of
  // 13.
  EXPECT_EQ(rec.values_mod(std::vector<std::int64_t>{12}, 13, 3)->n_singular, 0u);

  const std::vector<std::int64_t> targets{0, 1, 12, 20, 30, 39};
  const ModularEvaluation ev = rec.values_mod(targets, 13, 3).value();
  EXPECT_EQ(ev.residues, (std::vector<std::uint64_t>{1, 5, 1, 1585, 1226, 1445}));
  // Reaching index 39 from two initial values takes the steps n = 0 to 37. The leading coefficient
  // (n + 2)^3 is divisible by 13 at n = 11, 24 and 37, and each time costs three digits. Three
  // requested digits plus nine lost ones give the working precision 12, while the reported modulus
  // stays 13³ = 2197.
  EXPECT_EQ(ev.steps, 38u);
  EXPECT_EQ(ev.singular_indices, (std::vector<std::int64_t>{11, 24, 37}));
  EXPECT_EQ(ev.n_singular, 3u);
  EXPECT_EQ(ev.working_precision, 12u);
  EXPECT_EQ(ev.modulus, 2197u);
}

// Residues agree with the exact terms, across singular steps, a right-hand
// side, rational initial values and a negative start.
TEST(ModularRecurrence, ResiduesAgreeWithExactTerms) {
  struct Case {
    ModularRecurrence rec;
    std::vector<std::uint64_t> primes;
    std::uint32_t k;
    std::int64_t length;
  };
  std::vector<Case> cases;
  // Within 40 terms, 13 and 17 divide some leading coefficient (n + 2)^3, while 41 does not, so
  // both the lifted and the plain path run.
  cases.push_back({apery(), {13, 17, 41}, 4, 40});
  // (n + 1) S(n + 1) = 2 (2n + 1) S(n): the central binomial coefficients.
  cases.push_back({ModularRecurrence::make({ints({-2, -4}), ints({1, 1})}, {}, {{BigInt(1), BigInt(1)}}, 0).value(),
                   {2, 3, 5},
                   3,
                   60});
  // S(n + 2) = S(n + 1) + n S(n) + n^2 + 1 from S(-3) = 1/2, S(-2) = -7/3.
  cases.push_back({ModularRecurrence::make({ints({0, -1}), ints({-1}), ints({1})}, ints({1, 0, 1}),
                                           {{BigInt(1), BigInt(2)}, {BigInt(7), BigInt(-3)}}, -3)
                       .value(),
                   {5, 11, 1000003},
                   2,
                   60});
  for (const Case& c : cases) {
    const std::int64_t last = c.rec.start() + c.length;
    const std::vector<BigRat> exact = exact_terms(c.rec, last);
    std::vector<std::int64_t> targets;
    // Asking for each third index makes the pass skip over intermediate terms and still keep the
    // residues matched to their targets.
    for (std::int64_t n = c.rec.start(); n <= last; n += 3) targets.push_back(n);
    // In the central binomial case with p = 2, the leading coefficients 1 to 60 contain 56 factors
    // of 2. With three requested digits that makes 59, just inside the limit of 2^62. The last
    // case avoids 2 and 3, which divide its initial denominators.
    for (std::uint64_t p : c.primes) {
      auto ev = c.rec.values_mod(targets, p, c.k);
      ASSERT_TRUE(ev.ok()) << p << ": " << ev.error().display();
      for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(ev->residues[i], residue_of(exact[targets[i] - c.rec.start()], ev->modulus))
            << "p=" << p << " n=" << targets[i];
      }
    }
  }
}

TEST(ModularRecurrence, TargetsInsideTheInitialWindowRunNoStep) {
  const ModularEvaluation ev = apery().values_mod(std::vector<std::int64_t>{0, 1}, 13, 2).value();
  EXPECT_EQ(ev.residues, (std::vector<std::uint64_t>{1, 5}));
  EXPECT_EQ(ev.steps, 0u);
  EXPECT_EQ(ev.n_singular, 0u);
  // With no step there is no loss, so the working precision equals the requested k.
  EXPECT_EQ(ev.working_precision, 2u);
}

TEST(ModularRecurrence, EvaluationRefusals) {
  const ModularRecurrence rec = apery();
  struct Case {
    std::vector<std::int64_t> targets;
    std::uint64_t p;
    std::uint32_t k;
    HMK kind;
    std::string text;
  };
  // The order of the checks is visible here: p = 1 with k = 0 is refused for its precision, not
  // for its primality. The prime is tested before the size of p^k, and equal targets count as not
  // increasing.
  const std::vector<Case> cases = {
      {{3}, 13, 0, HMK::UnsupportedModulus, "precision k must be at least 1; p^0 = 1 has one residue and says nothing"},
      {{3}, 1, 0, HMK::UnsupportedModulus, "precision k must be at least 1; p^0 = 1 has one residue and says nothing"},
      {{3},
       1,
       1,
       HMK::UnsupportedModulus,
       "1 is not prime; the lifting argument this module rests on needs a prime power modulus, and v_p is not defined "
       "otherwise"},
      {{3},
       0,
       1,
       HMK::UnsupportedModulus,
       "0 is not prime; the lifting argument this module rests on needs a prime power modulus, and v_p is not defined "
       "otherwise"},
      {{3},
       2,
       63,
       HMK::UnsupportedModulus,
       "2^63 does not fit the machine-word backend, whose ceiling is 2^62; reduce k, or use a smaller prime"},
      {{}, 13, 1, HMK::InvalidInput, "no target indices were given"},
      {{5, 5}, 13, 1, HMK::InvalidInput, "target indices must be strictly increasing, got 5 after 5"},
      {{-1, 4}, 13, 1, HMK::InvalidInput, "target index -1 is below start = 0; the recurrence is only run forwards"},
  };
  for (const Case& c : cases) {
    auto r = rec.values_mod(c.targets, c.p, c.k);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().detail, c.text);
  }
  // 2^62 itself is a usable modulus: S(n + 1) = 3 S(n) gives 3^40 mod 2^62.
  auto powers = ModularRecurrence::make({ints({-3}), ints({1})}, {}, {{BigInt(1), BigInt(1)}}, 0).value();
  // 3^40 is larger than 2^62, so the comparison involves a real reduction at the largest modulus.
  EXPECT_EQ(powers.value_mod(40, 2, 62).value(), word_pow_mod(3, 40, std::uint64_t{1} << 62));
}

TEST(ModularRecurrence, ScanAndPassStopOnTheBudget) {
  // The scan by itself (a target 10^18 steps away) and the forward pass by
  // itself: each stops at its next check with the stop it met.
  const ModularRecurrence rec = apery();
  const std::int64_t far[] = {1000000000000000000};
  const std::int64_t near[] = {5000};
  const std::vector<std::function<std::optional<HolonomicModularError>()>> calls = {
      [&] {
        auto r = rec.values_mod(far, 10007, 2);
        return r.ok() ? std::nullopt : std::optional<HolonomicModularError>{r.error()};
      },
      [&] {
        // The pass is called directly, so the scan cannot stop first. Up to n = 5000 no leading
        // coefficient is divisible by 10007, hence equal precisions and equal moduli.
        auto r = modular_forward_pass(rec, near, 10007, 2, 2, 10007 * 10007, 10007 * 10007);
        return r.ok() ? std::nullopt : std::optional<HolonomicModularError>{r.error()};
      },
  };
  for (const auto& call : calls) {
    request_cancel();
    const std::optional<HolonomicModularError> e = call();
    // The cancel request is cleared before any assertion, because a failing ASSERT returns at once
    // and would leave later tests cancelled.
    clear_cancel();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, HMK::WorkLimit);
    ASSERT_TRUE(e->budget.has_value());
    EXPECT_EQ(e->budget->kind, BudgetExceeded::Kind::Cancelled);
    EXPECT_EQ(e->display(),
              "holonomic: work limit exceeded: the evaluation was stopped before it finished: budget: operation "
              "was cancelled [E-BUDGET-003]");
  }
  // After the request is cleared, the same recurrence object answers normally.
  EXPECT_TRUE(rec.values_mod(near, 10007, 2).ok());
}

TEST(ModularRecurrence, SequencesLeavingTheP_adicIntegers) {
  // 1/13 is no 13-adic integer, even when only later terms are asked for.
  auto r1 = ModularRecurrence::make({ints({-1}), ints({1})}, {}, {{BigInt(1), BigInt(13)}}, 0)->value_mod(5, 13, 2);
  EXPECT_EQ(
      r1.error().detail,
      "initial value 1/13 has a denominator divisible by 13, so it is not a p-adic integer and has no residue mod "
      "13^2");
  // a_1(n) = n - 3 vanishes at n = 3: the scan refuses before any step.
  auto r2 = ModularRecurrence::make({ints({1}), ints({-3, 1})}, {}, {{BigInt(1), BigInt(1)}}, 0)->value_mod(4, 5, 1);
  // S(4) comes from the step at n = 3, where n − 3 is exactly zero. That differs from a
  // coefficient that is merely divisible by p, where extra digits could help.
  EXPECT_EQ(r2.error().kind, HMK::NotPAdic);
  EXPECT_EQ(
      r2.error().detail,
      "the leading coefficient a_1(n) vanishes at n = 3, so the recurrence does not determine S(4) from the terms "
      "before it — no modulus can repair that");
  // 13 S(n + 1) = S(n): S(1) = 1/13.
  auto r3 = ModularRecurrence::make({ints({-1}), ints({13})}, {}, {{BigInt(1), BigInt(1)}}, 0)->value_mod(1, 13, 1);
  EXPECT_EQ(r3.error().detail,
            "at n = 0 the leading coefficient a_1(n) has v_13 = 1 but the numerator has v_13 = 0, so S(1) is not a "
            "p-adic integer and has no residue mod a power of 13");
  // A loss that no word modulus can carry.
  auto r4 = ModularRecurrence::make({ints({-2}), ints({2})}, {}, {{BigInt(1), BigInt(1)}}, 0)
                ->values_mod(std::vector<std::int64_t>{70}, 2, 1);
  // Here S(n + 1) = S(n), yet each step still divides by 2. The precision is planned from the
  // leading coefficients alone, so the common factor is not cancelled: 70 steps cost 70 digits,
  // and 70 + 1 exceeds 62.
  EXPECT_EQ(r4.error().kind, HMK::WorkLimit);
  EXPECT_EQ(r4.error().detail,
            "the 70 singular step(s) cost 70 digits of p-adic precision, so answering to p^1 needs a working modulus "
            "of 2^71, which is past the machine-word backend's ceiling of 2^62");
}

TEST(ModularRecurrence, ConstructionChecks) {
  struct Case {
    std::vector<Poly> coeffs;
    std::size_t initial;
    std::string text;
  };
  // The second field is the number of initial values supplied, each of them 1/1. Only the last
  // case fails because of that count; the others are refused for their coefficients.
  const std::vector<Case> cases = {
      {{}, 0, "a recurrence needs at least one shift: got 0 coefficient polynomials, so the order would be 0"},
      {{ints({1})}, 0, "a recurrence needs at least one shift: got 1 coefficient polynomials, so the order would be 0"},
      {{ints({1}), {}},
       1,
       "every coefficient polynomial needs at least one coefficient; use [0] for a coefficient that is identically "
       "zero"},
      {{ints({1}), ints({0, 0})},
       1,
       "the leading coefficient a_1(n) is the zero polynomial, so the relation never determines S(n+1); drop the "
       "trailing coefficient and use the order-0 recurrence it really is"},
      {{ints({1}), ints({1}), ints({1})}, 1, "an order-2 recurrence needs exactly 2 initial values, got 1"},
  };
  for (const Case& c : cases) {
    std::vector<ModularRecurrence::InitialValue> init(c.initial, {BigInt(1), BigInt(1)});
    auto r = ModularRecurrence::make(c.coeffs, {}, init, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HMK::InvalidInput);
    EXPECT_EQ(r.error().detail, c.text);
  }
  auto zero_den = ModularRecurrence::make({ints({1}), ints({1}), ints({1})}, {},
                                          {{BigInt(1), BigInt(1)}, {BigInt(1), BigInt(0)}}, 0);
  EXPECT_EQ(zero_den.error().detail, "initial value 1 has a zero denominator");
  auto rec = ModularRecurrence::make({ints({1, 0, 0}), ints({1})}, {}, {{BigInt(3), BigInt(-4)}}, 0).value();
  // The degree follows the stored length: {1, 0, 0} counts as degree 2 although its upper
  // coefficients are zero.
  EXPECT_EQ(rec.degree(), 2u);
  EXPECT_TRUE(rec.is_homogeneous());
  // The sign moves to the numerator, so stored denominators are positive: 3/(−4) becomes −3/4.
  EXPECT_EQ(rec.initial()[0], (ModularRecurrence::InitialValue{BigInt(-3), BigInt(4)}));
}

TEST(WordArithmetic, PrimalityAndInverses) {
  // 3215031751 and 3825123056546413051 are strong pseudoprimes to several small bases at once, so
  // a Miller-Rabin test with too few bases would accept them. The two values near 2^64 also
  // exercise products that need more than one word.
  const std::vector<std::pair<std::uint64_t, bool>> cases = {
      {0, false},
      {1, false},
      {2, true},
      {9, false},
      {3215031751ULL, false},
      {4294967291ULL, true},
      {18446744073709551557ULL, true},
      {18446744073709551555ULL, false},
      {3825123056546413051ULL, false},
  };
  for (auto [n, prime] : cases) EXPECT_EQ(is_prime_u64(n), prime) << n;
  EXPECT_EQ(word_inverse_mod(3, 7), std::optional<std::uint64_t>{5});
  // 13 and 169 share a factor, so there is no inverse; for 3 modulo 7 it is 5, as 3·5 = 15 = 2·7 +
  // 1.
  EXPECT_EQ(word_inverse_mod(13, 169), std::nullopt);
  EXPECT_EQ(word_prime_power(2, 62), std::optional<std::uint64_t>{std::uint64_t{1} << 62});
  EXPECT_EQ(word_prime_power(2, 63), std::nullopt);
  // Residues lie in 0 to m − 1, also for negative input.
  EXPECT_EQ(residue_mod_word(BigInt(-1), 13), 12u);
}

TEST(BinomialMod, NamedValues) {
  struct Case {
    std::uint64_t a;
    // The lower index must accept negative numbers as well as full 64-bit unsigned values; both
    // are passed to it in these tests.
    BinomialLower b;
    std::uint64_t p;
    std::uint32_t k;
    std::uint64_t value;
  };
  // A lower index above a or below 0 gives 0. In the last case C(p, 1) = p is itself divisible by
  // p^1, and the answer is 0 even though the same modulus is refused below for C(5, 2) on account
  // of its cost.
  const std::vector<Case> cases = {
      {21, 10, 11, 3, 1}, {1000000, 3, 7, 4, 2261}, {5, 9, 7, 4, 0},
      {5, -1, 7, 4, 0},   {4, 2, 2, 1, 0},          {2147483647, 1, 2147483647, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(binomial_mod(c.a, c.b, c.p, c.k).value(), c.value) << c.a;
}

TEST(BinomialMod, Refusals) {
  struct Case {
    std::uint64_t p;
    std::uint32_t k;
    HMK kind;
    std::string text;
  };
  // k = 0 is reported before the composite 4 is noticed. In the last case the estimate is
  // 2·2147483647 = 4294967294 units, about twice the budget of 2^31.
  const std::vector<Case> cases = {
      {4, 0, HMK::UnsupportedModulus, "precision k must be at least 1; p^0 = 1 has one residue and says nothing"},
      {9, 1, HMK::UnsupportedModulus, "9 is not prime; binomial_mod needs a prime power modulus"},
      {1, 1, HMK::UnsupportedModulus, "1 is not prime; binomial_mod needs a prime power modulus"},
      {2, 63, HMK::UnsupportedModulus,
       "2^63 does not fit the machine-word backend, whose ceiling is 2^62; reduce k, or use a smaller prime"},
      {2147483647, 1, HMK::WorkLimit,
       "binomial(5, 2) mod 2147483647^1 needs about 4294967294 unit operations, past the budget of 2147483648; the "
       "cost is O(p·k³), so lower k or p"},
  };
  for (const Case& c : cases) {
    auto r = binomial_mod(5, 2, c.p, c.k);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().detail, c.text);
  }
  // The largest power of 2 within the ceiling is still usable.
  EXPECT_TRUE(binomial_mod(100, 37, 2, 62).ok());
}

TEST(BinomialMod, ACallWithinTheWorkEstimateStillStopsOnTheBudget) {
  // p = 700000001 with two base-p digits is within the estimate (2.1·10⁹
  // units), but the partial blocks below p take some 5·10⁹ products: the
  // budget stops them.
  push_budget(BudgetLimits{.wall_clock = std::chrono::milliseconds(200)});
  // The upper argument p² − 5 has the base-p digits p − 1 and p − 5, both close to the maximum, so
  // the partial blocks are nearly full length.
  auto r = binomial_mod(700000001ull * 700000001ull - 5, 123456789, 700000001, 1);
  // The frame is popped before the assertions, so a failure cannot leave the time limit in force
  // for later tests.
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HMK::WorkLimit);
  ASSERT_TRUE(r.error().budget.has_value());
  EXPECT_EQ(r.error().budget->kind, BudgetExceeded::Kind::WallClock);
  // The same call with a small prime under the same budget answers.
  push_budget(BudgetLimits{.wall_clock = std::chrono::milliseconds(200)});
  EXPECT_EQ(binomial_mod(1000000, 3, 7, 4).value(), 2261u);
  pop_budget();
}

// Agreement with the exact binomial: Lucas (k = 1), p = 2 with k >= 3,
// and a far above p^2 so that the block products recurse.
TEST(BinomialMod, AgreesWithExactBinomials) {
  std::mt19937_64 rng(7);
  struct Range {
    std::uint64_t p;
    std::uint32_t k;
    std::uint64_t a_max;
  };
  const std::vector<Range> ranges = {{2, 1, 200}, {2, 5, 5000},    {3, 4, 100000},  {5, 3, 3000000},
                                     {7, 2, 400}, {101, 2, 90000}, {2, 9, 1000000}, {3, 6, 1000000}};
  for (const Range& r : ranges) {
    const std::uint64_t m = *word_prime_power(r.p, r.k);
    for (int i = 0; i < 40; ++i) {
      const std::uint64_t a = rng() % r.a_max;
      // The modulus a + 1 keeps b between 0 and a, so both edges can occur and no case is
      // trivially zero through b > a.
      const std::uint64_t b = a == 0 ? 0 : rng() % (a + 1);
      BigInt exact;
      // GMP computes the full binomial as an integer, which is reduced afterwards and so shares
      // none of the p-adic steps under test.
      mpz_bin_uiui(exact.get_mpz_t(), a, b);
      EXPECT_EQ(binomial_mod(a, b, r.p, r.k).value(), residue_mod_word(exact, m))
          << "C(" << a << ", " << b << ") mod " << r.p << "^" << r.k;
    }
  }
}

}  // namespace
}  // namespace veltrane
