#include <gtest/gtest.h>

#include <random>

#include "flint/flint.hpp"
#include "ntheory/number_theory.hpp"

namespace veltrane {
namespace number_theory_tests {

using K = NumberTheoryError::Kind;

template <class T>
void expect_error(const Result<T, NumberTheoryError>& r, K kind, const std::string& message = "") {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, kind);
  EXPECT_EQ(r.error().message, message);
}

TEST(NumberTheory, ParsingDecimalText) {
  EXPECT_EQ(*parse_decimal_integer(" 97 "), 97);
  EXPECT_EQ(*parse_decimal_integer("1_000_003"), 1000003);
  EXPECT_EQ(*parse_decimal_integer("- 12"), -12);
  EXPECT_EQ(*parse_decimal_integer("\u00A0+5\u3000"), 5);
  EXPECT_EQ(*parse_decimal_integer("1 2\t3"), 123);
  for (const char* bad : {"12a", "", "_1", "+-1", "7.0", "True", "--1", "1+"}) {
    expect_error(parse_decimal_integer(bad), K::InvalidInput, "invalid decimal integer string");
  }
}

TEST(NumberTheory, PrimalityTotientFactorisation) {
  EXPECT_FALSE(*nt_isprime("1"));
  EXPECT_TRUE(*nt_isprime("2"));
  EXPECT_TRUE(*nt_isprime("1_000_003"));
  expect_error(nt_isprime("0"), K::InvalidArgument, "isprime expects a positive integer");
  expect_error(nt_isprime("-7"), K::InvalidArgument, "isprime expects a positive integer");
  expect_error(nt_isprime("12a"), K::InvalidInput, "invalid decimal integer string");
  EXPECT_EQ(*nt_totient("1"), "1");
  EXPECT_EQ(*nt_totient("10"), "4");
  expect_error(nt_totient("0"), K::InvalidArgument, "expected a positive integer");
  expect_error(nt_totient("-5"), K::InvalidArgument, "expected a non-negative integer");
  auto f = nt_factorint("-12");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->sign, -1);
  EXPECT_EQ(f->factors, (std::vector<std::pair<std::string, std::uint64_t>>{{"2", 2}, {"3", 1}}));
  EXPECT_TRUE(nt_factorint("1")->factors.empty());
  expect_error(nt_factorint("0"), K::InvalidArgument, "factorint(0) is undefined");
  EXPECT_EQ(*nt_nextprime("7", true), "11");
  EXPECT_EQ(*nt_nextprime("11", false), "13");
  EXPECT_EQ(*nt_nextprime("-5", true), "2");
}

// The candidate search agrees with FLINT's own next prime, below and above
// the small-factor screen, and stops when asked before any candidate.
TEST(NumberTheory, NextPrimeSearchAgreesWithFlintAndStops) {
  std::mt19937_64 rng(7);
  std::vector<std::string> starts{"0", "1", "2", "3", "996", "997", "1000", "1008", "1000000"};
  for (int i = 0; i < 20; ++i) starts.push_back(std::to_string(rng() >> (i % 40)));
  starts.push_back("1" + std::string(60, '0'));
  for (const std::string& n : starts) {
    const Fmpz f = integer_to_fmpz(BigInt(n, 10));
    Fmpz next;
    fmpz_nextprime(next.get(), f.get(), 1);
    std::string want;
    fmpz_to_string(next.get(), want);
    EXPECT_EQ(*nt_nextprime(n, true), want) << n;
    EXPECT_EQ(*nt_nextprime(n, false), want) << n;
  }
  int asked = 0;
  expect_error(nt_nextprime("1" + std::string(60, '0'), false, [&] { return ++asked == 3; }), K::NoSolution,
               "interrupted");
  EXPECT_EQ(asked, 3);
}

// Numbers beyond the complete factorisation's size lose their small factors
// first; a large prime cofactor is proved, a large composite one refused
// (FLINT would otherwise run for hours without a way to stop it).
TEST(NumberTheory, LargeNumbersFactorOrAreRefused) {
  BigInt m;
  mpz_ui_pow_ui(m.get_mpz_t(), 2, 521);
  m -= 1;  // a Mersenne prime
  const BigInt n = -m * 243 * 1000003;
  auto f = nt_factorint(n.get_str());
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->sign, -1);
  EXPECT_EQ(f->factors,
            (std::vector<std::pair<std::string, std::uint64_t>>{{"3", 5}, {"1000003", 1}, {m.get_str(), 1}}));
  const BigInt phi = (m - 1) * 2 * 81 * 1000002;
  EXPECT_EQ(*nt_totient(BigInt(-n).get_str()), phi.get_str());
  BigInt hard;
  mpz_ui_pow_ui(hard.get_mpz_t(), 2, 1000);
  hard += 1;
  for (auto r : {nt_factorint(hard.get_str()).error(), nt_totient(hard.get_str()).error()}) {
    EXPECT_EQ(r.kind, K::InvalidArgument);
    EXPECT_EQ(r.message,
              "cannot factor: a composite factor of 899 bits has no prime factor below 2^32, and factoring it is "
              "limited to 192 bits");
  }
}

