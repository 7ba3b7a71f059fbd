#include "poly/sparse_gcd.hpp"

#include <gtest/gtest.h>

#include "multipoly_fixture.hpp"

namespace veltrane {
namespace {

class SparseGcdTest : public test::MultiPolyFixture {
 protected:
  ExprId lin(ExprId a, std::int64_t ca, ExprId b, std::int64_t cb) { return add({mul({I(ca), a}), mul({I(cb), b})}); }
  ExprId xp(std::int64_t c) { return add({x, I(c)}); }
};

TEST_F(SparseGcdTest, GcdsOfTheDocumentedShapes) {
  struct Case {
    ExprId f, g;
    std::vector<ExprId> vars;
    std::string expected;
  };
  const ExprId x_plus_y = add({x, y});
  const Case cases[] = {
      {mul({xp(-1), x_plus_y}), mul({xp(1), x_plus_y}), xy, "x + y"},
      {add({pw(x, 2), I(-1)}), add({pw(x, 2), mul({I(2), x}), I(1)}), {x}, "x + 1"},
      {neg(mul({x_plus_y, xp(-1)})), mul({x_plus_y, xp(2)}), xy, "x + y"},
      // A leading coefficient other than ±1 in x: (2x + y)(x ± 1).
      {mul({lin(x, 2, y, 1), xp(1)}), mul({lin(x, 2, y, 1), xp(-1)}), xy, "2*x + y"},
      // A leading coefficient involving y, and a content in x: y(yx + 1)(x + 1) and y(yx + 1)(x + 2).
      {mul({y, add({mul({y, x}), I(1)}), xp(1)}), mul({y, add({mul({y, x}), I(1)}), xp(2)}), xy, "x*y^2 + y"},
      // Scaling by gcd(lc) = y where the gcd itself is monic in x.
      {mul({xp(1), add({mul({y, x}), I(1)})}), mul({xp(1), add({mul({y, x}), I(2)})}), xy, "x + 1"},
      // Three variables, contents 3 and 6, leading coefficients 3y²(yz − 1)
      // and 6y² in x (points where the images share more are not rare
      // modulo small primes).
      {mul({I(3), add({mul({pw(x, 3), pw(y, 2)}), mul({I(-5), z}), x}), add({mul({y, z}), I(-1)})}),
       mul({I(6), add({mul({pw(x, 3), pw(y, 2)}), mul({I(-5), z}), x}), add({x, neg(z)})}),
       {x, y, z},
       "x^3*y^2 - 5*z + x"},
      // Integer content is dropped: gcd(2x + 4, 6x + 12) over (x) is x + 2.
      {add({mul({I(2), x}), I(4)}), add({mul({I(6), x}), I(12)}), {x}, "x + 2"},
  };
  for (const Case& c : cases) {
    const MultiPoly f = mp(c.f, c.vars), g = mp(c.g, c.vars);
    auto r = gcd_sparse(f, g, 6, 4, 0);
    ASSERT_TRUE(r.ok()) << c.expected << ": " << r.error().display();
    // Compare with FLINT's gcd made primitive with a positive leading term.
    MultiPoly lib = f.gcd(g)->primitive_part();
    EXPECT_EQ(*r, lib) << c.expected << " got " << text(*r);
    EXPECT_TRUE(multipoly_divides(f, *r).has_value());
    EXPECT_TRUE(multipoly_divides(g, *r).has_value());
  }
}

TEST_F(SparseGcdTest, ZeroOperandsAndRefusals) {
  const MultiPoly zero{xy, {}};
  const MultiPoly two_x_4 = mxy(add({mul({I(2), x}), I(4)}));
  EXPECT_EQ(*gcd_sparse(zero, two_x_4, 4, 3, 0), two_x_4);
  EXPECT_EQ(*gcd_sparse(two_x_4, zero, 4, 3, 0), two_x_4);
  const MultiPoly yx = mp(add({x, y}), {y, x});
  auto r = gcd_sparse(two_x_4, yx, 4, 3, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), "E-INTERP-010");
  EXPECT_EQ(r.error().display(), "polynomials have incompatible variable lists");
  // A term bound too small for a coefficient of the gcd: x + (y + y^2 + y^3)
  // has a four-term coefficient in y, and T = 1 < D forces Ben-Or/Tiwari.
  const ExprId cubic = add({x, y, pw(y, 2), pw(y, 3), I(1)});
  const MultiPoly f = mxy(mul({cubic, xp(1)})), g = mxy(mul({cubic, xp(2)}));
  auto small = gcd_sparse(f, g, 1, 3, 0);
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error().code(), "E-INTERP-011");
  EXPECT_EQ(small.error().display().rfind("interpolation step failed: ", 0), 0u);
  EXPECT_EQ(*gcd_sparse(f, g, 4, 3, 0), mxy(cubic));
}

TEST_F(SparseGcdTest, EvalInFirstVariable) {
  // 3 + x0^2·x1 + 2·x1^2 modulo 7 at x1 = 2: 3 + 2·x0^2 + 8 = 4 + 2x0^2.
  const MultiPolyFp f{xy, 7, {{{}, 3}, {{2, 1}, 1}, {{0, 2}, 2}}};
  EXPECT_EQ(eval_in_first_variable(f, {2}), (FpPoly{4, 0, 2}));
  // A position past the list counts as 0; zero keeps one coefficient.
  EXPECT_EQ(eval_in_first_variable(f, {}), (FpPoly{3}));
  EXPECT_EQ(eval_in_first_variable(MultiPolyFp{xy, 7, {}}, {1}), (FpPoly{0}));
}

}  // namespace
}  // namespace veltrane
