#include "poly/fp_poly.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/panic.hpp"

namespace veltrane {
namespace {

TEST(FpRng, XorshiftStepAndNonZeroDraws) {
  FpRng rng{1};
  // 1 ^ (1 << 13) = 8193; ^ (8193 >> 7) = 8193 ^ 64 = 8257; ^ (8257 << 17).
  const std::uint64_t s1 = 8257ULL ^ (8257ULL << 17);
  EXPECT_EQ(rng.next(), s1);
  FpRng a{42}, b{42};
  for (int i = 0; i < 100; ++i) {
    const std::uint64_t v = fp_rand_nonzero(a, 2);
    EXPECT_EQ(v, 1u);
    EXPECT_LT(fp_rand(b, 7), 7u);
  }
}

TEST(FpPoly, DivremMulmodPowmodGcd) {
  // (x² + 1) / (x + 1) mod 5 = x + 4 remainder 2.
  auto qr = fp_poly_divrem({1, 0, 1}, {1, 1}, 5);
  ASSERT_TRUE(qr.has_value());
  EXPECT_EQ(qr->first, (FpPoly{4, 1}));
  EXPECT_EQ(qr->second, (FpPoly{2}));
  EXPECT_FALSE(fp_poly_divrem({1, 1}, {0}, 5).has_value());
  EXPECT_FALSE(fp_poly_divrem({1, 1}, {}, 5).has_value());
  // Trailing zeros in the inputs are ignored.
  EXPECT_EQ(fp_poly_divrem({1, 0, 1, 0}, {1, 1, 0}, 5)->first, (FpPoly{4, 1}));
  // (x − 1)(x − 2) and (x − 1)(x − 3) mod 7: gcd x + 6.
  EXPECT_EQ(fp_poly_gcd({2, 4, 1}, {3, 3, 1}, 7), (FpPoly{6, 1}));
  EXPECT_EQ(fp_poly_gcd({}, {0}, 7), (FpPoly{0}));
  EXPECT_EQ(fp_poly_gcd({2, 4}, {}, 7), (FpPoly{4, 1}));
  EXPECT_EQ(fp_poly_monic({3, 6}, 7), (FpPoly{4, 1}));
  // x·x mod (x² + 1) = −1.
  EXPECT_EQ(fp_poly_mulmod({0, 1}, {0, 1}, {1, 0, 1}, 7), (FpPoly{6}));
  EXPECT_EQ(fp_poly_mulmod({0, 1}, {}, {1, 0, 1}, 7), (FpPoly{0}));
  EXPECT_EQ(fp_poly_powmod({0, 1}, 0, {1, 0, 1}, 7), (FpPoly{1}));
  EXPECT_EQ(fp_poly_powmod({0, 1}, 5, {}, 7), (FpPoly{0}));
  // x^p ≡ x modulo any product of distinct linear factors, also through the
  // library path for a modulus of large degree.
  for (std::size_t degree : {3u, 40u}) {
    const std::uint64_t p = 1'000'003;
    FpPoly m{1};
    for (std::uint64_t r = 1; r <= degree; ++r) {
      FpPoly next(m.size() + 1, 0);
      for (std::size_t i = 0; i < m.size(); ++i) {
        next[i + 1] = word_addmod(next[i + 1], m[i], p);
        next[i] = word_submod(next[i], word_mulmod(m[i], r, p), p);
      }
      m = next;
    }
    EXPECT_EQ(fp_poly_powmod({0, 1}, p, m, p), (FpPoly{0, 1})) << degree;
    // The windowed powers agree with plain square-and-multiply by products
    // (exponents with runs of ones and of zeros, and a one-bit exponent).
    for (std::uint64_t e : std::vector<std::uint64_t>{7, 0b1011000110101111, (p - 1) / 2, 1}) {
      FpPoly acc{1}, sq{3, 1, 4};
      for (std::uint64_t k = e; k != 0; k >>= 1) {
        if ((k & 1) != 0) acc = fp_poly_mulmod(acc, sq, m, p);
        sq = fp_poly_mulmod(sq, sq, m, p);
      }
      EXPECT_EQ(fp_poly_powmod({3, 1, 4}, e, m, p), acc) << degree << " " << e;
    }
  }
}

TEST(FpPoly, RootsBySplittingAndExhaustiveSearch) {
  struct Case {
    FpPoly f;
    std::uint64_t p;
    bool ok;
    std::vector<std::uint64_t> roots;
  };
  const Case cases[] = {
      {{1, 0, 1}, 5, true, {2, 3}},      {{1, 0, 1}, 7, true, {}},  // irreducible; the exhaustive search finds nothing
      {{1, 0, 1}, 1'250'003, false, {}}, {{6, 11 % 13, 6, 1}, 13, true, {}},  // filled in below
      {{0, 1}, 11, true, {0}},           {{5}, 11, true, {}},
  };
  for (const Case& c : cases) {
    FpRng rng{12345};
    std::vector<std::uint64_t> out;
    const bool ok = fp_poly_roots(c.f, c.p, rng, out);
    EXPECT_EQ(ok, c.ok) << c.p;
    std::sort(out.begin(), out.end());
    if (c.p == 13) {
      // x³ + 6x² + 11x + 6 = (x + 1)(x + 2)(x + 3).
      EXPECT_EQ(out, (std::vector<std::uint64_t>{10, 11, 12}));
    } else {
      EXPECT_EQ(out, c.roots) << c.p;
    }
  }
}

TEST(FpPoly, PrimitiveRootsAndDiscreteLogs) {
  const std::pair<std::uint64_t, std::uint64_t> roots[] = {{2, 1}, {3, 2}, {7, 3}, {11, 2}, {13, 2}, {1009, 11}};
  for (auto [p, g] : roots) EXPECT_EQ(primitive_root(p), g) << p;
  EXPECT_THROW(primitive_root(1), Panic);

  EXPECT_EQ(fp_discrete_log(2, 1, 11), std::optional<std::uint64_t>(0));
  EXPECT_EQ(fp_discrete_log(2, 2, 11), std::optional<std::uint64_t>(1));
  EXPECT_EQ(fp_discrete_log(2, 6, 11), std::optional<std::uint64_t>(9));
  EXPECT_EQ(fp_discrete_log(2, 0, 11), std::nullopt);
  // A non-generator: 4 generates the squares modulo 11.
  EXPECT_EQ(fp_discrete_log(4, 5, 11), std::optional<std::uint64_t>(2));
  EXPECT_EQ(fp_discrete_log(4, 2, 11), std::nullopt);

  // Both search routes: p − 1 smooth (2^31 − 1) and p − 1 with a prime factor
  // above 2^32 (2^64 − 59), where exponents of 2^32 or more are not searched.
  for (std::uint64_t p : {2147483647ULL, 18446744073709551557ULL}) {
    const std::uint64_t g = primitive_root(p);
    const FpDiscreteLog dlog(g, p);
    for (std::uint64_t e : {0ULL, 1ULL, 12345ULL, 4'000'000'000ULL, 4294967295ULL}) {
      if (e >= p - 1) continue;
      EXPECT_EQ(dlog.log(word_powmod(g, e, p)), std::optional<std::uint64_t>(e)) << p << " " << e;
    }
    if (p > (std::uint64_t{1} << 33)) {
      EXPECT_EQ(dlog.log(word_powmod(g, std::uint64_t{1} << 33, p)), std::nullopt);
    }
  }
}

TEST(FpPoly, LinearSolvers) {
  EXPECT_FALSE(fp_solve({{1, 1}, {1, 1}}, {1, 2}, 7).has_value());
  EXPECT_EQ(fp_solve({{0, 1}, {1, 0}}, {3, 4}, 7), (std::optional<std::vector<std::uint64_t>>{{4, 3}}));
  EXPECT_EQ(fp_solve({}, {}, 7), (std::optional<std::vector<std::uint64_t>>{std::vector<std::uint64_t>{}}));
  // The transposed Vandermonde solver agrees with elimination.
  const std::uint64_t p = 1009;
  const std::vector<std::uint64_t> z{3, 17, 256, 999};
  const std::vector<std::uint64_t> s{5, 77, 123, 800};
  std::vector<std::vector<std::uint64_t>> a(4, std::vector<std::uint64_t>(4));
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t l = 0; l < 4; ++l) a[i][l] = word_powmod(z[l], i, p);
  }
  EXPECT_EQ(fp_solve_transposed_vandermonde(z, s, p), fp_solve(a, s, p));
  EXPECT_FALSE(fp_solve_transposed_vandermonde({3, 3}, {1, 2}, p).has_value());
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

TEST(FpPoly, LongRootSearchesStopOnTheBudget) {
  // ∏ (x − r) for r = 1 .. 300 modulo 2^31 − 1 and modulo 2^64 − 59.
  for (std::uint64_t p : {2147483647ULL, 18446744073709551557ULL}) {
    FpPoly f{1};
    for (std::uint64_t r = 1; r <= 300; ++r) {
      FpPoly next(f.size() + 1, 0);
      for (std::size_t i = 0; i < f.size(); ++i) {
        next[i + 1] = word_addmod(next[i + 1], f[i], p);
        next[i] = word_submod(next[i], word_mulmod(f[i], r, p), p);
      }
      f = next;
    }
    push_budget(BudgetLimits{std::chrono::nanoseconds{1}, std::nullopt, std::nullopt, std::nullopt});
    FpWorkStop work;
    FpRng rng{9};
    std::vector<std::uint64_t> roots;
    const bool ok = fp_poly_roots(f, p, rng, roots, &work);
    pop_budget();
    EXPECT_FALSE(ok) << p;
    ASSERT_TRUE(work.stopped()) << p;
    EXPECT_EQ(work.stop->kind, BudgetExceeded::Kind::WallClock);
    // Without a budget the same search finds all 300 roots.
    FpRng again{9};
    roots.clear();
    ASSERT_TRUE(fp_poly_roots(f, p, again, roots)) << p;
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    EXPECT_EQ(roots.size(), 300u) << p;
  }
}

}  // namespace
}  // namespace veltrane
