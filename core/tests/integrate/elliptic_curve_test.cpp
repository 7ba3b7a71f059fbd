// Exact elliptic-curve arithmetic over ℚ and the Weierstrass models of
// genus-one curves: the group law, torsion orders, principal functions as
// line products, the three coordinate changes and the pull-back of lines.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/algebraic/elliptic_curve.hpp"
#include "integrate/algebraic/weierstrass_model.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {
namespace {

BigRat q(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}
EcPoint pt(long x, long y) { return EcPoint::affine(q(x), q(y)); }
RationalCoefficients coeffs(std::initializer_list<long> c) {
  RationalCoefficients out;
  for (long v : c) out.push_back(q(v));
  return out;
}

TEST(EllipticCurve, TorsionOrders) {
  const WeierstrassCurve c1{q(0), q(1)};  // Y² = X³ + 1
  const WeierstrassCurve c2{q(0), q(-2)};
  struct Row {
    WeierstrassCurve curve;
    EcPoint P;
    bool found;
    std::uint32_t n;
  };
  for (const Row& r :
       std::vector<Row>{{c1, pt(2, 3), true, 6},
                        {c1, pt(-1, 0), true, 2},
                        {c1, pt(0, 1), true, 3},
                        {c1, EcPoint::at_infinity(), true, 1},
                        {c2, pt(3, 5), false, 12},
                        // The same points on the curves scaled by u = 2
                        // (A/u⁴, B/u⁶): rational coefficients.
                        {WeierstrassCurve{q(0), q(1, 64)}, EcPoint::affine(q(1, 2), q(3, 8)), true, 6},
                        {WeierstrassCurve{q(0), q(-1, 32)}, EcPoint::affine(q(3, 4), q(5, 8)), false, 12}}) {
    ASSERT_TRUE(ec_on_curve(r.curve, r.P));
    const TorsionOrder t = ec_torsion_order(r.curve, r.P);
    EXPECT_EQ(t.found, r.found);
    EXPECT_EQ(t.n, r.n);
  }
  EXPECT_FALSE(ec_on_curve(c1, pt(2, 4)));
  EXPECT_EQ(weierstrass_discriminant(q(0), q(1)), q(-432));
}

TEST(EllipticCurve, GroupLawAndMultiples) {
  const WeierstrassCurve c{q(0), q(1)};
  const EcPoint P = pt(2, 3);
  // 2P = (0, 1), 3P = (−1, 0), and the law agrees with repeated addition.
  EXPECT_EQ(ec_add(c, P, P), pt(0, 1));
  EXPECT_EQ(ec_add(c, ec_add(c, P, P), P), pt(-1, 0));
  EXPECT_EQ(ec_add(c, P, ec_neg(P)), EcPoint::at_infinity());
  EXPECT_EQ(ec_add(c, EcPoint::at_infinity(), P), P);
  EXPECT_EQ(*ec_mul(c, 0, P), EcPoint::at_infinity());
  EXPECT_EQ(*ec_mul(c, 5, EcPoint::at_infinity()), EcPoint::at_infinity());
  EXPECT_EQ(*ec_mul(c, 5, P), ec_neg(P));
  EXPECT_EQ(*ec_mul(c, 6, P), EcPoint::at_infinity());
  // On Y² = X³ − 2, k·(3, 5) stays on the curve; its height grows like k².
  const WeierstrassCurve c2{q(0), q(-2)};
  EcPoint R = EcPoint::at_infinity();
  for (int k = 1; k <= 9; ++k) R = ec_add(c2, R, pt(3, 5));
  const auto M = ec_mul(c2, 9, pt(3, 5));
  ASSERT_TRUE(M.has_value());
  EXPECT_EQ(*M, R);
  EXPECT_TRUE(ec_on_curve(c2, *M));
}

TEST(EllipticCurve, MultiplesStopOnSizeAndBudget) {
  const WeierstrassCurve c2{q(0), q(-2)};
  // 2^12·P would have coordinates of tens of millions of bits: stopped, not
  // computed.
  EXPECT_FALSE(ec_mul(c2, std::uint64_t{1} << 12, pt(3, 5)).has_value());
  request_cancel();
  const auto stopped = ec_mul(c2, 3, pt(3, 5));
  clear_cancel();
  EXPECT_FALSE(stopped.has_value());
}

TEST(EllipticCurve, LineSteps) {
  const WeierstrassCurve c{q(0), q(1)};
  const LineStep none = ec_add_with_lines(c, EcPoint::at_infinity(), pt(2, 3));
  EXPECT_TRUE(none.numerator.empty() && none.denominator.empty());
  EXPECT_EQ(none.sum, pt(2, 3));
  const LineStep two = ec_double_with_lines(c, pt(-1, 0));
  ASSERT_EQ(two.numerator.size(), 1u);
  EXPECT_EQ(two.numerator[0], (LineFactor{q(-1), std::nullopt}));
  EXPECT_TRUE(two.denominator.empty());
  EXPECT_EQ(two.sum, EcPoint::at_infinity());
  // Tangent at (2, 3): slope 2, intercept −1, meeting again at 2P = (0, 1).
  const LineStep tan = ec_add_with_lines(c, pt(2, 3), pt(2, 3));
  EXPECT_EQ(tan.numerator, (std::vector<LineFactor>{{q(2), q(-1)}}));
  EXPECT_EQ(tan.denominator, (std::vector<LineFactor>{{q(0), std::nullopt}}));
  EXPECT_EQ(tan.sum, pt(0, 1));
}

TEST(EllipticCurve, PrincipalFunctions) {
  const WeierstrassCurve c{q(0), q(1)};
  const EcPoint P = pt(2, 3);
  const auto pair = principal_function_lines(c, {{P, 1}, {ec_neg(P), 1}});
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->numerator, (std::vector<LineFactor>{{q(2), std::nullopt}}));
  EXPECT_TRUE(pair->denominator.empty());
  EXPECT_FALSE(principal_function_lines(c, {{P, 1}}).has_value());
  // 6·(P) − 6·(O) is principal since P has order 6; the function has
  // valuation 6 at P: its factors vanish at P with total multiplicity 6.
  const auto six = principal_function_lines(c, {{P, 6}});
  ASSERT_TRUE(six.has_value());
  EXPECT_FALSE(six->numerator.empty());
  // −k terms invert the factors of +k terms.
  const auto neg = principal_function_lines(c, {{P, -6}});
  ASSERT_TRUE(neg.has_value());
  EXPECT_EQ(neg->numerator.size() + neg->denominator.size(), six->numerator.size() + six->denominator.size());
  // Q = 16·(3, 5) on y² = x³ − 2 has infinite order and ~500-bit
  // coordinates: the running sum 40·Q of 40·(Q) − 40·(Q) would have ~800,000
  // bits, and the construction stops at the size limit instead; a pending
  // cancellation stops it too.
  const WeierstrassCurve c2{q(0), q(-2)};
  const EcPoint Q = *ec_mul(c2, 16, pt(3, 5));
  EXPECT_FALSE(principal_function_lines(c2, {{Q, 40}, {Q, -40}}).has_value());
  EXPECT_TRUE(principal_function_lines(c2, {{Q, 2}, {Q, -2}}).has_value());
  request_cancel();
  const auto stopped = principal_function_lines(c, {{P, 6}});
  clear_cancel();
  EXPECT_FALSE(stopped.has_value());

