#include "integrate/definite_soundness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "base/error_table.hpp"
#include "budget/budget.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

struct DefiniteSoundness : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId F64(double v) { return pool.float_(53, v); }
  ExprId pw(ExprId base, ExprId e) { return pool.pow(base, e); }
  ExprId fn(const char* name, ExprId arg) { return pool.func(name, {arg}); }
  ExprId minus(ExprId p, ExprId q) { return pool.add({p, pool.mul({I(-1), q})}); }
  ExprId inv(ExprId e) { return pw(e, I(-1)); }
  std::optional<std::string> blowup(ExprId f, double lo, double hi) {
    return integrand_blowup_scan(f, x, F64(lo), F64(hi), F64Bindings{}, pool);
  }
};

bool ds_test_starts_with(const std::optional<std::string>& text, std::string_view prefix) {
  return text && std::string_view(*text).starts_with(prefix);
}

TEST_F(DefiniteSoundness, BlowupScan) {
  // A pole inside: the zoomed peak is of the order of 1e16.
  const std::optional<std::string> pole = blowup(inv(minus(x, F64(0.5))), 0, 1);
  EXPECT_EQ(pole,
            "improper integral: the integrand blows up at x \u2248 0.49999999999999994, strictly inside the interval "
            "of integration [0, 1] (|integrand| exceeds 1.8014398509481984e16 there). The fundamental-theorem "
            "difference F(b) - F(a) is not the value of this integral \u2014 it diverges, or converges only as a "
            "principal value");

  struct Quiet {
    const char* what;
    ExprId f;
    double lo, hi;
  };
  const Quiet quiet[] = {
      // Integrable: the peak stays near 1.3e8.
      {"1/sqrt|x - 1/2|", inv(fn("sqrt", fn("abs", minus(x, F64(0.5))))), 0, 1},
      {"1/(x^2 + 1e-6)", inv(pool.add({pw(x, I(2)), F64(1e-6)})), -1, 1},
      // A pole at a bound is outside the scanned range.
      {"1/x on [0, 1]", inv(x), 0, 1},
      {"bounds in either order", pool.add({x, I(1)}), 1, 0},
      {"an empty interval", inv(minus(x, F64(0.5))), 0.5, 0.5},
      {"an unevaluable integrand", pool.mul({a, inv(minus(x, F64(0.5)))}), 0, 1},
  };
  for (const Quiet& q : quiet) EXPECT_FALSE(blowup(q.f, q.lo, q.hi).has_value()) << q.what;
  // Bound to a value, the parameter makes it a pole again.
  F64Bindings at;
  at[a] = 2.0;
  EXPECT_TRUE(integrand_blowup_scan(pool.mul({a, inv(minus(x, F64(0.5)))}), x, I(0), I(1), at, pool).has_value());
  // Bounds with π: tan on [0, π] has its pole at π/2.
  EXPECT_TRUE(integrand_blowup_scan(fn("tan", x), x, I(0), pool.pi_symbol(), F64Bindings{}, pool).has_value());
  const ExprId two_pi = pool.mul({I(2), pool.pi_symbol()});
  EXPECT_FALSE(
      integrand_blowup_scan(inv(pool.add({I(2), fn("cos", x)})), x, I(0), two_pi, F64Bindings{}, pool).has_value());
}

TEST_F(DefiniteSoundness, ParameterSampling) {
  // 1/(x - a): every parameter alike, the first value a + (b - a)·0.137.
  std::optional<std::string> t = parameter_blowup_scan(inv(minus(x, a)), x, I(0), I(1), {a}, pool);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(ds_test_starts_with(t, "improper integral: the integrand blows up at x \u2248 0.137"));
  EXPECT_TRUE(t->ends_with(
      ". This holds at a = 0.137; the answer would be returned for every value of a, so it is refused rather than "
      "stated without the side condition that keeps the pole outside [0, 1]"));

  // 1/(x - a + b) has its pole on the bound 0 while a and b are alike; only
  // varying a with b at 1.07 moves it inside [0, 2].
  const ExprId shifted = inv(pool.add({x, pool.mul({I(-1), a}), b}));
  t = parameter_blowup_scan(shifted, x, I(0), I(2), {a, b}, pool);
  ASSERT_TRUE(t.has_value());
  EXPECT_NE(t->find(". This holds at a = 1.226, b = 1.07; the answer would be returned for every value of a, b,"),
            std::string::npos);
  // Not run without parameters or with more than four.
  const ExprId c = pool.symbol("c", Domain::Real);
  const ExprId d = pool.symbol("d", Domain::Real);
  const ExprId e = pool.symbol("e", Domain::Real);
  EXPECT_FALSE(parameter_blowup_scan(inv(minus(x, a)), x, I(0), I(1), {}, pool).has_value());
  EXPECT_FALSE(parameter_blowup_scan(inv(minus(x, a)), x, I(0), I(1), {a, b, c, d, e}, pool).has_value());
}