TEST(NumberTheory, JacobiAndCharacters) {
  EXPECT_EQ(*nt_jacobi("2", "15"), 1);
  EXPECT_EQ(*nt_jacobi("7", "15"), -1);
  EXPECT_EQ(*nt_jacobi("5", "15"), 0);
  EXPECT_EQ(*nt_jacobi("-1", "7"), -1);
  for (const char* d : {"1", "8"}) {
    expect_error(nt_jacobi("3", d), K::InvalidArgument, "Jacobi denominator must be odd and greater than 1");
  }
  auto chi = DirichletChi::make("15");
  ASSERT_TRUE(chi.ok());
  EXPECT_EQ(*chi->eval("2"), 1);
  EXPECT_EQ(chi->conductor(), "15");
  expect_error(DirichletChi::make("9"), K::InvalidArgument, "conductor must be square-free");
  for (const char* q : {"4", "1"}) {
    expect_error(DirichletChi::make(q), K::InvalidArgument, "quadratic Dirichlet conductor must be odd and ≥ 3");
  }
}

TEST(NumberTheory, ModularRoots) {
  const std::string r = *nt_nthroot_mod("4", 2, "7");
  EXPECT_TRUE(r == "2" || r == "5");
  expect_error(nt_nthroot_mod("3", 2, "7"), K::NoSolution);
  EXPECT_EQ(*nt_nthroot_mod("8", 3, "11"), "2");
  expect_error(nt_nthroot_mod("8", 3, "7"), K::RootDegreeUnsupported);
  expect_error(nt_nthroot_mod("8", 0, "7"), K::InvalidInput, "root degree must be ≥ 1");
  expect_error(nt_nthroot_mod("8", 3, "9"), K::NotPrime);
  expect_error(nt_nthroot_mod("8", 3, "1"), K::NotPrime);
  // Modulo 2 every power is the identity; a negative radicand is reduced.
  EXPECT_EQ(*nt_nthroot_mod("0", 3, "2"), "0");
  EXPECT_EQ(*nt_nthroot_mod("5", 4, "2"), "1");
  const std::string n = *nt_nthroot_mod("-3", 2, "13");  // -3 ≡ 10 = 6² (mod 13)
  EXPECT_EQ((std::stoi(n) * std::stoi(n)) % 13, 10);
}

TEST(NumberTheory, DiscreteLogarithms) {
  EXPECT_EQ(*nt_discrete_log("1", "3", "7"), "0");
  EXPECT_EQ(*nt_discrete_log("6", "3", "7"), "3");
  EXPECT_EQ(*nt_discrete_log("0", "7", "7"), "1");
  EXPECT_EQ(*nt_discrete_log("-1", "3", "7"), "3");
  expect_error(nt_discrete_log("5", "7", "7"), K::NoSolution);
  expect_error(nt_discrete_log("2", "2", "8"), K::NotPrime);
  expect_error(nt_discrete_log("2", "3", "1"), K::InvalidArgument, "modulus must be at least 2");
  // The least exponent for a base that is not a primitive root: 2 has order
  // 3 modulo 7, so 4 = 2² and 3 is out of reach.
  EXPECT_EQ(*nt_discrete_log("4", "2", "7"), "2");
  expect_error(nt_discrete_log("3", "2", "7"), K::NoSolution);
}

// Large primes go through Pohlig–Hellman: the answer is checked by powering
// and is the least one (below the order of the base).
TEST(NumberTheory, DiscreteLogarithmsOfLargePrimesAreLeastAndCorrect) {
  // p − 1 = 2·3·17·131·1427·52445056723: one subgroup needs about 2^18 baby steps.
  const BigInt p("1000000000000000003", 10);
  std::mt19937_64 rng(5);
  for (int i = 0; i < 3; ++i) {
    const BigInt base = BigInt(std::to_string(rng() % 1000000 + 2), 10);
    const BigInt e = BigInt(std::to_string(rng() % 1000000000000ULL), 10);
    BigInt residue;
    mpz_powm(residue.get_mpz_t(), base.get_mpz_t(), e.get_mpz_t(), p.get_mpz_t());
    auto got = nt_discrete_log(residue.get_str(), base.get_str(), p.get_str());
    ASSERT_TRUE(got.ok());
    const BigInt x(*got, 10);
    BigInt back;
    mpz_powm(back.get_mpz_t(), base.get_mpz_t(), x.get_mpz_t(), p.get_mpz_t());
    EXPECT_EQ(back, residue);
    EXPECT_LE(x, e);
  }
}

}  // namespace number_theory_tests
}  // namespace veltrane