  LineProduct lp{{{q(1), q(2)}, {q(3), std::nullopt}}, {{q(3), std::nullopt}}};
  cancel_common_lines(lp);
  EXPECT_EQ(lp.numerator, (std::vector<LineFactor>{{q(1), q(2)}}));
  EXPECT_TRUE(lp.denominator.empty());
  LineProduct mixed{{{q(3), q(0)}}, {{q(3), std::nullopt}}};
  cancel_common_lines(mixed);
  EXPECT_EQ(mixed.numerator.size(), 1u);
  EXPECT_EQ(mixed.denominator.size(), 1u);
  // Repeated factors cancel one for one; what is left keeps its order.
  const LineFactor a{q(1), q(2)}, b{q(5), std::nullopt}, cc{q(-1), q(0)}, d{q(7), q(7)};
  LineProduct many{{a, a, b, cc}, {cc, a, d, a, a}};
  cancel_common_lines(many);
  EXPECT_EQ(many.numerator, (std::vector<LineFactor>{b}));
  EXPECT_EQ(many.denominator, (std::vector<LineFactor>{d, a}));
}

TEST(WeierstrassModels, Cubics) {
  const auto S = short_weierstrass_from_cubic(coeffs({0, -1, 0, 1}));
  ASSERT_TRUE(S.has_value());
  EXPECT_EQ(S->A, q(-1));
  EXPECT_EQ(S->B, q(0));
  EXPECT_FALSE(short_weierstrass_from_cubic(coeffs({1, 3, 3, 1})).has_value());  // (x + 1)³
  EXPECT_FALSE(short_weierstrass_from_cubic(coeffs({1, 0, 1})).has_value());
  // A non-monic cubic with an x² term maps its points onto the curve.
  const RationalCoefficients P = coeffs({1, 0, 3, 2});  // 2x³ + 3x² + 1 through (0, 1)
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const auto m = weierstrass_model_of_cubic(P, pool, x, pool.func("sqrt", {x}));
  ASSERT_TRUE(m.has_value());
  const auto img = place_to_point(*m, q(0), q(1), false);
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(ec_on_curve(m->curve, *img));
  EXPECT_FALSE(place_to_point(*m, q(0), q(1), true).has_value());
}

