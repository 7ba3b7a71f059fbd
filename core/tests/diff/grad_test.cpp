#include <gtest/gtest.h>

#include "diff/diff.hpp"
#include "kernel/walk.hpp"
#include "poly/uni_poly.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"
#include "../support/eval_f64.hpp"

namespace veltrane {
namespace {

using testing_support::close;
using testing_support::eval_f64;

class Grad : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
};

TEST_F(Grad, AdjointsAsBuilt) {
  const ExprId one = i(1);
  EXPECT_TRUE(grad(x, {}, pool)->empty());
  // A subexpression as the variable: its adjoint.
  ExprId sx = f("sin", x);
  EXPECT_EQ(*grad(pool.mul({sx, y}), {sx}, pool), (std::vector<ExprId>{simp(pool.mul({one, y}))}));
  // Order of vars, duplicates and absent variables.
  auto g = grad(pool.add({x, y}), {y, z, x, y}, pool);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(*g, (std::vector<ExprId>{simp(one), simp(i(0)), simp(one), simp(one)}));
  // A repeated term receives the seed once per occurrence.
  EXPECT_EQ(*grad(pool.intern(node::Add{{x, x}}), {x}, pool), (std::vector<ExprId>{simp(pool.add({one, one}))}));
  // The local rules: K times the local derivative.
  EXPECT_EQ(*grad(f("atan", x), {x}, pool),
            (std::vector<ExprId>{simp(pool.mul({one, pw(pool.add({one, pw(x, i(2))}), i(-1))}))}));
  EXPECT_EQ(*grad(f("tan", x), {x}, pool), (std::vector<ExprId>{simp(pool.mul({one, pw(f("cos", x), i(-2))}))}));
  // Numeric exponents: K·n·b^(n−1) with n the exponent node itself.
  EXPECT_EQ(*grad(pw(x, i(3)), {x}, pool), (std::vector<ExprId>{simp(pool.mul({one, i(3), pw(x, i(2))}))}));
  // Another one-argument function: the registry's seed × ∂f.
  EXPECT_EQ(*grad(f("sinh", x), {x}, pool), (std::vector<ExprId>{simp(pool.mul({one, f("cosh", x)}))}));
}

TEST_F(Grad, NodesWithoutALocalRuleGoThroughDiff) {
  // atan2 (two arguments), a Piecewise and a symbolic power free of the variable.
  ExprId a2 = pool.func("atan2", {pool.mul({y, x}), pool.add({x, i(2)})});
  ExprId pwise = pool.piecewise({{pool.gt(x, i(0)), pool.mul({x, y})}}, f("sinh", y));
  ExprId e = pool.add({pool.mul({a2, f("exp", y)}), pwise, pw(z, y)});
  auto g = grad(e, {x}, pool);  // z^y does not depend on x
  ASSERT_TRUE(g.ok()) << g.error().display();
  for (double x0 : {-0.8, 0.6}) {
    const double y0 = 0.4, z0 = 1.3;
    auto at = [&](double xv, double yv) { return eval_f64(pool, e, {{x, xv}, {y, yv}, {z, z0}}); };
    const double gx = testing_support::central_difference([&](double v) { return at(v, y0); }, x0);
    const testing_support::Env env{{x, x0}, {y, y0}, {z, z0}};
    EXPECT_TRUE(close(eval_f64(pool, (*g)[0], env), gx, 1e-5)) << x0;
  }
  // z^y depends on y: diff refuses the symbolic exponent, so grad fails.
  auto gy = grad(e, {y}, pool);
  ASSERT_FALSE(gy.ok());
  EXPECT_EQ(gy.error(), DiffError::non_integer_exponent());
}

TEST_F(Grad, FailsRatherThanDroppingADerivative) {
  struct Case {
    ExprId e;
    DiffError want;
  };
  const Case cases[] = {
      {f("g", x), DiffError::unsupported_function("g")},
      {pool.mul({f("abs", x), y}), DiffError::unsupported_function("abs")},
      {pw(x, y), DiffError::non_integer_exponent()},
  };
  for (const Case& c : cases) {
    auto g = grad(c.e, {y, x}, pool);
    ASSERT_FALSE(g.ok()) << display_plain(pool, c.e);
    EXPECT_EQ(g.error(), c.want);
  }
  // The unknown function itself as the variable is fine: its adjoint is 1.
  ExprId gx = f("g", x);
  EXPECT_EQ(*grad(pool.add({gx, i(1)}), {gx}, pool), (std::vector<ExprId>{simp(i(1))}));
  // Not depending on the variable is fine too.
  EXPECT_EQ(*grad(pool.add({gx, y}), {y}, pool), (std::vector<ExprId>{simp(i(1))}));
}

TEST_F(Grad, AgreesWithDiffForEveryVariable) {
  const std::vector<ExprId> exprs{
      pool.mul({f("sin", pool.mul({x, y})), f("exp", pool.add({x, z}))}),
      pool.add({pw(pool.add({x, y}), i(3)), pool.mul({f("sqrt", pool.add({z, i(2)})), f("log", pool.add({y, i(3)}))})}),
      pool.mul({f("cos", f("tanh", x)), pw(pool.add({pw(y, i(2)), i(1)}), pool.rational_i32(-1, 2)), z}),
      pool.mul({f("asin", pool.mul({pool.rational_i32(1, 3), x})), f("acosh", pool.add({y, i(2)})), f("tan", z)}),
  };
  const testing_support::Env env{{x, 0.7}, {y, 0.3}, {z, 1.2}};
  for (ExprId e : exprs) {
    SCOPED_TRACE(display_plain(pool, e));
    auto g = grad(e, {x, y, z}, pool);
    ASSERT_TRUE(g.ok());
    ASSERT_EQ(g->size(), 3u);
    const ExprId vars[] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
      DiffResult d = diff(e, vars[k], pool);
      ASSERT_TRUE(d.ok());
      EXPECT_TRUE(close(eval_f64(pool, (*g)[k], env), eval_f64(pool, d->value, env), 1e-12)) << k;
    }
  }
  // 2^12 paths: one sweep over 13 products.
  ExprId e = pool.add({f("sin", x), y});
  for (int k = 0; k < 12; ++k) e = pool.intern(node::Mul{{e, e}});
  ASSERT_TRUE(grad(e, {x, y}, pool).ok());
}

