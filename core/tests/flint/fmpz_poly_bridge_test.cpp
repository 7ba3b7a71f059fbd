#include <gtest/gtest.h>

#include <vector>

#include "flint/flint.hpp"

namespace veltrane {
namespace {

BigInt big(const char* s) { return BigInt(s, 10); }

TEST(FlintBridge, IntegersRoundTripExactly) {
  for (const char* s : {"0", "-1", "9223372036854775807", "-9223372036854775808", "1267650600228229401496703205376",
                        "-1267650600228229401496703205376"}) {
    const BigInt n = big(s);
    EXPECT_EQ(fmpz_to_integer(integer_to_fmpz(n)), n) << s;
    std::string text;
    fmpz_to_string(integer_to_fmpz(n).get(), text);
    EXPECT_EQ(text, s);
  }
}

TEST(FlintBridge, CoefficientReads) {
  const std::vector<std::int64_t> c{1, 2};
  FlintPoly p = fmpz_poly_from_i64s(c);
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(p), (std::vector<BigInt>{1, 2}));
  EXPECT_EQ(fmpz_poly_coefficients(p, 0, 5), (std::vector<BigInt>{1, 2, 0, 0, 0}));
  EXPECT_EQ(fmpz_poly_coefficients(p, 1, 3), (std::vector<BigInt>{2, 0}));
  EXPECT_TRUE(fmpz_poly_coefficients(p, 3, 1).empty());
  EXPECT_TRUE(fmpz_poly_coeffs_to_vec(FlintPoly{}).empty());
  // Trailing zeros are not part of the length.
  const std::vector<std::int64_t> z{0, 0, 0};
  EXPECT_EQ(fmpz_poly_from_i64s(z).length(), 0);
  // Big coefficients survive construction and reads.
  const std::vector<BigInt> bc{big("-1267650600228229401496703205376"), 0, 7};
  FlintPoly q = fmpz_poly_from_fmpz_coeffs(bc);
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(q), bc);
  EXPECT_EQ(fmpz_to_integer(fmpz_poly_coeff(q, 0)), bc[0]);
  EXPECT_EQ(fmpz_to_integer(fmpz_poly_coeff(q, 9)), 0);
}

TEST(FlintBridge, DerivativeCloneAndText) {
  const std::vector<std::int64_t> c{1, 1, 1};
  FlintPoly p = fmpz_poly_from_i64s(c);
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(fmpz_poly_derivative(p)), (std::vector<BigInt>{1, 2}));
  const std::vector<std::int64_t> k{-7};
  EXPECT_EQ(fmpz_poly_derivative(fmpz_poly_from_i64s(k)).length(), 0);
  EXPECT_EQ(fmpz_poly_derivative(FlintPoly{}).length(), 0);

  FlintPoly copy = fmpz_poly_clone(p);
  fmpz_poly_set_coeff_si(p.get(), 0, 5);
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(copy), (std::vector<BigInt>{1, 1, 1}));
  FlintPoly moved = std::move(copy);
  EXPECT_EQ(moved.degree(), 2);
  EXPECT_EQ(copy.length(), 0);  // NOLINT: a moved-from polynomial is zero

  std::string text;
  FlintPoly{}.fmt(text);
  EXPECT_EQ(text, "0");
  text.clear();
  const std::vector<std::int64_t> d{-1, 0, 3};
  fmpz_poly_from_i64s(d).fmt(text);
  EXPECT_EQ(text, "3*x^2-1");
}

// The modular test says "constant" only where the gcd over the integers is
// one; a common factor of positive degree always answers false.
TEST(FlintBridge, ModularGcdTestNeverHidesACommonFactor) {
  struct Case {
    std::vector<std::int64_t> a, b;
    bool constant;
  };
  const std::vector<Case> cases{
      {{-1, 0, 1}, {0, 2}, true},            // x² − 1 and its derivative
      {{1, -1, -1, 1}, {-1, -2, 3}, false},  // (x − 1)²(x + 1) and its derivative share x − 1
      {{2, 2}, {4, 4}, false},               // both multiples of x + 1
      {{6}, {4}, true},                      // constants: gcd 2
      {{0, 1}, {}, false},                   // gcd(x, 0) = x
  };
  for (const Case& c : cases) {
    const FlintPoly a = fmpz_poly_from_i64s(c.a);
    const FlintPoly b = fmpz_poly_from_i64s(c.b);
    EXPECT_EQ(fmpz_poly_gcd_is_constant_modular(a, b), c.constant);
    if (fmpz_poly_gcd_is_constant_modular(a, b)) {
      EXPECT_LT(fmpz_poly_gcd_new(a, b).degree(), 1);
    }
  }
}

}  // namespace
}  // namespace veltrane
