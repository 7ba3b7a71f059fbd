#include "integrate/principal_value.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/display.hpp"

namespace veltrane {
namespace {

struct PrincipalValueTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId fn(const char* name, ExprId arg) { return pool.func(name, {arg}); }
  ExprId q(std::int32_t p, std::int32_t d) { return pool.rational_i32(p, d); }
};

// Values on the real axis against the principal branches (the reference
// values of the elliptic integrals are mpmath's, which reduce a complex
// amplitude into its strip by the same quasi-periodicity), and the points
// where a function sits on a cut whose side conventions do not share.
TEST_F(PrincipalValueTest, ValuesAndAmbiguousCuts) {
  const ExprId asin_root = fn("asin", fn("sqrt", pool.mul({I(2), pool.pow(pool.add({x, I(1)}), I(-1))})));
  const ExprId cx = pool.add({x, pool.mul({q(1, 2), pool.imaginary_unit()})});
  struct Case {
    const char* what;
    ExprId e;
    double at;
    bool ambiguous;
    double re;
    double im;
  };
  const Case cases[] = {
      {"√ of a negative real", fn("sqrt", x), -4.0, false, 0.0, 2.0},
      {"a fractional power of a negative real", pool.pow(x, q(3, 2)), -4.0, false, 0.0, -8.0},
      {"log of a negative real", fn("log", x), -1.0, false, 0.0, std::acos(-1.0)},
      {"asin of an imaginary number", asin_root, -3.0, false, 0.0, std::asinh(1.0)},
      {"asin beyond 1", asin_root, -0.5, true, 0, 0},
      {"asin within [-1, 1]", asin_root, 3.0, false, std::asin(std::sqrt(0.5)), 0.0},
      {"atan on its cut", fn("atan", pool.mul({pool.imaginary_unit(), x})), 2.0, true, 0, 0},
      {"F of an imaginary amplitude", pool.func("EllipticF", {fn("asin", fn("sqrt", x)), q(1, 2)}), -2.0, false, 0.0,
       1.028056801052126733},
      {"E of an imaginary amplitude", pool.func("EllipticE", {fn("asin", fn("sqrt", x)), q(1, 2)}), -2.0, false, 0.0,
       1.2916248279665512547},
      {"F in the strip", pool.func("EllipticF", {cx, q(3, 10)}), 1.0, false, 1.0187002702962465794,
       0.56469140319723458897},
      {"E shifted by one period", pool.func("EllipticE", {cx, q(3, 10)}), 2.0, false, 1.790900938205099941,
       0.42910430567880609703},
      {"F of a real amplitude past π/2", pool.func("EllipticF", {x, q(9, 10)}), 4.0, false, 6.1263515788348412531, 0.0},
      {"F on the edge of the strip", pool.func("EllipticF", {cx, q(3, 10)}), std::acos(0.0), true, 0, 0},
      {"F past the zero of 1 - m sin^2", pool.func("EllipticF", {x, I(2)}), 1.2, true, 0, 0},
  };
  for (const Case& c : cases) {
    const PrincipalValue v = principal_value_at(c.e, x, c.at, pool);
    EXPECT_EQ(v.ambiguous, c.ambiguous) << c.what;
    if (c.ambiguous) {
      EXPECT_FALSE(v.value.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(v.value.has_value()) << c.what;
    EXPECT_NEAR(v.value->re, c.re, 1e-13 * (1 + std::abs(c.re))) << c.what;
    EXPECT_NEAR(v.value->im, c.im, 1e-13 * (1 + std::abs(c.im))) << c.what;
  }
  // A function without a principal value here is no value, not ambiguous.
  const PrincipalValue none = principal_value_at(fn("gamma", x), x, 0.5, pool);
  EXPECT_FALSE(none.value.has_value());
  EXPECT_FALSE(none.ambiguous);
}

}  // namespace
}  // namespace veltrane
