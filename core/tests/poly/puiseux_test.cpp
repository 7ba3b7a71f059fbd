#include "poly/puiseux.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

CurveTerm term(std::uint32_t xe, std::uint32_t ye, long num, long den = 1) {
  BigRat c(num, den);
  c.canonicalize();
  return {xe, ye, c};
}

// "c·t^e + … [r=<ramification>] [O(t^N)]", one branch per entry.
std::vector<std::string> text(const std::vector<CurveBranch>& bs) {
  std::vector<std::string> out;
  for (const CurveBranch& b : bs) {
    std::string s;
    for (const PuiseuxTerm& t : b.terms) {
      if (!s.empty()) s += " + ";
      s += fmt_rational(t.coeff) + "*t^" + fmt_rational(t.exponent);
    }
    s += " r=" + std::to_string(b.ramification);
    if (b.truncation) s += " O(t^" + fmt_rational(*b.truncation) + ")";
    out.push_back(s);
  }
  return out;
}

using Branches = std::vector<std::string>;

TEST(Puiseux, BranchesAboveZero) {
  struct Case {
    std::vector<CurveTerm> curve;
    Branches expected;
  };
  const Case cases[] = {
      // y² − x: two exact branches ±x^(1/2).
      {{term(0, 2, 1), term(1, 0, -1)}, {"1*t^1/2 r=2", "-1*t^1/2 r=2"}},
      // y − x − x²: exact.
      {{term(0, 1, 1), term(1, 0, -1), term(2, 0, -1)}, {"1*t^1 + 1*t^2 r=1"}},
      // (1 − x)·y − x = 0: y = x + x² + …, the x³ term is cut at the order.
      {{term(0, 1, 1), term(1, 1, -1), term(1, 0, -1)}, {"1*t^1 + 1*t^2 r=1 O(t^3)"}},
      // y² − x² − x³: root 1 of z² − 1 before root −1.
      {{term(0, 2, 1), term(2, 0, -1), term(3, 0, -1)}, {"1*t^1 + 1/2*t^2 r=1 O(t^3)", "-1*t^1 + -1/2*t^2 r=1 O(t^3)"}},
      // y³ − x²: only the real cube root is rational.
      {{term(0, 3, 1), term(2, 0, -1)}, {"1*t^2/3 r=3"}},
      // y² − 2: no rational root of the leading data.
      {{term(0, 2, 1), term(0, 0, -2)}, {}},
      // Cancelling coefficients, and nothing at all.
      {{term(1, 1, 2), term(1, 1, -2)}, {}},
      {{}, {}},
      // x·y: the factor x is divided out, y = 0 is exact.
      {{term(1, 1, 1)}, {" r=1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(text(puiseux_expand(c.curve, 3)), c.expected);
}

TEST(Puiseux, AtAPoint) {
  // y − x² at x = 1: y = 1 + 2t + t².
  const std::vector<CurveTerm> curve = {term(0, 1, 1), term(2, 0, -1)};
  EXPECT_EQ(text(puiseux_at_point(curve, BigRat(1), 3)), Branches{"1*t^0 + 2*t^1 + 1*t^2 r=1"});
  const std::vector<CurveTerm> parabola = {term(0, 2, 1), term(1, 0, -1)};
  EXPECT_EQ(text(puiseux_at_point(parabola, BigRat(0), 3)), text(puiseux_expand(parabola, 3)));
}

// Each branch substituted back leaves a remainder of order at least the
// truncation order: checked on y = x/(1 − x), whose series is Σ x^k.
TEST(Puiseux, TruncatedBranchMatchesTheSeries) {
  const std::vector<CurveTerm> curve = {term(0, 1, 1), term(1, 1, -1), term(1, 0, -1)};
  for (std::uint32_t order : {1u, 2u, 6u}) {
    auto bs = puiseux_expand(curve, order);
    ASSERT_EQ(bs.size(), 1u);
    ASSERT_EQ(bs[0].terms.size(), order - 1);
    for (std::size_t k = 0; k < bs[0].terms.size(); ++k) {
      EXPECT_EQ(bs[0].terms[k].exponent, BigRat(static_cast<long>(k + 1)));
      EXPECT_EQ(bs[0].terms[k].coeff, 1);
    }
    EXPECT_EQ(bs[0].truncation, std::optional<BigRat>(BigRat(order)));
  }
}

// y³ − x: one exact branch x^(1/3) with ramification 3.
TEST(Puiseux, RamificationIndex) {
  auto bs = puiseux_expand(std::vector<CurveTerm>{term(0, 3, 1), term(1, 0, -1)}, 4);
  ASSERT_EQ(bs.size(), 1u);
  EXPECT_EQ(bs[0].ramification, 3u);
  EXPECT_FALSE(bs[0].truncation);
}

TEST(SmallIntPoly, Divisors) {
  auto text_of = [](const std::vector<BigInt>& v) {
    std::string s;
    for (const BigInt& d : v) s += d.get_str() + " ";
    return s;
  };
  EXPECT_EQ(text_of(trial_division_factors(BigInt(12))), "1 12 2 6 3 4 ");
  EXPECT_EQ(text_of(trial_division_factors(BigInt(0))), "1 ");
  EXPECT_EQ(text_of(trial_division_factors(BigInt(-9))), "1 9 3 ");
  EXPECT_EQ(text_of(trial_division_factors(BigInt(1))), "1 ");
  EXPECT_EQ(text_of(trial_division_factors(BigInt(13))), "1 13 ");
  // A 20-digit prime square's divisors without walking to its square root.
  const BigInt p("18446744073709551557");
  EXPECT_EQ(text_of(trial_division_factors(p * p)), "1 " + BigInt(p * p).get_str() + " " + p.get_str() + " ");
  // Same list as trial division on every small n.
  for (long n = 1; n <= 300; ++n) {
    std::vector<BigInt> expected;
    for (long d = 1; d * d <= n; ++d) {
      if (n % d != 0) continue;
      expected.emplace_back(d);
      if (n / d != d) expected.emplace_back(n / d);
    }
    EXPECT_EQ(trial_division_factors(BigInt(n)), expected) << n;
  }
}

TEST(SmallIntPoly, BinomialsRootsAndFactors) {
  EXPECT_EQ(binomial_u32(5, 2), 10);
  EXPECT_EQ(binomial_u32(2, 5), 0);
  EXPECT_EQ(binomial_u32(0, 0), 1);
  // 6x³ − 5x² + x = x(2x − 1)(3x − 1): 0 first, then the candidates in order.
  auto roots = rational_roots_of_coeffs({BigRat(0), BigRat(1), BigRat(-5), BigRat(6), BigRat(0)});
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0], 0);
  EXPECT_EQ(roots[1], BigRat(1, 2));
  EXPECT_EQ(roots[2], BigRat(1, 3));
  // x²/4 − 1 with rational coefficients: ±2; nothing for a constant.
  auto two = rational_roots_of_coeffs({BigRat(-1), BigRat(0), BigRat(1, 4)});
  EXPECT_EQ(two, (std::vector<BigRat>{BigRat(2), BigRat(-2)}));
  EXPECT_TRUE(rational_roots_of_coeffs({BigRat(3)}).empty());
  EXPECT_TRUE(rational_roots_of_coeffs({}).empty());
  // (x − 3)(x² − N), N = (2¹²⁷ − 1)(2⁸⁹ − 1): no divisor of the constant
  // term 3N is listed (factoring it would take minutes).
  const BigInt n = ((BigInt(1) << 127) - 1) * ((BigInt(1) << 89) - 1);
  EXPECT_EQ(rational_roots_of_coeffs({BigRat(3 * n), BigRat(-n), BigRat(-3), BigRat(1)}),
            (std::vector<BigRat>{BigRat(3)}));
  // x²·(x² − 1)·(x² + 1): the factors other than x, monic, each once.
  auto factors = factor_small_int_poly({BigRat(0), BigRat(0), BigRat(-1), BigRat(0), BigRat(0), BigRat(0), BigRat(1)});
  ASSERT_EQ(factors.size(), 3u);
  std::size_t quadratics = 0;
  for (const auto& f : factors) {
    EXPECT_EQ(f.back(), 1);
    quadratics += f.size() == 3 ? 1 : 0;
  }
  EXPECT_EQ(quadratics, 1u);
  EXPECT_TRUE(factor_small_int_poly({BigRat(0), BigRat(5)}).empty());
}

}  // namespace
}  // namespace veltrane
