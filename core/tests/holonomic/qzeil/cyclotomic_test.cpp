#include "holonomic/qzeil/cyclotomic.hpp"

#include <gtest/gtest.h>

#include <map>

#include "holonomic/qzeil/q_affine.hpp"

namespace veltrane::qzeil {
namespace {

// Φ_1 … Φ_top by dividing x^e − 1 by every Φ_f with f | e, f < e, in
// increasing e and f.
std::map<std::uint32_t, RatUniPoly> divide_out_cyclotomics(std::uint32_t top) {
  std::map<std::uint32_t, RatUniPoly> phi;
  for (std::uint32_t e = 1; e <= top; ++e) {
    RatUniPoly p;
    p.coeffs.assign(e + 1, BigRat(0));
    p.coeffs.front() = -1;
    p.coeffs.back() = 1;
    for (const auto& [f, pf] : phi) {
      if (e % f == 0) p = ratunipoly_divrem(p, pf).first;
    }
    phi.emplace(e, std::move(p));
  }
  return phi;
}

TEST(Cyclotomic, SmallOrders) {
  EXPECT_EQ(cyclotomic_polynomial(1), (RatUniPoly{{-1, 1}}));
  EXPECT_EQ(cyclotomic_polynomial(0), cyclotomic_polynomial(1));
  EXPECT_EQ(cyclotomic_polynomial(2), (RatUniPoly{{1, 1}}));
  EXPECT_EQ(cyclotomic_polynomial(4), (RatUniPoly{{1, 0, 1}}));
  EXPECT_EQ(cyclotomic_polynomial(6), (RatUniPoly{{1, -1, 1}}));
  RatUniPoly phi512;
  phi512.coeffs.assign(257, BigRat(0));
  phi512.coeffs.front() = 1;
  phi512.coeffs.back() = 1;
  EXPECT_EQ(cyclotomic_polynomial(512), phi512);
  const RatUniPoly phi105 = cyclotomic_polynomial(105);
  EXPECT_EQ(phi105.degree(), 48);
  EXPECT_EQ(phi105.coeffs[7], BigRat(-2));
}

TEST(Cyclotomic, AgreesWithDividingOutForEveryOrderUpTo512) {
  const std::map<std::uint32_t, RatUniPoly> phi = divide_out_cyclotomics(kMaxCyclotomicOrder);
  for (std::uint32_t d = 1; d <= kMaxCyclotomicOrder; ++d) {
    ASSERT_EQ(cyclotomic_polynomial(d), phi.at(d)) << "d = " << d;
  }
}

TEST(Cyclotomic, ProductOverDivisorsIsXToTheDMinusOne) {
  for (std::uint32_t d : {12U, 30U, 97U, 360U}) {
    RatUniPoly prod = ratunipoly_one();
    for (std::uint32_t e = 1; e <= d; ++e) {
      if (d % e == 0) prod = ratunipoly_mul(prod, cyclotomic_polynomial(e));
    }
    RatUniPoly expect;
    expect.coeffs.assign(d + 1, BigRat(0));
    expect.coeffs.front() = -1;
    expect.coeffs.back() = 1;
    EXPECT_EQ(prod, expect) << "d = " << d;
    EXPECT_EQ(ratunipoly_exact_quotient(expect, cyclotomic_polynomial(d)).has_value(), true);
  }
}

// p(c·x^k) for a rational c and k ≥ 1.
RatUniPoly substitute_power(const RatUniPoly& p, const BigRat& c, std::size_t k) {
  RatUniPoly out;
  if (p.is_zero()) return out;
  out.coeffs.assign((p.coeffs.size() - 1) * k + 1, BigRat(0));
  BigRat power = 1;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    out.coeffs[i * k] = p.coeffs[i] * power;
    power *= c;
  }
  return ratunipoly_trim(std::move(out));
}

// Orders past 512, where the squarefree part has five primes or a large
// degree (built by the other route) or where a small squarefree part is
// spread far: each against a smaller order through Φ_(p·m)(x)·Φ_m(x) =
// Φ_m(x^p) for a prime p not dividing m, Φ_(2m)(x) = Φ_m(−x) for odd m > 1
// and Φ_(m·r)(x) = Φ_m(x^r) when every prime of r divides m.
TEST(Cyclotomic, LargeOrdersAgreeWithSmallerOnes) {
  const RatUniPoly phi105 = cyclotomic_polynomial(105);
  const RatUniPoly phi1155 = cyclotomic_polynomial(1155);
  EXPECT_EQ(phi1155.degree(), 480);
  EXPECT_EQ(ratunipoly_mul(phi1155, phi105), substitute_power(phi105, 1, 11));
  EXPECT_EQ(cyclotomic_polynomial(2310), substitute_power(phi1155, -1, 1));
  EXPECT_EQ(cyclotomic_polynomial(3 * 5 * 7 * 11 * 13 * 3), substitute_power(cyclotomic_polynomial(15015), 1, 3));
  struct Spread {
    std::uint32_t d, m;
  };
  for (Spread s : {Spread{3072, 6}, Spread{2187, 3}, Spread{1 << 16, 2}, Spread{1050, 210}}) {
    EXPECT_EQ(cyclotomic_polynomial(s.d), substitute_power(cyclotomic_polynomial(s.m), 1, s.d / s.m)) << "d = " << s.d;
  }
}

}  // namespace
}  // namespace veltrane::qzeil
