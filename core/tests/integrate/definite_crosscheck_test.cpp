#include "integrate/definite_crosscheck.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The quadrature finds the value with a small estimate on smooth, endpoint
// singular and infinite ranges, and gives no confident value where the
// integral diverges or oscillates without decay.
TEST(DefiniteCrosscheck, GaussKronrodValuesAndEstimates) {
  struct Case {
    const char* what;
    std::function<std::optional<double>(double)> f;
    double a, b, want;
  };
  const std::vector<Case> cases = {
      {"x^2 on [0, 1]", [](double x) { return x * x; }, 0.0, 1.0, 1.0 / 3.0},
      {"x^2 on [1, 0]", [](double x) { return x * x; }, 1.0, 0.0, -1.0 / 3.0},
      {"1/sqrt(x) on [0, 1]", [](double x) { return 1.0 / std::sqrt(x); }, 0.0, 1.0, 2.0},
      {"log x on [0, 1]", [](double x) { return std::log(x); }, 0.0, 1.0, -1.0},
      {"exp(-x) on [0, inf)", [](double x) { return std::exp(-x); }, 0.0, kInf, 1.0},
      {"1/(1+x^2) on the line", [](double x) { return 1.0 / (1.0 + x * x); }, -kInf, kInf, std::numbers::pi},
      {"exp(x) on (-inf, 0]", [](double x) { return std::exp(x); }, -kInf, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    const std::optional<NumericIntegral> q = gauss_kronrod_integral(c.f, c.a, c.b);
    ASSERT_TRUE(q) << c.what;
    EXPECT_NEAR(q->value, c.want, 1e-5) << c.what;
    EXPECT_LE(q->error, 1e-5) << c.what;
    EXPECT_LE(std::abs(q->value - c.want), 1e3 * q->error + 1e-6 * (1 + std::abs(c.want))) << c.what;
  }
  for (const auto& [what, f, a, b] :
       std::vector<std::tuple<const char*, std::function<std::optional<double>(double)>, double, double>>{
           {"1/x on [0, 1]", [](double x) { return 1.0 / x; }, 0.0, 1.0},
           {"sin x on [0, inf)", [](double x) { return std::sin(x); }, 0.0, kInf},
       }) {
    const std::optional<NumericIntegral> q = gauss_kronrod_integral(f, a, b);
    if (q) {
      EXPECT_GT(q->error, 1e-3 * (1 + std::abs(q->value))) << what;
    }
  }
  // An integrand without a value at a node gives nothing.
  EXPECT_FALSE(gauss_kronrod_integral([](double) { return std::optional<double>(); }, 0.0, 1.0));
}

// Where the integrand is complex (√ of a negative radicand) its principal
// values are integrated and compared with the principal value of the value:
// ∫ √x over [−4, 0] is 16/3·i. A value without a principal value (asin on its
// cut) is refused there; a real integrand keeps its real comparison.
TEST(DefiniteCrosscheck, ComplexIntegrands) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId i = pool.imaginary_unit();
  const ExprId sixteen_thirds = pool.rational_i32(16, 3);
  const ExprId f = pool.func("sqrt", {x});
  struct Case {
    const char* what;
    ExprId integrand, lo, hi, value;
    bool refused;
  };
  const Case cases[] = {
      {"the right value", f, pool.integer(-4), pool.integer(0), pool.mul({sixteen_thirds, i}), false},
      {"its conjugate", f, pool.integer(-4), pool.integer(0), pool.mul({pool.rational_i32(-16, 3), i}), true},
      {"its modulus", f, pool.integer(-4), pool.integer(0), sixteen_thirds, true},
      {"reversed bounds", f, pool.integer(0), pool.integer(-4), pool.mul({pool.rational_i32(-16, 3), i}), false},
      {"a value on a cut", f, pool.integer(-4), pool.integer(0), pool.func("asin", {pool.integer(2)}), true},
      {"across the branch point", f, pool.integer(-4), pool.integer(1),
       pool.add({pool.rational_i32(2, 3), pool.mul({sixteen_thirds, i})}), false},
      {"a real integrand", pool.mul({x, x}), pool.integer(0), pool.integer(3), pool.integer(9), false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = definite_value_contradicted(c.integrand, x, c.lo, c.hi, c.value, pool);
    EXPECT_EQ(text.has_value(), c.refused) << c.what << (text ? ": " + *text : "");
  }
}

}  // namespace
}  // namespace veltrane
