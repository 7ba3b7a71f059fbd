/*
 * Tests the integration of rational functions whose coefficients lie in K = ℚ(√2). A successful
 * result is a rational part, numerator over denominator, plus a sum of coefficient · log(x − root)
 * with coefficients and roots in K. An empty result means the routine gives no answer, which is
 * not a proof that none exists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "integrate/risch/k_rational_integrate.hpp"
#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;

// Elements of K are polynomials in y taken modulo y² − 2, so {0, 1} stands for √2 and {0, −1} for
// −√2.
const NumberField kKriField{qp({-2, 0, 1})};  // y² = 2

AlgebraicConstants kri_sqrt2() {
  AlgebraicConstants c;
  c.kind = AlgebraicConstants::Kind::SquareRoot;
  c.n = 2;
  return c;
}

// Builds a polynomial in x with integer coefficients embedded in K, constant term first. Trimming
// drops leading zeros.
KPoly kri_poly(std::initializer_list<long> cs) {
  KPoly p;
  for (long c : cs) p.push_back(kKriField.from_i64(c));
  return kpoly_trim(std::move(p));
}

const QPoly kKriY = qp({0, 1});

TEST(RischKRational, LogTermsOverK) {
  // √2/(x² − 2): roots √2 then −√2, residues 1/2 and −1/2.
  auto r = k_rational_integrate(kKriField, kri_sqrt2(), KPoly{kKriY}, kri_poly({-2, 0, 1}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(kpoly_trim(r->numerator).empty());
  EXPECT_EQ(r->denominator, kri_poly({1}));
  ASSERT_EQ(r->logs.size(), 2u);
  // The residue at a root is a/d′: √2/(2·√2) = 1/2 at √2, and −1/2 at −√2. The order of the terms
  // is part of the expectation.
  EXPECT_EQ(r->logs[0].coefficient, QPoly{BigRat(1, 2)});
  EXPECT_EQ(r->logs[0].root, kKriY);
  EXPECT_EQ(r->logs[1].coefficient, QPoly{BigRat(-1, 2)});
  EXPECT_EQ(r->logs[1].root, qp({0, -1}));
}

TEST(RischKRational, HermitePart) {
  // √2/(x − 1)² = (−√2/(x − 1))′.
  auto r = k_rational_integrate(kKriField, kri_sqrt2(), KPoly{kKriY}, kri_poly({1, -2, 1}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->numerator, (KPoly{qp({0, -1})}));
  EXPECT_EQ(r->denominator, kri_poly({-1, 1}));
  EXPECT_TRUE(r->logs.empty());
}

TEST(RischKRational, AnswersNothing) {
  struct Case {
    const char* what;
    KPoly a, d;
    AlgebraicConstants c;
  };
  AlgebraicConstants pair;
  pair.kind = AlgebraicConstants::Kind::SquareRootPair;
  pair.n = 2;
  pair.b = 3;
  // The second row uses the denominator that succeeds with a single square root, so only the
  // constants differ. In the fourth, (x² − 1)/(x − 1) = x + 1 leaves no fractional part. The last
  // has roots ±√3, which ℚ(√2) does not contain.
  const std::vector<Case> cases = {
      {"degree 3 squarefree part", KPoly{kKriY}, kri_poly({0, -1, 0, 1}), kri_sqrt2()},
      {"quadratic without a single square root", KPoly{kKriY}, kri_poly({-2, 0, 1}), pair},
      {"constant denominator", kri_poly({1, 1}), kri_poly({3}), kri_sqrt2()},
      {"a polynomial", kri_poly({-1, 0, 1}), kri_poly({-1, 1}), kri_sqrt2()},
      {"roots outside K", kri_poly({1}), kri_poly({-3, 0, 1}), kri_sqrt2()},
  };
  for (const auto& c : cases) EXPECT_FALSE(k_rational_integrate(kKriField, c.c, c.a, c.d)) << c.what;
}

TEST(RischKRational, LinearDenominatorAnyField) {
  AlgebraicConstants pair;
  pair.kind = AlgebraicConstants::Kind::SquareRootPair;
  pair.n = 2;
  pair.b = 3;
  // A linear denominator has its root in K already, so no square root is needed and the pair is
  // accepted: 3/(x − 1) gives 3·log(x − 1).
  auto r = k_rational_integrate(kKriField, pair, kri_poly({3}), kri_poly({-1, 1}));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->logs.size(), 1u);
  EXPECT_EQ(r->logs[0].coefficient, qp({3}));
  EXPECT_EQ(r->logs[0].root, qp({1}));
}

}  // namespace
}  // namespace veltrane
