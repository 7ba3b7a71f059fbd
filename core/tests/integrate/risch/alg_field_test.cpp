/*
 * Checks arithmetic and differentiation of elements of ℚ(x)[α]/(q), where an element is the list
 * of its coefficients in powers of α, lowest first. The expected values are worked out by hand for
 * radicals αⁿ = p(x); on a general cubic q, identities between the operations take their place.
 * Both numerator and denominator of each rf are also written lowest power first.
 */
#include "integrate/risch/alg_field.hpp"

#include <gtest/gtest.h>

#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using risch_test::rf;

TEST(RischAlgField, SquareRootOfX) {
  const AlgField f = AlgField::radical(2, qp({0, 1}));
  const AlgElem alpha = AlgField::generator();
  // Differentiating α² = x gives 2α·α′ = 1, so α′ = 1/(2α) = α/(2x).
  EXPECT_TRUE(alg_poly_eq(f.dalpha, {RatFn::from_i64(0), rf({1}, {0, 2})}));
  EXPECT_TRUE(alg_poly_eq(f.mul(alpha, alpha), {rf({0, 1})}));
  EXPECT_TRUE(alg_poly_eq(*f.inv(alpha), {RatFn::from_i64(0), rf({1}, {0, 1})}));
  EXPECT_TRUE(alg_poly_eq(f.derivative(alpha), f.dalpha));
  EXPECT_TRUE(alg_poly_eq(*f.pow(alpha, -2), {rf({1}, {0, 1})}));
  EXPECT_TRUE(alg_poly_eq(*f.pow({}, 0), {RatFn::from_i64(1)}));
  // Zero has no inverse, so its negative powers give no value, while its power 0 is 1 by the line
  // above.
  EXPECT_FALSE(f.pow({}, -1));
  EXPECT_FALSE(f.pow(alpha, kMaxRischExponent + 1));
  // α⁹ = (α²)⁴·α = x⁴·α.
  EXPECT_TRUE(alg_poly_eq(*f.pow(alpha, 9), {RatFn::from_i64(0), rf({0, 0, 0, 0, 1})}));
  EXPECT_TRUE(f.from_i64(0).empty());
  EXPECT_TRUE(f.reduce(RatFn::from_i64(0)).empty());
  EXPECT_TRUE(alg_poly_eq({rf({3}), RatFn::from_i64(0)}, {rf({3})}));
  EXPECT_TRUE(alg_poly_eq(f.derivative({rf({1}, {1, 1})}), {rf({-1}, {1, 2, 1})}));
}

TEST(RischAlgField, OtherRadicalsAndReducible) {
  const AlgField lin = AlgField::radical(1, qp({1, 0, 1}));
  EXPECT_TRUE(alg_poly_eq(lin.reduce(AlgField::generator()), {rf({1, 0, 1})}));
  EXPECT_TRUE(alg_poly_eq(lin.dalpha, {rf({0, 2})}));
  const AlgField cube = AlgField::radical(3, qp({1, 0, 1}));
  // From α³ = x² + 1, α′ = 2x/(3α²) = 2x·α/(3x² + 3).
  EXPECT_TRUE(alg_poly_eq(cube.dalpha, {RatFn::from_i64(0), rf({0, 2}, {3, 0, 3})}));
  // q = y² − x² is reducible: α − x is a zero divisor.
  const AlgField red = AlgField::make({qp({0, 0, -1}), QPoly{}, qp({1})});
  // (α − x)(α + x) = α² − x² = 0, so no inverse can exist.
  EXPECT_FALSE(red.inv({RatFn::neg(rf({0, 1})), RatFn::from_i64(1)}));
  EXPECT_NE(risch_test::panic_message([&] { (void)AlgField::radical(2, QPoly{}); }).find("q is separable"),
            std::string::npos);
}

// The derivation is a derivation: D(ab) = D(a)b + aD(b) and D(a⁻¹) = −D(a)/a²,
// over q = y³ − x·y − 1 (a general, non-radical q).
TEST(RischAlgField, LeibnizRuleOnAGeneralCurve) {
  const AlgField f = AlgField::make({qp({-1}), qp({0, -1}), QPoly{}, qp({1})});
  const AlgElem a = {rf({1, 1}), rf({2}, {0, 1}), rf({0, 0, 1})};
  const AlgElem b = {rf({0, 1}, {3, 1}), rf({-1})};
  EXPECT_TRUE(alg_poly_eq(f.derivative(f.mul(a, b)), f.add(f.mul(f.derivative(a), b), f.mul(a, f.derivative(b)))));
  const AlgElem ia = *f.inv(a);
  EXPECT_TRUE(alg_poly_eq(f.mul(ia, a), f.from_i64(1)));
  EXPECT_TRUE(alg_poly_eq(f.derivative(ia), f.neg(f.mul(f.derivative(a), f.mul(ia, ia)))));
  // q(α) = 0 and its derivative vanish.
  const AlgElem al = AlgField::generator();
  // Zero is the empty list, so α³ − x·α − 1 must reduce to no coefficients.
  const AlgElem qa = f.add(f.add(*f.pow(al, 3), f.neg(f.mul({rf({0, 1})}, al))), f.from_i64(-1));
  EXPECT_TRUE(qa.empty());
}

}  // namespace
}  // namespace veltrane
