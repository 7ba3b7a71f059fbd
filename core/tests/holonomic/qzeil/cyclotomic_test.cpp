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

}  // namespace
}  // namespace veltrane::qzeil
