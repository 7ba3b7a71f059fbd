/*
 * Checks how irrational constants in an expression are recognised, turned into a number field and
 * used as coefficients of polynomials in x. Classification picks the shape of the constants, the
 * field is built from that result together with an image for each root, and the conversions to and
 * from expressions use both. Several refusals are checked too, since a constant that does not fit
 * must give no value rather than a wrong field.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/constant_field_expr.hpp"
#include "kernel/display.hpp"
#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;

class RischConstantField : public ::testing::Test {
 protected:
  // The pool must stay declared before x, because members are initialised in declaration order and
  // x is created from it.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId sq(ExprId a) { return pool.func("sqrt", {a}); }
  ExprId root(std::int32_t n, std::int32_t m) { return pool.pow(I(n), pool.rational_i32(1, m)); }
};

TEST_F(RischConstantField, RationalSqrt) {
  // 9/4 passes because numerator and denominator are both squares; 2 and −4 have no rational root.
  EXPECT_EQ(rational_sqrt(BigRat(9, 4)), BigRat(3, 2));
  EXPECT_EQ(rational_sqrt(BigRat(2)), std::nullopt);
  EXPECT_EQ(rational_sqrt(BigRat(-4)), std::nullopt);
  EXPECT_EQ(rational_sqrt(BigRat(0)), BigRat(0));
}

TEST_F(RischConstantField, SmallBuilders) {
  const ExprId t = pool.func("exp", {x});
  // Power 0 gives the constant 1 and power 1 gives t itself; other powers multiply the exponent,
  // so −1 gives exp(−1·x) rather than a power node on t.
  EXPECT_EQ(exp_power_expr(0, x, t, pool), I(1));
  EXPECT_EQ(exp_power_expr(1, x, t, pool), t);
  EXPECT_EQ(exp_power_expr(-1, x, t, pool), pool.func("exp", {pool.mul({I(-1), x})}));
  EXPECT_EQ(exp_power_expr(2, x, t, pool), pool.func("exp", {pool.mul({I(2), x})}));
  // The trailing zero of the denominator is dropped: no power node.
  EXPECT_EQ(ratfn_to_expr(qp({1, 1}), QPoly{BigRat(1), BigRat(0)}, x, pool), qpoly_to_expr(qp({1, 1}), x, pool));
  // Scaling keeps the trailing zero coefficient, so the size stays 2.
  const QPoly scaled = scale_qpoly_by_int(QPoly{BigRat(1), BigRat(0)}, 3);
  EXPECT_EQ(scaled.size(), 2u);
}

// Which constants make a field, and which shape.
TEST_F(RischConstantField, Classification) {
  using K = AlgebraicConstants::Kind;
  struct Case {
    const char* what;
    ExprId e;
    std::optional<K> kind;
  };
  // An empty kind means refusal. Perfect powers such as 8^(1/3) = 2 are rational, and 9^(1/4)
  // fails because y⁴ − 9 = (y² − 3)(y² + 3). Refusal does not always mean a reducible polynomial:
  // y¹⁰⁰⁰ − 2 is irreducible, and 2^(2/3) is irrational, yet both are turned down. A root that
  // occurs twice counts once.
  const std::vector<Case> cases = {
      {"sqrt(2)*x", pool.mul({sq(I(2)), x}), K::SquareRoot},
      {"sqrt(2) twice", pool.add({sq(I(2)), pool.mul({sq(I(2)), x})}), K::SquareRoot},
      {"sqrt(4)", pool.mul({sq(I(4)), x}), std::nullopt},
      {"sqrt(1)", pool.mul({sq(I(1)), x}), std::nullopt},
      {"sqrt(-2)", pool.mul({sq(I(-2)), x}), std::nullopt},
      {"8^(1/3)", pool.mul({root(8, 3), x}), std::nullopt},
      {"9^(1/3)", pool.mul({root(9, 3), x}), K::IntegerRoot},
      {"cbrt(5)", pool.mul({pool.func("cbrt", {I(5)}), x}), K::IntegerRoot},
      {"2^(2/3)", pool.mul({pool.pow(I(2), pool.rational_i32(2, 3)), x}), std::nullopt},
      {"sqrt(2)+sqrt(3)", pool.add({sq(I(2)), sq(I(3)), x}), K::SquareRootPair},
      {"sqrt(2) and 5^(1/3)", pool.add({sq(I(2)), root(5, 3), x}), std::nullopt},
      {"three square roots", pool.add({sq(I(2)), sq(I(3)), sq(I(5)), x}), std::nullopt},
      {"exp(sqrt(2)*x)", pool.func("exp", {pool.mul({sq(I(2)), x})}), K::SquareRoot},
      {"sqrt(sqrt(2)+x)", sq(pool.add({sq(I(2)), x})), std::nullopt},
      // Reducible minimal polynomials: no field, so no false proof.
      {"sqrt(8) - 2 sqrt(2)", pool.add({sq(I(8)), pool.mul({I(-2), sq(I(2))})}), std::nullopt},
      {"4^(1/4)", pool.mul({root(4, 4), x}), std::nullopt},
      {"9^(1/4)", pool.mul({root(9, 4), x}), std::nullopt},
      {"8^(1/6)", pool.mul({root(8, 6), x}), std::nullopt},
      {"2^(1/4)", pool.mul({root(2, 4), x}), K::IntegerRoot},
      {"2^(1/1000)", pool.mul({root(2, 1000), x}), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = classify_algebraic_constants(c.e, pool);
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->kind, *c.kind) << c.what;
    }
  }
}

TEST_F(RischConstantField, PairField) {
  auto c = classify_algebraic_constants(pool.add({sq(I(3)), sq(I(2)), x}), pool);
  ASSERT_TRUE(c);
  // The roots were written with 3 first, but the smaller radicand is stored in n.
  EXPECT_EQ(c->n, 2);
  EXPECT_EQ(c->b, 3);
  const ConstantField cf = number_field_from_constants(*c);
  // With γ = √2 + √3, γ² = 5 + 2√6, so (γ² − 5)² = 24 and γ⁴ − 10γ² + 1 = 0.
  EXPECT_EQ(cf.field.m, qp({1, 0, -10, 0, 1}));
  // The images square to 2 and 3.
  ASSERT_EQ(cf.images.size(), 2u);
  EXPECT_EQ(cf.field.mul(cf.images[0].second, cf.images[0].second), cf.field.from_i64(2));
  EXPECT_EQ(cf.field.mul(cf.images[1].second, cf.images[1].second), cf.field.from_i64(3));
  // The input is γ³ = 2√2 + 6√3 + 9√2 + 3√3 = 11√2 + 9√3. This also fixes the signs of the roots,
  // which the squares above leave open.
  const ExprId back = field_elem_to_expr(qp({0, 0, 0, 1}), *c, pool);
  EXPECT_EQ(back, pool.add({pool.mul({I(11), sq(I(2))}), pool.mul({I(9), sq(I(3))})}));
}

TEST_F(RischConstantField, ExpressionsOverK) {
  const ExprId s = sq(I(2));
  // Here y stands for √2. A KPoly lists coefficients by power of x, and each coefficient is itself
  // a polynomial in y, so x·√2 + 3 becomes {3, y}.
  const NumberField k{qp({-2, 0, 1})};
  const QPoly y = qp({0, 1});
  auto p = expr_to_sqrt_kpoly(pool.add({pool.mul({x, s}), I(3)}), x, s, k, pool);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (KPoly{qp({3}), y}));
  EXPECT_EQ(sqrt_kpoly_to_expr(*p, x, s, pool), pool.add({I(3), pool.mul({s, x})}));

  const ExprId inv = pool.pow(pool.add({x, s}), I(-1));
  // A denominator containing x is no polynomial, so the same expression needs the fraction form
  // below, 1/(y + x).
  EXPECT_FALSE(expr_to_sqrt_kpoly(inv, x, s, k, pool));
  auto f = expr_to_sqrt_kratfn(inv, x, s, k, pool);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first, (KPoly{qp({1})}));
  EXPECT_EQ(f->second, (KPoly{y, qp({1})}));

  // A negative power of a constant stays polynomial: 1/√2 = √2/2, which is y/2.
  auto half = expr_to_sqrt_kpoly(pool.pow(s, I(-1)), x, s, k, pool);
  ASSERT_TRUE(half);
  EXPECT_EQ(*half, (KPoly{QPoly{BigRat(0), BigRat(1, 2)}}));

  // 2⁷⁰ lies beyond the 64-bit range, and the conversion refuses it.
  BigInt big(1);
  big <<= 70;
  EXPECT_FALSE(expr_to_sqrt_kpoly(pool.from_number(ExactNumber(big)), x, s, k, pool));
  EXPECT_FALSE(expr_to_sqrt_kratfn(pool.pow(x, pool.rational_i32(1, 2)), x, s, k, pool));

  // A constant denominator stays a power node; sums are not reduced.
  EXPECT_EQ(sqrt_kratfn_to_expr(KPoly{qp({0}), qp({1})}, KPoly{qp({2})}, x, s, pool),
            pool.mul({x, pool.pow(I(2), I(-1))}));
  // 1/x + 1/(x + 1) = (2x + 1)/(x² + x); the empty QPoly is the zero constant term of the
  // denominator.
  auto sum = expr_to_sqrt_kratfn(pool.add({pool.pow(x, I(-1)), pool.pow(pool.add({x, I(1)}), I(-1))}), x, s, k, pool);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->first, (KPoly{qp({1}), qp({2})}));
  EXPECT_EQ(sum->second, (KPoly{QPoly{}, qp({1}), qp({1})}));

  // The general family finds the same constants through the images.
  auto c = classify_algebraic_constants(s, pool);
  ASSERT_TRUE(c);
  const ConstantField cf = number_field_from_constants(*c);
  // Equality with p holds only if the image of √2 is the generator y, so for a single square root
  // both conversions use the same coordinates.
  const auto general = expr_to_kpoly(pool.add({pool.mul({x, s}), I(3)}), x, cf.images, cf.field, pool);
  EXPECT_EQ(general, p);
  EXPECT_EQ(kpoly_to_expr(*p, x, *c, pool), pool.add({I(3), pool.mul({s, x})}));
}

}  // namespace
}  // namespace veltrane
