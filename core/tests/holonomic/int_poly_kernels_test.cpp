/*
 * Tests gcd, exact division, content and primitive part for integer polynomials in n and for
 * polynomials in k whose coefficients are such polynomials. Coefficients are stored lowest degree
 * first, and an empty list is zero. Fixed cases pin signs, contents and refusals. Random products
 * with a planted common factor are then checked against FLINT in one variable, and by exact
 * division in two.
 */
#include "holonomic/int_poly_kernels.hpp"

#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qfield_fixtures.hpp"

namespace veltrane {
namespace {

using testing_qfield::zn;

// The outer index is the power of k and the inner one the power of n, so {{0, 1}, {1}} stands for
// n + k.
ZnkPoly znk(std::vector<ZnPoly> c) { return c; }

// FLINT's gcd of integer polynomials, which also has a positive top
// coefficient: an independent reference for zn_poly_gcd.
ZnPoly flint_gcd(const ZnPoly& a, const ZnPoly& b) {
  fmpz_poly_t x, y, g;
  fmpz_poly_init(x);
  fmpz_poly_init(y);
  fmpz_poly_init(g);
  for (std::size_t i = 0; i < a.size(); ++i) fmpz_poly_set_coeff_mpz(x, static_cast<slong>(i), a[i].get_mpz_t());
  for (std::size_t i = 0; i < b.size(); ++i) fmpz_poly_set_coeff_mpz(y, static_cast<slong>(i), b[i].get_mpz_t());
  fmpz_poly_gcd(g, x, y);
  // A zero gcd has length 0 in FLINT and becomes the empty list, matching the representation of
  // zero under test.
  ZnPoly out(static_cast<std::size_t>(fmpz_poly_length(g)));
  for (std::size_t i = 0; i < out.size(); ++i) fmpz_poly_get_coeff_mpz(out[i].get_mpz_t(), g, static_cast<slong>(i));
  // FLINT polynomials own memory that has to be cleared by hand; the coefficients were already
  // copied into out.
  fmpz_poly_clear(x);
  fmpz_poly_clear(y);
  fmpz_poly_clear(g);
  return out;
}

ZnPoly random_zn(std::mt19937& rng, int degree, int spread) {
  std::uniform_int_distribution<int> c(-spread, spread);
  ZnPoly p;
  for (int i = 0; i <= degree; ++i) p.emplace_back(c(rng));
  // A zero top coefficient is replaced by 1, so the degree is exactly the one requested and the
  // list needs no trimming.
  if (p.back() == 0) p.back() = 1;
  return p;
}

TEST(IntPolyKernels, ZnGcdCases) {
  struct Case {
    ZnPoly a, b, want;
  };
  // The first case passes zero as an untrimmed {0, 0}; the other operand comes back with its
  // content 2 kept and its sign turned positive. For 6n + 6 and 4n² − 4 the contents give 2 and
  // the primitive parts n + 1, hence 2n + 2.
  const std::vector<Case> cases = {
      {zn({0, 0}), zn({-2, -4}), zn({2, 4})},   {{}, {}, {}},
      {zn({6, 6}), zn({-4, 0, 4}), zn({2, 2})}, {zn({1, 1}), zn({2, 1}), zn({1})},
      {zn({0, 2}), zn({3}), zn({1})},           {zn({-3, 0, 3}), zn({-1, 1}), zn({-1, 1})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zn_poly_gcd(c.a, c.b), c.want);
    EXPECT_EQ(zn_poly_gcd(c.b, c.a), c.want);
  }
}

TEST(IntPolyKernels, ZnGcdAgreesWithFlintOnRandomProducts) {
  // A fixed seed keeps a failing trial number reproducible.
  std::mt19937 rng(17);
  for (int trial = 0; trial < 60; ++trial) {
    const ZnPoly g = random_zn(rng, trial % 4, 5);
    const ZnPoly a = zn_poly_mul(g, random_zn(rng, trial % 5, 9));
    // The extra factor of 1, 2 or 3 varies the integer content, not just the polynomial part of
    // the gcd.
    const ZnPoly b = zn_poly_mul(zn_poly_scale(g, BigInt(trial % 3 + 1)), random_zn(rng, (trial + 2) % 6, 9));
    const ZnPoly got = zn_poly_gcd(a, b);
    EXPECT_EQ(got, flint_gcd(a, b)) << "trial " << trial;
    ASSERT_TRUE(zn_poly_exact_div(a, got).has_value());
    ASSERT_TRUE(zn_poly_exact_div(b, got).has_value());
  }
}

TEST(IntPolyKernels, ZnArithmetic) {
  EXPECT_EQ(zn_poly_exact_div(zn({-1, 0, 1}), zn({1, 1})), zn({-1, 1}));
  EXPECT_FALSE(zn_poly_exact_div(zn({1, 0, 1}), zn({1, 1})).has_value());
  // The degrees match, but 1 is not divisible by the top coefficient 2, so there is no integer
  // quotient.
  EXPECT_FALSE(zn_poly_exact_div(zn({1, 1}), zn({0, 2})).has_value());
  EXPECT_FALSE(zn_poly_exact_div(zn({1}), {}).has_value());
  EXPECT_EQ(zn_poly_exact_div({}, zn({3})), ZnPoly{});
  EXPECT_EQ(zn_poly_div_scalar(zn({4, 6}), BigInt(2)), zn({2, 3}));
  EXPECT_FALSE(zn_poly_div_scalar(zn({4, 5}), BigInt(2)).has_value());
  EXPECT_FALSE(zn_poly_div_scalar(zn({4}), BigInt(0)).has_value());
  // 6 − 9n loses its content 3 and changes sign, so that the top coefficient is positive.
  EXPECT_EQ(zn_poly_primitive(zn({6, -9})), zn({-2, 3}));
  EXPECT_EQ(zn_poly_primitive({}), ZnPoly{});
  EXPECT_EQ(zn_poly_pow(zn({1, 1}), 3), zn({1, 3, 3, 1}));
  EXPECT_EQ(zn_poly_pow(zn({5, 1}), 0), zn({1}));
  EXPECT_EQ(zn_poly_sub(zn({1, 2}), zn({1, 2})), ZnPoly{});
  EXPECT_EQ(zn_poly_scale(zn({1, 2}), BigInt(0)), ZnPoly{});
  EXPECT_EQ(zn_poly_size(zn({0, 3, -4})), 1u + 3u + 4u);
}

TEST(IntPolyKernels, BivariateGcdCases) {
  // n·k + n and k + 1: contents n and 1 have gcd 1.
  EXPECT_EQ(int_poly_gcd_kernel(znk({zn({0, 1}), zn({0, 1})}), znk({zn({1}), zn({1})})), znk({zn({1}), zn({1})}));
  // A zero operand gives the other unchanged, sign and content included.
  const ZnkPoly b = znk({zn({2}), zn({0, -4})});
  EXPECT_EQ(int_poly_gcd_kernel({}, b), b);
  EXPECT_EQ(int_poly_gcd_kernel(b, {}), b);
  // Coprime in k: the gcd of the contents.
  EXPECT_EQ(int_poly_gcd_kernel(znk({zn({0, 2}), zn({0, 2})}), znk({zn({0, 0, 4})})), znk({zn({0, 2})}));
}

TEST(IntPolyKernels, BivariateGcdOfRandomProducts) {
  std::mt19937 rng(5);
  auto random_znk = [&](int dk, int dn) {
    ZnkPoly p;
    for (int j = 0; j <= dk; ++j) p.push_back(random_zn(rng, dn, 4));
    return p;
  };
  auto mul = [](const ZnkPoly& a, const ZnkPoly& b) {
    ZnkPoly out(a.size() + b.size() - 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
      for (std::size_t j = 0; j < b.size(); ++j) {
        // Subtracting the product scaled by −1 adds it; the entries of out start empty, which is
        // zero.
        out[i + j] = zn_poly_sub(out[i + j], zn_poly_scale(zn_poly_mul(a[i], b[j]), BigInt(-1)));
      }
    }
    return znk_poly_trim(out);
  };
  for (int trial = 0; trial < 12; ++trial) {
    const ZnkPoly g = znk_poly_primitive(random_znk(1 + trial % 2, 1));
    const ZnkPoly u = random_znk(trial % 3, 1 + trial % 2);
    const ZnkPoly v = random_znk((trial + 1) % 3, 1);
    const ZnkPoly a = mul(g, u);
    const ZnkPoly b = mul(g, v);
    // The result is not compared with g itself, since the random cofactors u and v may share a
    // further factor.
    const ZnkPoly got = int_poly_gcd_kernel(a, b);
    // The gcd divides both, and g divides it: it has g's degree at least.
    ASSERT_TRUE(int_poly_exact_div_kernel(a, got).has_value()) << trial;
    ASSERT_TRUE(int_poly_exact_div_kernel(b, got).has_value()) << trial;
    EXPECT_TRUE(int_poly_exact_div_kernel(got, g).has_value()) << trial;
  }
}

TEST(IntPolyKernels, BivariateExactDivision) {
  // (k² − n²)/(k − n) = k + n.
  const ZnkPoly a = znk({zn({0, 0, -1}), {}, zn({1})});
  EXPECT_EQ(int_poly_exact_div_kernel(a, znk({zn({0, -1}), zn({1})})), znk({zn({0, 1}), zn({1})}));
  // k² + 1 by k + 1 leaves a remainder; k by 2k needs 1/2.
  EXPECT_FALSE(int_poly_exact_div_kernel(znk({zn({1}), {}, zn({1})}), znk({zn({1}), zn({1})})).has_value());
  EXPECT_FALSE(int_poly_exact_div_kernel(znk({{}, zn({1})}), znk({{}, zn({2})})).has_value());
  EXPECT_FALSE(int_poly_exact_div_kernel(znk({zn({1})}), {}).has_value());
  EXPECT_EQ(int_poly_exact_div_kernel({}, znk({zn({1})})), ZnkPoly{});
  // A divisor of higher degree in k than a nonzero dividend gives no quotient.
  EXPECT_FALSE(int_poly_exact_div_kernel(znk({zn({1})}), znk({zn({1}), zn({1})})).has_value());
}

TEST(IntPolyKernels, ContentsAndPrimitiveParts) {
  const ZnkPoly a = znk({zn({0, 2}), zn({0, 0, 2})});  // 2n + 2n²·k
  EXPECT_EQ(znk_poly_content(a), zn({0, 2}));
  EXPECT_EQ(znk_poly_primitive(a), znk({zn({1}), zn({0, 1})}));
  EXPECT_EQ(znk_poly_content({}), ZnPoly{});
  // The trailing zero coefficient is trimmed away, so the result has a true top term in k.
  EXPECT_EQ(znk_poly_primitive(znk({zn({1}), {}})), znk({zn({1})}));
  EXPECT_EQ(znk_poly_div_zn(a, zn({0, 1})), znk({zn({2}), zn({0, 2})}));
  // n + 1 does not divide 2n, and a single failing coefficient refuses the whole division.
  EXPECT_FALSE(znk_poly_div_zn(a, zn({1, 1})).has_value());
}

}  // namespace
}  // namespace veltrane
