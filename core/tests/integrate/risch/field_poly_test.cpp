/*
 * Checks the generic polynomial arithmetic over a field, instantiated for ℚ and for ℚ(x).
 * Coefficients are stored with the constant term first, and zero is the empty vector. The first
 * test fixes the conventions for zero, constant and untrimmed input, the second tests algebraic
 * identities on random data, and the third uses coefficients that really depend on x. Gcds are
 * expected to be monic, which is what allows direct comparison.
 */
#include "integrate/risch/field_poly.hpp"

#include <gtest/gtest.h>

#include <random>

#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using risch_test::rf;

TEST(RischFieldPoly, EdgeCasesOverQ) {
  const QPoly a = qp({-1, 0, 1});
  EXPECT_TRUE(poly_mul<QField>({}, a).empty());
  // Trailing zeros in the operands must not survive: 1 · 2 gives the single coefficient 2,
  // otherwise size and degree would disagree.
  EXPECT_EQ(poly_mul<QField>(QPoly{1, 0}, QPoly{2, 0, 0}), qp({2}));  // untrimmed operands
  EXPECT_TRUE(poly_sub<QField>(a, a).empty());
  EXPECT_TRUE(poly_add<QField>(a, poly_sub<QField>({}, a)).empty());
  EXPECT_TRUE(poly_scale<QField>(a, BigRat(0)).empty());

  auto [q0, r0] = poly_divrem<QField>(qp({1, 1}), a);  // deg a < deg b
  EXPECT_TRUE(q0.empty());
  EXPECT_EQ(r0, qp({1, 1}));
  auto [qz, rz] = poly_divrem<QField>({}, a);
  EXPECT_TRUE(qz.empty() && rz.empty());
  // (x² − 1)/(2x + 2) = x/2 − 1/2, a division whose leading coefficient is not 1.
  auto [q, r] = poly_divrem<QField>(a, qp({2, 2}));
  EXPECT_EQ(q, (QPoly{BigRat(-1, 2), BigRat(1, 2)}));
  EXPECT_TRUE(r.empty());

  // For two zero inputs the cofactors are 1 and 0, so s·a + t·b = g still holds with g = 0.
  auto [g00, s00, t00] = poly_gcdex<QField>({}, {});
  EXPECT_TRUE(g00.empty());
  EXPECT_EQ(s00, qp({1}));
  EXPECT_TRUE(t00.empty());
  // 4x + 2 becomes monic as x + 1/2, and the factor 1/4 used for that has to appear in the
  // cofactor.
  auto [ga, sa, ta] = poly_gcdex<QField>(qp({2, 4}), {});
  EXPECT_EQ(ga, (QPoly{BigRat(1, 2), BigRat(1)}));
  EXPECT_EQ(sa, (QPoly{BigRat(1, 4)}));
  EXPECT_TRUE(ta.empty());
  auto [gb, sb, tb] = poly_gcdex<QField>({}, qp({2, 4}));
  EXPECT_EQ(gb, (QPoly{BigRat(1, 2), BigRat(1)}));
  EXPECT_TRUE(sb.empty());
  EXPECT_EQ(tb, (QPoly{BigRat(1, 4)}));

  const QPoly b = qp({1, 2, 1});
  auto [g, s, t] = poly_gcdex<QField>(a, b);
  EXPECT_EQ(g, qp({1, 1}));
  EXPECT_EQ(poly_add<QField>(poly_mul<QField>(s, a), poly_mul<QField>(t, b)), g);

  // −x inverts x modulo x² + 1 because −x² ≡ 1. The next line has no inverse, as x + 1 divides x²
  // − 1. Modulo a non-zero constant everything is congruent to 0, so the inverse is the zero
  // polynomial and not a failure.
  EXPECT_EQ(poly_invmod<QField>(qp({0, 1}), qp({1, 0, 1})), qp({0, -1}));
  EXPECT_FALSE(poly_invmod<QField>(qp({1, 1}), a));
  EXPECT_EQ(poly_invmod<QField>(qp({1, 1}), qp({3})), QPoly{});
}

// Bézout identity and the division identity on random inputs, over ℚ and
// over ℚ(x) with the same data embedded as constants.
TEST(RischFieldPoly, RandomIdentitiesOverQAndQx) {
  std::mt19937_64 rng(66);
  for (int round = 0; round < 60; ++round) {
    // Multiplying a shared factor into both operands keeps the gcd from being trivial in most
    // rounds. The fixed seed makes a failure repeatable.
    QPoly common = risch_test::random_qpoly(rng, 3);
    QPoly a = poly_mul<QField>(risch_test::random_qpoly(rng, 5), common);
    QPoly b = poly_mul<QField>(risch_test::random_qpoly(rng, 5), common);
    auto [g, s, t] = poly_gcdex<QField>(a, b);
    EXPECT_EQ(poly_add<QField>(poly_mul<QField>(s, a), poly_mul<QField>(t, b)), g);
    EXPECT_EQ(g, poly_gcd<QField>(a, b));
    if (!a.empty() || !b.empty()) {
      EXPECT_EQ(g, qpoly_gcd(a, b));
    }
    if (!b.empty()) {
      auto [q, r] = poly_divrem<QField>(a, b);
      // A constant divisor leaves remainder zero, so this comparison relies on the zero polynomial
      // having a degree below 0.
      EXPECT_LT(qpoly_degree(r), qpoly_degree(b));
      EXPECT_EQ(poly_add<QField>(poly_mul<QField>(q, b), r), a);
    }
    FieldPoly<RatFnField> ax, bx;
    for (const BigRat& c : a) ax.push_back(RatFn::from_rational(c));
    for (const BigRat& c : b) bx.push_back(RatFn::from_rational(c));
    FieldPoly<RatFnField> gx = poly_gcd<RatFnField>(ax, bx);
    // A monic gcd does not change when the coefficient field grows from ℚ to ℚ(x), so the sizes
    // must agree; the assertion also keeps the index loop in range.
    ASSERT_EQ(gx.size(), g.size());
    for (std::size_t i = 0; i < g.size(); ++i) EXPECT_EQ(gx[i], RatFn::from_rational(g[i]));
  }
}

TEST(RischFieldPoly, GcdexOverQxWithRationalCoefficients) {
  // (y − x)(y + 1/x) and (y − x)·y² over ℚ(x): gcd y − x.
  const FieldPoly<RatFnField> lin = {RatFn::neg(rf({0, 1})), RatFn::from_i64(1)};
  const FieldPoly<RatFnField> a = poly_mul<RatFnField>(lin, {rf({1}, {0, 1}), RatFn::from_i64(1)});
  // This is 3·(y − x)·y²; the constant 3 must vanish from the gcd, which is monic in y.
  const FieldPoly<RatFnField> b = poly_mul<RatFnField>(lin, {RatFn::from_i64(0), RatFn::from_i64(0), rf({3})});
  auto [g, s, t] = poly_gcdex<RatFnField>(a, b);
  EXPECT_EQ(g, lin);
  EXPECT_EQ(poly_add<RatFnField>(poly_mul<RatFnField>(s, a), poly_mul<RatFnField>(t, b)), g);
}

}  // namespace
}  // namespace veltrane