TEST(WeierstrassModels, QuarticWithRoot) {
  const auto C = cubic_at_quartic_root(coeffs({-1, 0, 0, 0, 1}), q(1));
  ASSERT_TRUE(C.has_value());
  EXPECT_EQ(*C, coeffs({1, 4, 6, 4}));
  EXPECT_FALSE(cubic_at_quartic_root(coeffs({-1, 0, 0, 0, 1}), q(2)).has_value());
  // y² = x⁴ − 1 at the root 1: the place (−1, 0) maps onto the curve, (1, 0)
  // is O (no image).
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const auto m = weierstrass_model_at_root(coeffs({-1, 0, 0, 0, 1}), q(1), pool, x, x);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->a3, q(4));
  EXPECT_EQ(m->a2, q(6));
  const auto img = place_to_point(*m, q(-1), q(0), false);
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(ec_on_curve(m->curve, *img));
  EXPECT_FALSE(place_to_point(*m, q(1), q(0), false).has_value());
}

TEST(WeierstrassModels, QuarticWithPoint) {
  const auto M = quartic_point_model(coeffs({1, 0, 0, 0, 1}), q(0), q(1));
  ASSERT_TRUE(M.has_value());
  EXPECT_EQ(M->cubic, coeffs({0, 8, 0, -8}));
  EXPECT_EQ(M->c, q(0));
  EXPECT_FALSE(quartic_point_model(coeffs({1, 0, 0, 0, 1}), q(0), q(0)).has_value());
  EXPECT_FALSE(quartic_point_model(coeffs({1, 0, 0, 0, 1}), q(0), q(2)).has_value());
  EXPECT_FALSE(quartic_point_to_cubic(*M, q(0), q(1)).has_value());
  // y² = x⁴ + 2x + 1 at (0, 1): both places over x = 1 land on the
  // Weierstrass curve; the base point is O and the other place over 0,
  // (0, −1), has no image either.
  const RationalCoefficients P = coeffs({1, 2, 0, 0, 1});
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const auto m = weierstrass_model_at_point(P, q(0), q(1), pool, x, pool.func("sqrt", {x}));
  ASSERT_TRUE(m.has_value());
  for (const auto& [px, py] : std::vector<std::pair<long, long>>{{1, 2}, {1, -2}}) {
    const auto img = place_to_point(*m, q(px), q(py), false);
    ASSERT_TRUE(img.has_value());
    EXPECT_TRUE(ec_on_curve(m->curve, *img)) << px << ", " << py;
  }
  EXPECT_FALSE(place_to_point(*m, q(0), q(1), false).has_value());
  EXPECT_FALSE(place_to_point(*m, q(0), q(-1), false).has_value());
}

// A pulled-back line vanishes at a place whose image lies on the line: the
// vertical through the image and a sloped line through it, in each model,
// with y the positive root √P(x).
TEST(WeierstrassModels, LinesPullBack) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  struct Case {
    RationalCoefficients P;
    int kind;
    long px, py;
  };
  const std::vector<Case> cases{{coeffs({1, 0, 3, 2}), 0, 0, 1},       // 2x³ + 3x² + 1 at (0, 1)
                                {coeffs({-1, 0, 0, 0, 1}), 1, -1, 0},  // x⁴ − 1, root 1, at (−1, 0)
                                {coeffs({1, 2, 0, 0, 1}), 2, 1, 2}};   // x⁴ + 2x + 1, point (0, 1), at (1, 2)
  for (const Case& c : cases) {
    QPoly Pq(c.P.begin(), c.P.end());
    const ExprId y = pool.func("sqrt", {qpoly_to_expr(Pq, x, pool)});
    std::optional<WeierstrassModel> m = c.kind == 0   ? weierstrass_model_of_cubic(c.P, pool, x, y)
                                        : c.kind == 1 ? weierstrass_model_at_root(c.P, q(1), pool, x, y)
                                                      : weierstrass_model_at_point(c.P, q(0), q(1), pool, x, y);
    ASSERT_TRUE(m.has_value());
    const auto img = place_to_point(*m, q(c.px), q(c.py), false);
    ASSERT_TRUE(img.has_value());
    ASSERT_TRUE(ec_on_curve(m->curve, *img));
    const BigRat slope = q(1, 2);
    const LineFactor through{slope, BigRat(img->y - slope * img->x)};
    const LineFactor vertical{img->x, std::nullopt};
    const LineFactor elsewhere{BigRat(img->x + 1), std::nullopt};
    const double px = static_cast<double>(c.px);
    for (const LineFactor& f : {through, vertical}) {
      const auto v = eval_f64_at(line_to_expr(*m, f), x, px, pool);
      ASSERT_TRUE(v.has_value()) << c.kind;
      EXPECT_NEAR(*v, 0.0, 1e-9) << c.kind;
    }
    const auto off = eval_f64_at(lines_product_expr(pool, *m, {elsewhere, vertical}), x, px + 0.37, pool);
    ASSERT_TRUE(off.has_value());
    EXPECT_GT(std::abs(*off), 1e-6);
    EXPECT_EQ(lines_product_expr(pool, *m, {}), pool.integer(1));
  }
}

}  // namespace
}  // namespace veltrane