TEST_F(DefiniteSoundness, UndefinedAntiderivative) {
  const ExprId log_x = fn("log", x);
  EXPECT_TRUE(antiderivative_undefined_at(log_x, I(1), x, -1.0, pool));
  EXPECT_FALSE(antiderivative_undefined_at(log_x, I(1), x, 2.0, pool));
  // f without a finite value, or F without any value: not a hit.
  EXPECT_FALSE(antiderivative_undefined_at(log_x, inv(x), x, 0.0, pool));
  EXPECT_FALSE(antiderivative_undefined_at(pool.mul({a, log_x}), I(1), x, -1.0, pool));
  // Undefined as eval_expr says: an overflow on the way that ball arithmetic
  // settles is a value, a pole on the way to a finite value is none.
  const ExprId e800 = fn("exp", I(800));
  const ExprId settled = pool.mul({x, e800, fn("exp", I(-800))});
  EXPECT_FALSE(antiderivative_undefined_at(settled, I(1), x, 0.5, pool));
  const ExprId through_pole = inv(pool.add({I(1), inv(x)}));  // 1/(1 + 1/x) at 0
  EXPECT_TRUE(antiderivative_undefined_at(through_pole, I(1), x, 0.0, pool));
  EXPECT_FALSE(antiderivative_undefined_at(log_x, through_pole, x, 0.0, pool));

  // log(x - 1/2) is NaN on the left half of [0, 1]: the first two samples
  // and their midpoint.
  const ExprId log_half = fn("log", minus(x, F64(0.5)));
  const std::optional<std::string> t = scan_for_antiderivative_break(log_half, I(1), x, pool, 0.0, 1.0);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t,
            "improper application of the fundamental theorem: the antiderivative " + display_plain(pool, log_half) +
                " is undefined across [0, " + shortest_decimal(1.0 / 257) +
                "] \u2286 [0, 1], where the integrand 1 is an ordinary finite real. F is therefore not continuous on "
                "the interval of integration, and F(b) - F(a) is not the value of this integral");

  // One bad sample alone is not reported: 1/(x - x₅) is infinite only at
  // the sixth sample.
  EXPECT_FALSE(scan_for_antiderivative_break(inv(minus(x, F64(5.0 / 257))), I(1), x, pool, 0.0, 1.0).has_value());
  EXPECT_FALSE(scan_for_antiderivative_break(fn("sin", x), fn("cos", x), x, pool, -3.0, 3.0).has_value());
}

TEST_F(DefiniteSoundness, JumpScan) {
  // atan(1/x) jumps by π at 0 while its derivative stays bounded by 1.
  const ExprId F = fn("atan", inv(x));
  const ExprId f = pool.mul({I(-1), inv(pool.add({I(1), pw(x, I(2))}))});
  const std::optional<std::pair<double, double>> cell = jump_ratio(F, f, x, -0.01, 0.01, pool);
  ASSERT_TRUE(cell.has_value());
  EXPECT_DOUBLE_EQ(cell->second, 2 * std::atan(100.0));
  const std::optional<std::string> t = antiderivative_jump_scan(F, f, x, -1.0, 1.0, pool);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(ds_test_starts_with(
      t,
      "improper application of the fundamental theorem: the antiderivative atan(x^-1) is discontinuous at x \u2248 "));
  EXPECT_NE(t->find("] (its increment there exceeds the integrand's own bound by a factor of "), std::string::npos);
  EXPECT_TRUE(t->ends_with(
      ", and grows as the bracket shrinks). F(b) - F(a) therefore skips the jump and is not the value of this "
      "integral"));

  // The textbook antiderivative of 1/(2 + cos x), (2/√3)·atan(tan(x/2)/√3),
  // jumps at π: over [0, 2π] its difference is 0, not 2π/√3.
  const ExprId root3 = fn("sqrt", I(3));
  const ExprId weierstrass = pool.mul(
      {I(2), inv(root3), fn("atan", pool.mul({fn("tan", pool.mul({pool.rational_i32(1, 2), x})), inv(root3)}))});
  const ExprId g = inv(pool.add({I(2), fn("cos", x)}));
  const std::optional<std::string> w = antiderivative_jump_scan(weierstrass, g, x, 0.0, 2 * std::numbers::pi, pool);
  ASSERT_TRUE(w.has_value());
  EXPECT_NE(w->find(" is discontinuous at x \u2248 3.14159265358979"), std::string::npos) << *w;

  // A continuous antiderivative: the ratio stays near 1.
  const std::optional<std::pair<double, double>> smooth = jump_ratio(fn("sin", x), fn("cos", x), x, 0.0, 0.5, pool);
  ASSERT_TRUE(smooth.has_value());
  EXPECT_LE(smooth->first, 1.0);
  EXPECT_FALSE(antiderivative_jump_scan(fn("sin", x), fn("cos", x), x, -3.0, 3.0, pool).has_value());
  EXPECT_FALSE(jump_ratio(fn("log", x), inv(x), x, -1.0, 1.0, pool).has_value());
}

