#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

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

BigInt big(const char* text) { return BigInt(text, 10); }

BigInt power(const BigInt& b, unsigned long e) {
  BigInt r;
  mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), e);
  return r;
}

// Every factorisation multiplies back to n, lists increasing primes that
// FLINT proves prime, and matches the known one; the totient is computed
// from the same factors. The cases: a square of a product of two primes
// (once returned as one "prime"), products of two 64-bit primes, numbers of
// 40 digits without a factor below 10^6 (the quadratic sieve's road), a
// factor just above trial division, perfect powers and mixed powers, and a
// Mersenne prime beside small factors.
TEST(NumberTheory, FactorisationsAreCompleteAndProved) {
  using Powers = std::vector<std::pair<BigInt, std::uint64_t>>;
  const BigInt m521 = power(2, 521) - 1;
  const BigInt p64a = big("9223372036854788173"), p64b = big("18446742974197923841");
  const BigInt p13 = big("1000000000039"), p28 = big("3000000000000000000000000011");
  const BigInt p20a = big("10000000000000000051"), p20b = big("70000000000000000013");
  const BigInt r70 = big("1180591620717411303449"), r75 = big("37778931862957161709601");
  const BigInt a = big("151197783076267"), b = big("193151550365363");
  const std::vector<std::pair<BigInt, Powers>> cases{
      {251 * power(a * b, 2), {{251, 1}, {a, 2}, {b, 2}}},
      {p64a * p64b, {{p64a, 1}, {p64b, 1}}},
      {p13 * p28, {{p13, 1}, {p28, 1}}},
      {p20a * p20b, {{p20a, 1}, {p20b, 1}}},
      {power(2, 64) + 1, {{274177, 1}, {big("67280421310721"), 1}}},
      {power(1000003, 3) * p20a, {{1000003, 3}, {p20a, 1}}},
      {power(r70 * r75, 4), {{r70, 4}, {r75, 4}}},
      {power(131071, 2) * 131101, {{131071, 2}, {131101, 1}}},
      {m521 * 243 * 1000003, {{3, 5}, {1000003, 1}, {m521, 1}}},
  };
  for (const auto& [n, want] : cases) {
    auto f = nt_factorint(BigInt(-n).get_str());
    ASSERT_TRUE(f.ok()) << n.get_str() << ": " << f.error().message;
    EXPECT_EQ(f->sign, -1);
    BigInt product = 1, phi = 1;
    ASSERT_EQ(f->factors.size(), want.size()) << n.get_str();
    for (std::size_t i = 0; i < want.size(); ++i) {
      const BigInt p(f->factors[i].first, 10);
      EXPECT_EQ(p, want[i].first) << n.get_str();
      EXPECT_EQ(f->factors[i].second, want[i].second) << n.get_str();
      const Fmpz fp = integer_to_fmpz(p);
      EXPECT_EQ(fmpz_is_prime(fp.get()), 1) << p.get_str();
      product *= power(p, f->factors[i].second);
      phi *= power(p, f->factors[i].second - 1) * (p - 1);
    }
    EXPECT_EQ(product, n);
    EXPECT_EQ(*nt_totient(n.get_str()), phi.get_str()) << n.get_str();
  }
}

// A composite part that no search splits is refused with its own code, for
// the factorisation and the totient alike; a stop asked for ends the search.
TEST(NumberTheory, UnsplitCompositesAreRefused) {
  const std::string hard = BigInt(power(2, 1000) + 1).get_str();
  for (auto r : {nt_factorint(hard).error(), nt_totient(hard).error()}) {
    EXPECT_EQ(r.kind, K::CannotFactor);
    EXPECT_EQ(r.code(), "E-NT-006");
    EXPECT_EQ(r.message,
              "cannot factor: a composite factor of 829 bits was split neither by Pollard–Brent and ECM nor by the "
              "quadratic sieve (which takes at most 192 bits)");
  }
  int asked = 0;
  expect_error(nt_factorint(hard, [&] { return ++asked == 2; }), K::NoSolution, "interrupted");
  EXPECT_EQ(asked, 2);
}

// The quadratic sieve keeps its relations in a file of its own directory:
// a factorisation that needs it works from an unwritable current directory
// and leaves a writable one as it found it.
TEST(NumberTheory, FactoringWritesNothingIntoTheCurrentDirectory) {
  const std::string n = BigInt(big("9223372036854788173") * big("18446742974197923841")).get_str();
  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("nt-cwd-" + std::to_string(::getpid()));
  std::filesystem::create_directory(scratch);
  for (const std::filesystem::path& dir : {std::filesystem::path("/proc"), scratch}) {
    std::filesystem::current_path(dir);
    auto f = nt_factorint(n);
    std::filesystem::current_path(home);
    ASSERT_TRUE(f.ok()) << dir;
    EXPECT_EQ(f->factors.size(), 2u);
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
  std::filesystem::remove_all(scratch);
}

// Number-theory calls from several threads at once give the answers of one
// thread, the factorisations that need the quadratic sieve included.
TEST(ConcurrencyNumberTheory, CallsFromEightThreadsAgree) {
  const std::string f65 = BigInt(power(2, 64) + 1).get_str();
  const std::string semiprime = BigInt(big("9223372036854788173") * big("18446742974197923841")).get_str();
  auto answers = [&] {
    std::vector<std::string> out;
    for (const std::string& n : {f65, semiprime}) {
      auto f = nt_factorint(n);
      out.push_back(f ? f->factors.front().first + "*" + f->factors.back().first : f.error().message);
      auto phi = nt_totient(n);
      out.push_back(phi ? *phi : phi.error().message);
    }
    out.push_back(*nt_nextprime(f65, true));
    for (const char* p : {"18446744073709551557", "3000000000000000000000000011", "1000000000000000000000000000057"}) {
      out.push_back(*nt_isprime(p) ? "prime" : "composite");
    }
    return out;
  };
  const std::vector<std::string> want = answers();
  EXPECT_EQ(want[0], "274177*67280421310721");
  std::vector<std::vector<std::string>> got(8);
  std::vector<std::thread> threads;
  // Each thread frees its FLINT caches before it ends, as the module's
  // worker threads do.
  for (auto& g : got) {
    threads.emplace_back([&g, &answers] {
      g = answers();
      flint_cleanup();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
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
