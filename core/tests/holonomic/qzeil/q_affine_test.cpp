/*
 * Checks exact arithmetic on affine forms in n and k: divisibility, the regions where a
 * q-Pochhammer factor vanishes or has a pole, elimination of one variable from linear constraints,
 * and the choice among bounds in n. A constraint form means "form ≤ 0", with coefficients in the
 * order n, k, constant. Expected constraints are compared literally, so their order and scale
 * matter as well as their meaning. The last test divides polynomials whose coefficients run from
 * the constant term up.
 */
#include "holonomic/qzeil/q_affine.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane::qzeil {
namespace {

using AD = AffineDivisibility;
using RK = AffineRegion::Kind;

RationalAffineForm rf(BigRat n, BigRat k, BigRat c) { return {std::move(n), std::move(k), std::move(c)}; }

TEST(QAffine, Divisibility) {
  struct Case {
    AffineForm u;
    std::int64_t d;
    AD expect;
  };
  // 3n + 6k + 3 over 6 is Sometimes: gcd(3, 6, 6) = 3 divides the constant, and n + 2k + 1 is even
  // just for odd n. For 2n + 4k + 1 over 4 the gcd is 2, which does not divide 1. A zero divisor
  // counts as Never.
  const std::vector<Case> cases = {
      {{2, 4, 1}, 2, AD::Never},     {{2, 4, 2}, 2, AD::Always}, {{1, 0, 0}, 2, AD::Sometimes},
      {{3, 6, 3}, 6, AD::Sometimes}, {{2, 4, 1}, 0, AD::Never},  {{2, 4, 1}, 4, AD::Never},
  };
  for (const Case& c : cases)
    EXPECT_EQ(affine_divisibility(c.u, c.d), c.expect) << c.u.n << " " << c.u.k << " " << c.u.c;
  EXPECT_EQ(affine_div_exact({2, 4, 2}, 4), std::nullopt);
  EXPECT_EQ(affine_div_exact({2, 4, 2}, 2), rf(1, 2, 1));
}

TEST(QAffine, ZeroAndPoleRegions) {
  // (q; q)_k: 1 ≤ 0 and −k ≤ 0, a contradiction in the constant constraint.
  EXPECT_EQ(qpochhammer_zero_region({{0, 0, 1}, 1, {0, 1, 0}, 1}),
            (AffineRegion{RK::Constraints, {rf(0, 0, 1), rf(0, -1, 0)}}));
  // (q^(−k); q)_n: 0 ≤ k ≤ n − 1.
  EXPECT_EQ(qpochhammer_zero_region({{0, -1, 0}, 1, {1, 0, 0}, 1}),
            (AffineRegion{RK::Constraints, {rf(0, -1, 0), rf(-1, 1, 1)}}));
  // With base q² a factor 1 − q^(k + 2j) can vanish only for even k, a parity condition that
  // linear constraints cannot carry. The exponent 2k + 1 is odd, so no factor vanishes.
  EXPECT_EQ(qpochhammer_zero_region({{0, 1, 0}, 2, {1, 0, 0}, 1}).kind, RK::Undecided);
  EXPECT_EQ(qpochhammer_zero_region({{0, 2, 1}, 2, {1, 0, 0}, 1}).kind, RK::Never);
  // (q^(−k); q)_(−n): a pole where 1 ≤ −k ≤ n.
  EXPECT_EQ(qpochhammer_pole_region({{0, -1, 0}, 1, {-1, 0, 0}, 1}),
            (AffineRegion{RK::Constraints, {rf(0, 1, 1), rf(-1, -1, 0)}}));
  EXPECT_EQ(qpochhammer_pole_region({{0, 1, 0}, 2, {1, 0, 0}, 1}).kind, RK::Undecided);
  EXPECT_EQ(qpochhammer_pole_region({{0, 2, 1}, 2, {1, 0, 0}, 1}).kind, RK::Never);
}

TEST(QAffine, FourierMotzkin) {
  std::optional<std::vector<RationalAffineForm>> r =
      fourier_motzkin_step({rf(-1, 1, 0), rf(0, -1, 0)}, AffineVariable::K);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<RationalAffineForm>{rf(-1, 0, 0)}));
  // Constraints free of the variable stay first; one-sided ones drop out.
  r = fourier_motzkin_step({rf(1, 0, 2), rf(0, 2, 1), rf(1, 1, 0)}, AffineVariable::K);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<RationalAffineForm>{rf(1, 0, 2)}));
  // Multipliers are not normalised: 2k − n ≤ 0 with −3k + 1 ≤ 0 gives 3·(2k − n) + 2·(−3k + 1).
  r = fourier_motzkin_step({rf(-1, 2, 0), rf(0, -3, 1)}, AffineVariable::K);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<RationalAffineForm>{rf(-3, 0, 2)}));
  // 9 × 8 = 72 combinations are refused; 8 × 8 = 64 pass.
  std::vector<RationalAffineForm> many;
  for (int j = 0; j < 9; ++j) many.push_back(rf(j, 1, 0));
  for (int j = 0; j < 8; ++j) many.push_back(rf(j, -1, 0));
  EXPECT_FALSE(fourier_motzkin_step(many, AffineVariable::K).has_value());
  // Dropping one upper bound leaves 8 × 8. The n coefficients of the results run from 1 to 15, so
  // a size of 64 also shows that duplicates are kept.
  many.erase(many.begin());
  r = fourier_motzkin_step(many, AffineVariable::K);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 64U);
  // Eliminating n.
  r = fourier_motzkin_step({rf(1, 0, -5), rf(-1, 1, 0)}, AffineVariable::N);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<RationalAffineForm>{rf(0, 1, -5)}));
}

TEST(QAffine, Bounds) {
  const std::vector<AffineBound> b = {{1, 3}, {1, 5}, {1, 4}};
  EXPECT_EQ(tightest_bound(b, true), (AffineBound{1, 5}));
  EXPECT_EQ(tightest_bound(b, false), (AffineBound{1, 3}));
  // n + 3 and 2n + 5 have different slopes, so neither is tighter for every n and there is no
  // answer.
  EXPECT_EQ(tightest_bound({{1, 3}, {2, 5}}, true), std::nullopt);
  EXPECT_EQ(tightest_bound({}, true), std::nullopt);
  EXPECT_EQ(merge_bound(std::nullopt, {1, 2}, true), (AffineBound{1, 2}));
  EXPECT_EQ(merge_bound(AffineBound{1, 2}, {1, 7}, true), (AffineBound{1, 7}));
  EXPECT_EQ(merge_bound(AffineBound{1, 2}, {1, 7}, false), (AffineBound{1, 2}));
  // With unequal slopes the merge keeps the bound it already had.
  EXPECT_EQ(merge_bound(AffineBound{1, 2}, {3, 0}, false), (AffineBound{1, 2}));
}

TEST(QAffine, ExactQuotient) {
  const RatUniPoly x2m1{{-1, 0, 1}};
  EXPECT_EQ(ratunipoly_exact_quotient(x2m1, RatUniPoly{{-1, 1}}), (RatUniPoly{{1, 1}}));
  EXPECT_EQ(ratunipoly_exact_quotient(x2m1, RatUniPoly{{0, 1}}), std::nullopt);
  EXPECT_EQ(ratunipoly_exact_quotient(x2m1, RatUniPoly{}), std::nullopt);
}

}  // namespace
}  // namespace veltrane::qzeil
