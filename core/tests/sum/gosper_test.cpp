#include "sum/gosper.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "exact_at.hpp"

#include "base/panic.hpp"

namespace veltrane {
namespace {

using testing_sum::poly_at;
using testing_sum::rpoly;

// z(k) = R(k)·t(k) telescopes to t when R(k+1)·r(k) − R(k) = 1.
void expect_certificate(const RatUniFrac& r, const RatUniFrac& cert) {
  for (int v = 2; v <= 9; ++v) {
    const BigRat rk = poly_at(r.num, v) / poly_at(r.den, v);
    const BigRat r0 = poly_at(cert.num, v) / poly_at(cert.den, v);
    const BigRat r1 = poly_at(cert.num, v + 1) / poly_at(cert.den, v + 1);
    EXPECT_EQ(r1 * rk - r0, 1) << "at k = " << v;
  }
}

TEST(Gosper, NormalFormOfTheSpecifiedRatios) {
  struct Case {
    RatUniPoly a, b;
    GosperNormalForm want;
  };
  const std::vector<Case> cases = {
      {rpoly({1}), rpoly({1}), {rpoly({1}), rpoly({1}), rpoly({1})}},
      {rpoly({2}), rpoly({1}), {rpoly({2}), rpoly({1}), rpoly({1})}},
      {rpoly({1, 1}), rpoly({0, 1}), {rpoly({1}), rpoly({1}), rpoly({0, 1})}},
      {rpoly({0, 1}), rpoly({1, 1}), {rpoly({0, 1}), rpoly({1, 1}), rpoly({1})}},
      {RatUniPoly{}, rpoly({1, 1}), {RatUniPoly{}, rpoly({1}), rpoly({1})}},
  };
  for (const Case& c : cases) {
    Result<GosperNormalForm, BudgetExceeded> nf = gosper_normal_form(c.a, c.b);
    ASSERT_TRUE(nf.ok());
    EXPECT_EQ(nf->a, c.want.a);
    EXPECT_EQ(nf->b, c.want.b);
    EXPECT_EQ(nf->c, c.want.c);
  }
}

TEST(Gosper, NormalFormRecombinesToTheRatio) {
  // r = (k+3)(2k+1)/((k)(k+5)): A/B · C(k+1)/C(k) must give r back.
  const RatUniPoly a = ratunipoly_mul(rpoly({3, 1}), rpoly({1, 2}));
  const RatUniPoly b = ratunipoly_mul(rpoly({0, 1}), rpoly({5, 1}));
  const GosperNormalForm nf = gosper_normal_form(a, b).value();
  for (int v = 1; v <= 6; ++v) {
    const BigRat got = poly_at(nf.a, v) / poly_at(nf.b, v) * poly_at(nf.c, v + 1) / poly_at(nf.c, v);
    EXPECT_EQ(got, poly_at(a, v) / poly_at(b, v));
  }
  EXPECT_GE(nf.c.degree(), 1);
}

TEST(Gosper, CertificatesOfSummableRatios) {
  struct Case {
    RatUniFrac r;
    RatUniFrac want;
  };
  const std::vector<Case> cases = {
      {ratunifrac_one(), {rpoly({0, 1}), rpoly({1})}},
      {ratunifrac_constant(2), {rpoly({1}), rpoly({1})}},
      {{rpoly({1, 1}), rpoly({0, 1})}, {rpoly({BigRat(-1, 2), BigRat(1, 2)}), rpoly({1})}},
  };
  for (const Case& c : cases) {
    Result<std::optional<RatUniFrac>, BudgetExceeded> cert = gosper(c.r);
    ASSERT_TRUE(cert.ok() && cert.value());
    EXPECT_EQ(*cert.value(), c.want);
    expect_certificate(c.r, *cert.value());
  }
  EXPECT_EQ(gosper(ratunifrac_zero()).value(), ratunifrac_zero());
  // (4k+1)·k!/(2k+1)!: ratio (4k+5)(k+1)/((4k+1)(2k+2)(2k+3)).
  const RatUniFrac r =
      ratunifrac_normalize({ratunipoly_mul(rpoly({5, 4}), rpoly({1, 1})),
                            ratunipoly_mul(ratunipoly_mul(rpoly({1, 4}), rpoly({2, 2})), rpoly({3, 2}))});
  Result<std::optional<RatUniFrac>, BudgetExceeded> cert = gosper(r);
  ASSERT_TRUE(cert.ok() && cert.value());
  expect_certificate(r, *cert.value());
}

TEST(Gosper, NoCertificate) {
  // 1/k and 1/(k²+1).
  EXPECT_FALSE(gosper({rpoly({0, 1}), rpoly({1, 1})}).value());
  EXPECT_FALSE(gosper({rpoly({1, 0, 1}), rpoly({2, 2, 1})}).value());
}

// A factor shared at a shift past the search bound (40 > 2 + 32) is still
// moved into C: 1/((k+1)(k+41)) sums. A shift that would make C too large
// to solve for says so instead of leaving no certificate unexplained.
TEST(Gosper, SharedFactorsPastTheSearchBound) {
  const RatUniFrac r{ratunipoly_mul(rpoly({1, 1}), rpoly({41, 1})), ratunipoly_mul(rpoly({2, 1}), rpoly({42, 1}))};
  std::optional<std::int64_t> too_large;
  Result<std::optional<RatUniFrac>, BudgetExceeded> cert = gosper(r, &too_large);
  ASSERT_TRUE(cert.ok() && cert.value());
  expect_certificate(r, *cert.value());
  EXPECT_FALSE(too_large);
  const RatUniFrac far{ratunipoly_mul(rpoly({1, 1}), rpoly({2001, 1})),
                       ratunipoly_mul(rpoly({2, 1}), rpoly({2002, 1}))};
  EXPECT_FALSE(gosper(far, &too_large).value());
  EXPECT_EQ(too_large, std::optional<std::int64_t>{1999});
}

// A solution degree above 25 is found when the candidate calls for it:
// Σ k^30 needs x of degree 31.
TEST(Gosper, DegreeCandidateAboveTheDefaultTop) {
  RatUniPoly num = ratunipoly_one();
  RatUniPoly den = ratunipoly_one();
  for (int i = 0; i < 30; ++i) num = ratunipoly_mul(num, rpoly({1, 1})), den = ratunipoly_mul(den, rpoly({0, 1}));
  const RatUniFrac r{num, den};
  Result<std::optional<RatUniFrac>, BudgetExceeded> cert = gosper(r);
  ASSERT_TRUE(cert.ok() && cert.value());
  expect_certificate(r, *cert.value());
}

// The candidate q of Γ(k)/Γ(k + 10^9) is about 10^9: that system is never
// built, and the answer (no certificate within the limits) comes at once.
TEST(Gosper, ADegreeCandidatePastTheCeilingIsNotAttempted) {
  Result<std::optional<RatUniFrac>, BudgetExceeded> r = gosper({rpoly({0, 1}), rpoly({1000000000, 1})});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  // A modest shift is within reach: Γ(k)/Γ(k+3) = 1/(k(k+1)(k+2)) sums.
  const RatUniFrac small{rpoly({0, 1}), rpoly({3, 1})};
  Result<std::optional<RatUniFrac>, BudgetExceeded> s = gosper(small);
  ASSERT_TRUE(s.ok() && s.value());
  expect_certificate(small, *s.value());
  // Σ k^400 would need a system of 402 unknowns and 802 rows: past the
  // ceiling, so no certificate within the limits, and the caller learns that
  // none was looked for (the sum exists).
  RatUniFrac r400 = ratunifrac_one();
  for (int j = 0; j < 400; ++j) r400 = ratunifrac_mul(r400, {rpoly({1, 1}), rpoly({0, 1})});
  std::optional<std::int64_t> too_large;
  EXPECT_FALSE(gosper(r400, &too_large).value());
  EXPECT_EQ(too_large, std::optional<std::int64_t>{401});
  // A term without any solution leaves the mark unset.
  std::optional<std::int64_t> unset;
  EXPECT_FALSE(gosper({rpoly({1, 0, 1}), rpoly({2, 2, 1})}, &unset).value());
  EXPECT_FALSE(unset);
}

TEST(Gosper, Helpers) {
  EXPECT_EQ(ratunipoly_coeff(rpoly({1, 2}), -1), 0);
  EXPECT_EQ(ratunipoly_coeff(rpoly({1, 2}), 2), 0);
  EXPECT_EQ(ratunipoly_coeff(rpoly({1, 2}), 1), 2);
  EXPECT_TRUE(ratunipoly_compose_linear(RatUniPoly{}, 3, 4).is_zero());
  // p(2k − 1) by value.
  const RatUniPoly p = rpoly({1, -3, BigRat(1, 2)});
  const RatUniPoly q = ratunipoly_compose_linear(p, 2, -1);
  for (int v = -3; v <= 3; ++v) EXPECT_EQ(poly_at(q, v), poly_at(p, BigRat(2 * v - 1)));
  EXPECT_EQ(gosper_shift_gcd(rpoly({1, 1}), rpoly({0, 1}), 1), rpoly({1, 1}));
}

TEST(Gosper, PanicsOnAZeroDenominator) { EXPECT_THROW((void)gosper_normal_form(rpoly({1}), RatUniPoly{}), Panic); }

}  // namespace
}  // namespace veltrane