TEST_F(Grad, Jacobian) {
  auto j = jacobian({pool.mul({x, y}), pool.add({x, y})}, {x, y}, pool);
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(j->rows, 2u);
  EXPECT_EQ(j->cols, 2u);
  ASSERT_EQ(j->entries.size(), 4u);
  const double want[] = {0.3, 0.7, 1.0, 1.0};  // y, x, 1, 1 at (0.7, 0.3)
  for (int k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(eval_f64(pool, j->entries[k], {{x, 0.7}, {y, 0.3}}), want[k]);
    EXPECT_EQ(j->entries[k], diff(k < 2 ? pool.mul({x, y}) : pool.add({x, y}), k % 2 == 0 ? x : y, pool)->value);
  }
  EXPECT_EQ(j->at(1, 0), j->entries[2]);
  // The first error in row-major order.
  auto bad = jacobian({x, pw(x, y), f("g", x)}, {x}, pool);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), DiffError::non_integer_exponent());
  auto empty = jacobian({}, {x}, pool);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->rows, 0u);
  EXPECT_EQ(empty->cols, 1u);
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// Nesting at the depth limit the bindings accept: every engine gets through.
TEST(DiffDeep, NestingAtTheDepthLimit) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = x;
  for (std::uint32_t k = 1; k < MAX_EXPR_DEPTH; ++k) e = pool.func(k % 2 == 0 ? "sin" : "exp", {e});
  ASSERT_EQ(pool.depth(e), MAX_EXPR_DEPTH);
  DiffResult d = diff(e, x, pool);
  ASSERT_TRUE(d.ok());
  EXPECT_GE(d->steps.size(), MAX_EXPR_DEPTH);
  EXPECT_TRUE(diff_forward(e, x, pool).ok());
  EXPECT_TRUE(grad(e, {x}, pool).ok());
}

// A polynomial nested to the limit takes the shortcut in one step.
TEST(DiffDeep, DeepPolynomial) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = x;  // Horner form of x^n + ... + x
  for (int k = 0; k < 1000; ++k) e = pool.mul({pool.add({e, pool.one()}), x});
  ASSERT_GT(pool.depth(e), 2000u);
  DiffResult d = diff(e, x, pool);
  ASSERT_TRUE(d.ok());
  ASSERT_FALSE(d->steps.empty());
  EXPECT_STREQ(d->steps[0].rule, "diff_univariate_poly");
  auto p = UniPoly::from_symbolic(d->steps[0].after, x, pool);
  ASSERT_TRUE(p.ok());
  const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(p->poly);
  ASSERT_EQ(c.size(), 1001u);  // d/dx of x + x^2 + ... + x^1001
  for (std::size_t k = 0; k < c.size(); ++k) EXPECT_EQ(c[k], BigInt(static_cast<long>(k + 1))) << k;
  // A sine at the bottom defeats the shortcut everywhere; the rules follow it down.
  ExprId t = pool.func("sin", {x});
  for (int k = 0; k < 1000; ++k) t = pool.mul({pool.add({t, pool.one()}), x});
  EXPECT_TRUE(diff(t, x, pool).ok());
  EXPECT_TRUE(diff_forward(t, x, pool).ok());
}

// Registered functions differentiate their arguments with diff; nested ones
// reuse the running call's work instead of starting over at every level
// (which would take 2^200 walks here).
TEST(DiffDeep, NestedRegisteredFunctions) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = x;
  for (int k = 0; k < 200; ++k) e = pool.func(k % 2 == 0 ? "atan" : "tanh", {e});
  DiffResult d = diff(e, x, pool);
  ASSERT_TRUE(d.ok());
  auto g = grad(e, {x}, pool);
  ASSERT_TRUE(g.ok());
  // Checked at a short chain, where the finite difference is reliable.
  ExprId s = x;
  for (int k = 0; k < 6; ++k) s = pool.func(k % 2 == 0 ? "atan" : "tanh", {s});
  DiffResult ds = diff(s, x, pool);
  ASSERT_TRUE(ds.ok());
  for (double x0 : {0.4, -1.2}) {
    const double want = testing_support::central_difference(
        [&](double v) {
          return testing_support::eval_f64(pool, s, {{x, v}});
        },
        x0);
    EXPECT_TRUE(testing_support::close(testing_support::eval_f64(pool, ds->value, {{x, x0}}), want, 1e-6));
  }
  // The value path agrees with the logged one.
  EXPECT_EQ(diff_value(s, x, pool), std::optional<ExprId>(ds->value));
  EXPECT_FALSE(diff_value(pool.func("g", {x}), x, pool));
}

}  // namespace
}  // namespace veltrane
