#include <gtest/gtest.h>

#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"
#include "../support/eval_f64.hpp"

namespace veltrane {
namespace {

using testing_support::close;
using testing_support::eval_f64;

class DiffForward : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }

  // The value is the simplified raw derivative; the log is the one summary
  // step followed by the simplification's steps.
  void expect_raw(ExprId e, ExprId raw) {
    SCOPED_TRACE(display_plain(pool, e));
    DiffResult r = diff_forward(e, x, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    DerivationLog s = simplify(raw, pool);
    EXPECT_EQ(r->value, s.value) << display_plain(pool, r->value);
    ASSERT_EQ(r->steps.size(), 1 + s.steps.size());
    EXPECT_STREQ(r->steps[0].rule, "diff_forward");
    EXPECT_EQ(r->steps[0].before, e);
    EXPECT_EQ(r->steps[0].after, r->value);
    EXPECT_TRUE(r->steps[0].side_conditions.empty());
  }
};

TEST_F(DiffForward, RawDerivatives) {
  const ExprId one = i(1), zero = i(0), neg = i(-1);
  expect_raw(x, one);
  expect_raw(y, zero);
  // Sums fold from (0, 0).
  expect_raw(pool.add({x, y}), pool.add({pool.add({zero, one}), zero}));
  // Products fold from (1, 0): g <- h·df + f·g.
  {
    const ExprId h1 = pool.mul({one, x});
    const ExprId g1 = pool.add({pool.mul({one, one}), pool.mul({x, zero})});
    const ExprId g2 = pool.add({pool.mul({h1, zero}), pool.mul({y, g1})});
    expect_raw(pool.mul({x, y}), g2);
  }
  // Integer and fractional exponents take separate rules.
  expect_raw(pw(x, i(3)), pool.mul({i(3), pw(x, i(2)), one}));
  expect_raw(pw(x, pool.rational_i32(1, 2)), pool.mul({pool.rational_i32(1, 2), pw(x, pool.rational_i32(-1, 2)), one}));
  expect_raw(pw(x, zero), zero);
  expect_raw(pw(x, one), one);
  // The six functions.
  expect_raw(f("sin", x), pool.mul({f("cos", x), one}));
  expect_raw(f("cos", x), pool.mul({neg, f("sin", x), one}));
  expect_raw(f("exp", x), pool.mul({f("exp", x), one}));
  expect_raw(f("log", x), pool.mul({one, pw(x, neg)}));
  expect_raw(f("sqrt", x), pool.mul({one, pw(pool.mul({i(2), f("sqrt", x)}), neg)}));
  expect_raw(f("atan", x), pool.mul({one, pw(pool.add({one, pw(x, i(2))}), neg)}));
  // Constants: predicates, quantifiers, BigO.
  expect_raw(pool.lt(x, one), zero);
  expect_raw(pool.big_o(x), zero);
  // RootSum: (RootSum(p, t, vb), RootSum(p, t, db)).
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId poly = pool.add({pw(t, i(2)), one});
  ExprId rs = pool.intern(node::RootSum{poly, t, x});
  expect_raw(rs, pool.intern(node::RootSum{poly, t, one}));
}

TEST_F(DiffForward, PiecewiseDifferentiatesEachBranch) {
  // A zero derivative here would be a wrong result reported as success.
  ExprId cond = pool.gt(x, i(0));
  ExprId pwise = pool.piecewise({{cond, f("sin", x)}}, pw(x, i(2)));
  const ExprId one = i(1);
  const ExprId d_branch = pool.mul({f("cos", x), one});
  // x^2 takes the integer rule: Mul[2, Pow(x, 1), 1], the Pow as built.
  const ExprId raw = pool.intern(node::Piecewise{{{cond, d_branch}}, pool.mul({i(2), pw(x, one), one})});
  expect_raw(pwise, raw);
  DiffResult r = diff_forward(pwise, x, pool);
  ASSERT_TRUE(r.ok());
  for (double x0 : {-1.3, 0.7}) {
    const double want = testing_support::central_difference(
        [&](double v) {
          return eval_f64(pool, pwise, {{x, v}});
        },
        x0);
    EXPECT_TRUE(close(eval_f64(pool, r->value, {{x, x0}}), want)) << x0;
  }
  // A failing branch fails the whole derivative.
  EXPECT_EQ(diff_forward(pool.piecewise({{cond, f("g", x)}}, x), x, pool).error(),
            DiffError::forward_unsupported_function("g"));
}

TEST_F(DiffForward, Failures) {
  struct Case {
    ExprId e;
    DiffError want;
  };
  const Case cases[] = {
      {f("g", x), DiffError::forward_unsupported_function("g")},
      // Registered without a derivative.
      {f("trigamma", x), DiffError::forward_unsupported_function("trigamma")},
      // A wrong argument count fails before the arguments are visited.
      {pool.func("atan2", {pw(x, y), f("g", x)}), DiffError::forward_unsupported_function("atan2")},
      {pw(x, y), DiffError::forward_non_integer_exponent()},
      {pw(y, x), DiffError::forward_non_integer_exponent()},
      {pw(x, pool.float_(53, 2.0)), DiffError::forward_non_integer_exponent()},
      // Exponent 0 still visits the base.
      {pw(f("g", x), i(0)), DiffError::forward_unsupported_function("g")},
      // The argument's error comes first.
      {f("g", pw(x, y)), DiffError::forward_non_integer_exponent()},
  };
  for (const Case& c : cases) {
    DiffResult r = diff_forward(c.e, x, pool);
    ASSERT_FALSE(r.ok()) << display_plain(pool, c.e);
    EXPECT_EQ(r.error(), c.want) << display_plain(pool, c.e);
  }
  EXPECT_EQ(diff_forward(f("g", x), x, pool).error().display(), "diff_forward: unknown function 'g'");
  // diff succeeds where diff_forward refuses.
  EXPECT_TRUE(diff(pw(f("g", x), i(0)), x, pool).ok());
}

// diff, diff_forward and grad read one derivative table: each registered
// function of one argument is differentiated by all three (or by none), with
// the same derivative.
TEST_F(DiffForward, OneTableForAllThreeEngines) {
  const char* const differentiable[] = {
      "sin",  "cos",   "tan",   "exp",   "log", "sqrt", "sinh",     "cosh",     "tanh",      "asin",      "acos",
      "atan", "asinh", "acosh", "atanh", "erf", "erfc", "gamma",    "digamma",  "lambert_w", "bessel_j0", "bessel_j1",
      "Ei",   "li",    "Si",    "Ci",    "Shi", "Chi",  "fresnels", "fresnelc", "dilog"};
  const ExprId u = pool.add({pool.mul({pool.rational_i32(1, 3), x}), pool.rational_i32(1, 5)});
  for (const char* name : differentiable) {
    SCOPED_TRACE(name);
    // acosh is real only above 1.
    const ExprId e = f(name, std::string_view(name) == "acosh" ? pool.add({x, i(1)}) : u);
    DiffResult fwd = diff_forward(e, x, pool);
    DiffResult sym = diff(e, x, pool);
    auto rev = grad(e, {x}, pool);
    ASSERT_TRUE(fwd.ok()) << fwd.error().display();
    ASSERT_TRUE(sym.ok()) << sym.error().display();
    ASSERT_TRUE(rev.ok()) << rev.error().display();
    // Same derivative: equal nodes after simplification, or equal values.
    const ExprId g = simplify((*rev)[0], pool).value;
    if (fwd->value == sym->value && sym->value == g) continue;
    for (double x0 : {0.3, 0.55}) {
      const double a = eval_f64(pool, fwd->value, {{x, x0}});
      EXPECT_TRUE(close(a, eval_f64(pool, sym->value, {{x, x0}}), 1e-12)) << x0;
      EXPECT_TRUE(close(a, eval_f64(pool, g, {{x, x0}}), 1e-12)) << x0;
    }
  }
  // tan′ is cos⁻² in every engine.
  const ExprId cos_m2 = simplify(pool.mul({pw(f("cos", x), i(-2)), i(1)}), pool).value;
  EXPECT_EQ(diff_forward(f("tan", x), x, pool)->value, cos_m2);
  EXPECT_EQ(diff(f("tan", x), x, pool)->value, cos_m2);
  EXPECT_EQ(simplify((*grad(f("tan", x), {x}, pool))[0], pool).value, cos_m2);
  // A registered function without a derivative fails in all three.
  EXPECT_FALSE(diff_forward(f("trigamma", x), x, pool).ok());
  EXPECT_FALSE(diff(f("trigamma", x), x, pool).ok());
  EXPECT_FALSE(grad(f("trigamma", x), {x}, pool).ok());
}

TEST_F(DiffForward, SharedDagStaysLinearAndAgreesWithDiff) {
  ExprId e = pool.add({f("sin", x), pool.mul({x, y})});
  const ExprId base = e;
  for (int k = 0; k < 12; ++k) e = pool.intern(node::Mul{{e, e}});
  ASSERT_TRUE(diff_forward(e, x, pool).ok());

  const std::vector<ExprId> exprs{
      base,
      pool.mul({pw(f("sqrt", pool.add({x, i(2)})), i(3)), f("exp", pool.mul({i(-1), x}))}),
      pool.mul({f("atan", pw(x, i(2))), f("log", pool.add({x, i(1)})), f("cos", x)}),
  };
  for (ExprId ex : exprs) {
    DiffResult a = diff_forward(ex, x, pool);
    DiffResult b = diff(ex, x, pool);
    ASSERT_TRUE(a.ok() && b.ok());
    for (double x0 : {0.2, 1.1}) {
      EXPECT_TRUE(
          close(eval_f64(pool, a->value, {{x, x0}, {y, 0.6}}), eval_f64(pool, b->value, {{x, x0}, {y, 0.6}}), 1e-12));
    }
  }
}

}  // namespace
}  // namespace veltrane