TEST_F(DefiniteSoundness, DifferenceDefect) {
  struct Case {
    const char* what;
    ExprId d;
    bool defect;
  };
  const Case cases[] = {
      {"log(-1)", fn("log", I(-1)), true},
      {"1/0", inv(I(0)), true},
      {"2", I(2), false},
      {"pi - 3", minus(pool.pi_symbol(), I(3)), false},
      {"a parameter", a, false},
      {"tan(pi/2) in doubles is finite", fn("tan", pool.mul({pool.rational_i32(1, 2), pool.pi_symbol()})), false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> r = difference_defect(c.d, pool);
    EXPECT_EQ(r.has_value(), c.defect) << c.what;
    if (r) {
      EXPECT_EQ(*r, "is not a finite real number");
    }
  }
}

TEST_F(DefiniteSoundness, FreeParameters) {
  const ExprId inf = pool.pos_infinity();
  std::vector<ExprId> out;
  free_parameters(pool.add({pool.mul({a, x}), pool.mul({b, x}), pool.pi_symbol(), inf}), x, inf, pool, out);
  EXPECT_EQ(out, (std::vector<ExprId>{a, b}));
  out.clear();
  free_parameters(pool.piecewise({{pool.lt(x, a), b}}, x), x, inf, pool, out);
  EXPECT_TRUE(out.empty());
  // An excluded compound hides its symbols only where it occurs.
  const ExprId ax = pool.mul({a, x});
  out.clear();
  free_parameters(pool.add({fn("sin", ax), pool.mul({b, x})}), ax, inf, pool, out);
  EXPECT_EQ(out, (std::vector<ExprId>{x, b}));
  out.clear();
  free_parameters(pool.add({fn("sin", ax), a}), ax, inf, pool, out);
  EXPECT_EQ(out, (std::vector<ExprId>{a}));
}

TEST_F(DefiniteSoundness, ExponentForms) {
  EXPECT_EQ(shortest_exponent_form(3.602879701896397e16), "3.602879701896397e16");
  EXPECT_EQ(shortest_exponent_form(1e13), "1e13");
  EXPECT_EQ(shortest_exponent_form(2.5e-7), "2.5e-7");
  EXPECT_EQ(shortest_exponent_form(1.0 / 0.0), "inf");
  EXPECT_EQ(three_digit_exponent_form(2.5e7), "2.500e7");
  EXPECT_EQ(three_digit_exponent_form(1.23456e-12), "1.235e-12");
}

// A stop of the budget ends a scan with the budget-tagged text, which the
// caller passes up unchanged.
TEST_F(DefiniteSoundness, BudgetStopsTheScans) {
  BudgetLimits limits;
  limits.wall_clock = std::chrono::nanoseconds(0);
  push_budget(limits);
  const std::optional<std::string> t = blowup(pool.add({x, I(1)}), 0, 1);
  const std::optional<std::string> j = antiderivative_jump_scan(fn("sin", x), fn("cos", x), x, 0.0, 1.0, pool);
  pop_budget();
  EXPECT_TRUE(ds_test_starts_with(t, "[[budget]][E-BUDGET-001] budget exceeded: wall-clock limit"));
  EXPECT_TRUE(ds_test_starts_with(j, "[[budget]][E-BUDGET-001]"));
}

}  // namespace
}  // namespace veltrane
