#include "poly/residue.hpp"

#include <gtest/gtest.h>

#include "base/panic.hpp"
#include "kernel/display.hpp"
#include "multipoly_fixture.hpp"

namespace veltrane {
namespace {

using G = GaussRational;

G g(long re, long im = 0) { return G{BigRat(re), BigRat(im)}; }
G gq(long n, long d) { return G{BigRat(n, d), BigRat(0)}; }

TEST(GaussTest, Numbers) {
  EXPECT_EQ(*gauss_div(g(1), g(0, 1)), g(0, -1));  // 1/i = -i
  EXPECT_FALSE(gauss_div(g(1), g(0)).has_value());
  EXPECT_EQ(gauss_mul(g(1, 2), g(3, -1)), g(5, 5));
  // x^2 + 1 at i.
  EXPECT_TRUE(qpoly_eval_gauss(QPoly{BigRat(1), BigRat(0), BigRat(1)}, g(0, 1)).is_zero());
}

TEST(GaussTest, PolynomialConventions) {
  EXPECT_EQ(gauss_poly_trim({}), GaussPoly{g(0)});
  EXPECT_EQ(gauss_poly_trim({g(1), g(0), g(0)}), GaussPoly{g(1)});
  EXPECT_EQ(gauss_poly_degree({g(0)}), 0u);
  const GaussPoly l = gauss_linear_factor(g(2, 1));
  EXPECT_EQ(gauss_poly_pow(l, 0), GaussPoly{g(1)});
  const GaussPoly cube = gauss_poly_pow(l, 3);
  EXPECT_EQ(gauss_poly_degree(cube), 3u);
  EXPECT_EQ(cube.back(), g(1));
  EXPECT_TRUE(gauss_poly_derivative({g(5)}).empty());
  // (x - a)^3 / (x - a) = (x - a)^2 exactly.
  auto [q, r] = gauss_poly_divrem(cube, l);
  EXPECT_EQ(q, gauss_poly_pow(l, 2));
  EXPECT_EQ(r, GaussPoly{g(0)});
  // Smaller degree: empty quotient, the dividend as remainder.
  auto [q2, r2] = gauss_poly_divrem(l, cube);
  EXPECT_TRUE(q2.empty());
  EXPECT_EQ(r2, l);
}

TEST(GaussTest, DivisionByAConstantPanics) { EXPECT_THROW(gauss_poly_divrem({g(1), g(1)}, {g(2)}), Panic); }

TEST(GaussTest, Series) {
  // x^2 at 1: 1, 2, 1, 0.
  EXPECT_EQ(gauss_taylor_coefficients({g(0), g(0), g(1)}, g(1), 3), (std::vector<G>{g(1), g(2), g(1), g(0)}));
  EXPECT_EQ(*gauss_series_inverse({g(1), g(1)}), (std::vector<G>{g(1), g(-1)}));
  EXPECT_FALSE(gauss_series_inverse({g(0), g(1)}).has_value());
  EXPECT_FALSE(gauss_series_inverse({}).has_value());
  EXPECT_EQ(gauss_series_mul({g(1), g(2)}, {g(3)}), (std::vector<G>{g(3), g(6)}));
}

class ResidueTest : public test::MultiPolyFixture {
 protected:
  ExprId inv(ExprId e) { return pw(e, -1); }
  std::string res(ExprId e, G a) {
    auto r = residue(e, x, std::move(a), pool);
    if (!r.ok()) return "error " + std::string(r.error().code()) + ": " + r.error().display();
    return display_plain(pool, *r);
  }
};

TEST_F(ResidueTest, Values) {
  const ExprId x2p1 = inv(add({pw(x, 2), I(1)}));
  const ExprId i = pool.imaginary_unit();
  auto at_i = residue(x2p1, x, g(0, 1), pool);
  ASSERT_TRUE(at_i.ok());
  EXPECT_EQ(*at_i, mul({pool.rational_i32(-1, 2), i}));
  auto at_minus_i = residue(x2p1, x, g(0, -1), pool);
  ASSERT_TRUE(at_minus_i.ok());
  EXPECT_EQ(*at_minus_i, mul({pool.rational_i32(1, 2), i}));
  EXPECT_EQ(res(x2p1, g(0)), "0");
  EXPECT_EQ(res(inv(pw(x, 3)), g(0)), "0");
  // Cancelled first: 1 is not a pole of (x^2 - 1)/(x - 1).
  EXPECT_EQ(res(mul({add({pw(x, 2), I(-1)}), inv(add({x, I(-1)}))}), g(1)), "0");
  EXPECT_EQ(res(mul({add({x, I(1)}), inv(pw(add({x, pool.rational_i32(-1, 2)}), 2))}), gq(1, 2)), "1");
  // 1/(x(x - 1)^2) at 1: the derivative of 1/x there, -1.
  EXPECT_EQ(res(inv(mul({x, pw(add({x, I(-1)}), 2)})), g(1)), "-1");
  // 1/((x^2 + 1)(x - 1)) at 1 is 1/2, and at i 1/(2i(i - 1)) = -1/4 + i/4: both parts.
  const ExprId f = inv(mul({add({pw(x, 2), I(1)}), add({x, I(-1)})}));
  EXPECT_EQ(res(f, g(1)), "1/2");
  auto both = residue(f, x, g(0, 1), pool);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(*both, add({pool.rational_i32(-1, 4), mul({pool.rational_i32(1, 4), i})}));
}

TEST_F(ResidueTest, PoleOrderLimit) {
  EXPECT_EQ(res(inv(pw(x, 32)), g(0)), "0");
  auto r = residue(inv(pw(x, 33)), x, g(0), pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ResidueError::Kind::PoleOrderTooHigh);
  EXPECT_EQ(r.error().order, 33u);
  EXPECT_EQ(r.error().display(), "residue: pole order 33 too high");
  EXPECT_EQ(r.error().code(), "E-RESIDUE-003");
}

TEST_F(ResidueTest, Refusals) {
  auto r = residue(mul({pool.func("exp", {x}), inv(x)}), x, g(0), pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ResidueError::Kind::NotRational);
  EXPECT_EQ(r.error().code(), "E-RESIDUE-001");
  EXPECT_EQ(*r.error().remediation(), "input must be a rational function of the variable over ℚ");
  EXPECT_EQ((ResidueError{ResidueError::Kind::ExtractionDivisionByZero, 0}.display()),
            "residue: division by zero during extraction");
  EXPECT_EQ(pole_order_at(QPoly{BigRat(1), BigRat(0), BigRat(1)}, g(2)), 0u);
  EXPECT_EQ(pole_order_at(QPoly{BigRat(0), BigRat(0), BigRat(1)}, g(0)), 2u);
  // A pole of order 100000 at 0 is refused at once (its order is read off
  // the low coefficients, not found by 100000 derivatives).
  auto high = residue(pw(x, -100000), x, g(0), pool);
  ASSERT_FALSE(high.ok());
  EXPECT_EQ(high.error().display(), "residue: pole order 100000 too high");
  EXPECT_EQ(high.error().code(), "E-RESIDUE-003");
}

// The order read off the structure agrees with the order of the converted
// rational function, at 0, at a rational point and at i.
TEST_F(ResidueTest, StructuralOrderAgreesWithTheExpansion) {
  const ExprId xm1 = add({x, I(-1)});
  const ExprId x2p1 = add({pw(x, 2), I(1)});
  const std::vector<ExprId> exprs{
      x,
      pw(xm1, -3),
      mul({pw(xm1, 4), inv(pw(x, 2))}),
      mul({pw(x2p1, -2), pw(xm1, 5), add({x, I(3)})}),
      add({pw(xm1, 2), x}),                    // least order unique
      add({pw(x, 2), mul({I(-2), x}), I(1)}),  // orders tie: converted
      pw(add({pw(x, 3), I(-1)}), -2),
      mul({pool.rational_i32(3, 7), pw(add({mul({I(2), x}), I(-1)}), -6)}),
  };
  for (const G& a : {g(0), g(1), g(0, 1), gq(1, 2)}) {
    for (ExprId e : exprs) {
      auto converted = expr_to_ratfn(e, x, pool);
      ASSERT_TRUE(converted.has_value());
      const std::int64_t expanded = static_cast<std::int64_t>(*pole_order_at(converted->first, a)) -
                                    static_cast<std::int64_t>(*pole_order_at(converted->second, a));
      EXPECT_EQ(structural_order_at(e, x, a, pool), expanded) << display_plain(pool, e);
    }
  }
  EXPECT_FALSE(structural_order_at(mul({pool.func("exp", {x}), inv(x)}), x, g(0), pool).has_value());
}

// A high pole away from 0 is refused from the structure, before the power is
// multiplied out (the derivative count alone took minutes).
TEST_F(ResidueTest, HighPolesAwayFromZeroAreRefusedAtOnce) {
  EXPECT_EQ(res(pw(add({x, I(-1)}), -100000), g(1)), "error E-RESIDUE-003: residue: pole order 100000 too high");
  EXPECT_EQ(res(pw(add({pw(x, 2), I(1)}), -40), g(0, 1)), "error E-RESIDUE-003: residue: pole order 40 too high");
  EXPECT_EQ(res(pw(add({pw(x, 2), mul({I(-2), x}), I(1)}), -17), g(1)),
            "error E-RESIDUE-003: residue: pole order 34 too high");
  // Orders that cancel leave a simple pole, whose residue is computed.
  EXPECT_EQ(res(mul({pw(add({x, I(-1)}), 40), pw(add({x, I(-1)}), -41)}), g(1)), "1");
}

TEST_F(ResidueTest, TheBudgetStopsTheExpansion) {
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  auto r = residue(inv(mul({pw(add({x, I(-1)}), 2), pw(add({x, I(2)}), 100000)})), x, g(1), pool);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ResidueError::Kind::Budget);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
}

}  // namespace
}  // namespace veltrane
