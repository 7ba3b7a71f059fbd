#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/simplify.hpp"
#include "../support/eval_f64.hpp"

namespace veltrane {
namespace {

using testing_support::close;
using testing_support::eval_f64;

class Diff : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  ExprId q(int n, int d) { return pool.rational_i32(n, d); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }

  static std::vector<std::string> tags(const std::vector<DerivationStep>& steps, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < n && k < steps.size(); ++k) out.emplace_back(steps[k].rule);
    return out;
  }

  // The rule steps come first: their tags, and the raw derivative as the
  // `after` of the last one; the value is the simplified raw derivative and
  // the simplification's steps follow.
  void expect_rules(ExprId e, ExprId var, const std::vector<std::string>& want, ExprId raw) {
    SCOPED_TRACE(display_plain(pool, e));
    DiffResult r = diff(e, var, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_GE(r->steps.size(), want.size());
    EXPECT_EQ(tags(r->steps, want.size()), want);
    const DerivationStep& last = r->steps[want.size() - 1];
    EXPECT_EQ(last.before, e);
    EXPECT_EQ(last.after, raw) << display_plain(pool, last.after) << " vs " << display_plain(pool, raw);
    EXPECT_TRUE(last.side_conditions.empty());
    DerivationLog s = simplify(raw, pool);
    EXPECT_EQ(r->value, s.value);
    EXPECT_EQ(r->steps.size(), want.size() + s.steps.size());
  }
};

// The polynomial shortcut multiplies low degrees out itself and leaves
// higher ones (and a power of a constant past its exponent bound) to the
// conversion: either way its derivative is the formal one of the
// converted terms.
TEST_F(Diff, PolynomialShortcutIsTheFormalDerivative) {
  const ExprId one = i(1);
  const ExprId cases[] = {
      pw(pool.add({pool.mul({i(2), x}), i(-3)}), i(5)),
      pool.mul({pw(pool.add({x, one}), i(3)), pw(pool.add({x, i(-1)}), i(2))}),
      pool.mul({pw(i(2), i(40)), x}),
      pool.add({pw(x, i(2)), pool.mul({i(-1), pw(x, i(2))}), i(7)}),
      pool.add({pw(x, i(40)), pool.mul({i(3), x})}),
      pw(pool.add({pw(x, i(16)), one}), i(3)),
  };
  for (ExprId e : cases) {
    SCOPED_TRACE(display_plain(pool, e));
    auto terms = expr_to_int_poly_terms(e, x, pool);
    ASSERT_TRUE(terms.ok());
    std::vector<BigInt> formal(terms->empty() ? 0 : terms->rbegin()->first);
    for (const auto& [k, c] : *terms)
      if (k > 0) formal[k - 1] = c * BigInt(static_cast<unsigned long>(k));
    const std::vector<ExprId> parts = collect_fmpz_poly_terms(formal, x, pool);
    const ExprId raw = parts.empty() ? i(0) : parts.size() == 1 ? parts[0] : pool.add(parts);
    expect_rules(e, x, {"diff_univariate_poly"}, raw);
  }
}

TEST_F(Diff, RuleTagsAndRawDerivatives) {
  const ExprId one = i(1), zero = i(0), neg = i(-1);
  // The variable and constants.
  expect_rules(x, x, {"diff_identity"}, one);
  expect_rules(x, y, {"diff_const"}, zero);
  expect_rules(q(1, 3), x, {"diff_const"}, zero);
  expect_rules(pool.float_(53, 2.5), x, {"diff_const"}, zero);
  expect_rules(pool.lt(x, one), x, {"diff_const"}, zero);
  expect_rules(pool.big_o(x), x, {"diff_const"}, zero);

  // The polynomial shortcut: one step, an expanded result in ascending powers.
  ExprId cubic = pool.add({pw(x, i(3)), pool.mul({i(2), x})});
  expect_rules(cubic, x, {"diff_univariate_poly"}, pool.add({i(2), pool.mul({i(3), pw(x, i(2))})}));
  expect_rules(pw(pool.add({x, one}), i(2)), x, {"diff_univariate_poly"}, pool.add({i(2), pool.mul({i(2), x})}));
  expect_rules(pw(x, zero), x, {"diff_univariate_poly"}, zero);
  // Another symbol defeats the shortcut at the sum; its argument x^3 still
  // takes it. The argument steps follow the sum's stored argument order.
  ExprId x3 = pw(x, i(3));
  ExprId sum = pool.add({x3, y});
  std::vector<std::string> want;
  for (ExprId a : std::get<node::Add>(pool.get(sum)).args)
    want.push_back(a == y ? "diff_const" : "diff_univariate_poly");
  want.push_back("sum_rule");
  expect_rules(sum, x, want, pool.add({zero, pool.mul({i(3), pw(x, i(2))})}));

  // Products: one term per position, zero terms kept.
  expect_rules(pool.mul({x, y}), x, {"diff_identity", "diff_const", "product_rule"},
               pool.add({pool.mul({one, y}), pool.mul({zero, x})}));
  ExprId sx = f("sin", x), cx = f("cos", x);
  ExprId prod3 = pool.mul({y, sx, z});
  {
    DiffResult r = diff(prod3, x, pool);
    ASSERT_TRUE(r.ok());
    // The raw derivative: d(y)·(sin x·z) + d(sin x)·(y·z) + d(z)·(y·sin x).
    const ExprId dsx = pool.mul({cx, one});
    const ExprId raw = pool.add(
        {pool.mul({zero, pool.mul({sx, z})}), pool.mul({dsx, pool.mul({y, z})}), pool.mul({zero, pool.mul({y, sx})})});
    bool found = false;
    for (const auto& s : r->steps) found = found || (std::string(s.rule) == "product_rule" && s.after == raw);
    EXPECT_TRUE(found);
  }

  // Powers with a numeric exponent.
  expect_rules(pw(x, q(1, 2)), x, {"diff_identity", "power_rule"}, pool.mul({q(1, 2), pw(x, q(-1, 2)), one}));
  expect_rules(pw(sx, i(3)), x, {"diff_identity", "diff_sin", "power_rule"},
               pool.mul({i(3), pw(sx, i(2)), pool.mul({cx, one})}));
  expect_rules(pw(sx, zero), x, {"power_rule_n0"}, zero);
  expect_rules(pw(f("g", x), zero), x, {"power_rule_n0"}, zero);  // the base is not visited
  expect_rules(pw(sx, one), x, {"diff_identity", "diff_sin", "power_rule_n1"}, pool.mul({cx, one}));
  expect_rules(pw(x, i(-2)), x, {"diff_identity", "power_rule"}, pool.mul({i(-2), pw(x, i(-3)), one}));

  // The five built-in functions, over u = x·y: du as the product rule
  // builds it, factors in stored order (x was made before y).
  ExprId u = pool.mul({y, x});
  ASSERT_EQ(std::get<node::Mul>(pool.get(u)).args[0], x);
  const ExprId du = pool.add({pool.mul({one, y}), pool.mul({zero, x})});
  auto w = [](const char* tag) { return std::vector<std::string>{"diff_identity", "diff_const", "product_rule", tag}; };
  expect_rules(f("sin", u), x, w("diff_sin"), pool.mul({f("cos", u), du}));
  expect_rules(f("cos", u), x, w("diff_cos"), pool.mul({neg, f("sin", u), du}));
  expect_rules(f("exp", u), x, w("diff_exp"), pool.mul({f("exp", u), du}));
  expect_rules(f("log", u), x, w("diff_log"), pool.mul({du, pw(u, neg)}));
  expect_rules(f("sqrt", u), x, w("diff_sqrt"), pool.mul({du, pw(pool.mul({i(2), f("sqrt", u)}), neg)}));

  // Every other function goes to the registry, which gets u itself.
  expect_rules(f("atan", x), x, {"diff_identity", "diff_primitive_registry"},
               pool.mul({one, pw(pool.add({one, pw(x, i(2))}), neg)}));
  // The member takes u′ from diff, simplified.
  expect_rules(f("sinh", u), x, w("diff_primitive_registry"), pool.mul({f("cosh", u), diff(u, x, pool)->value}));
  // Functions of another argument count also go to the registry, after
  // every argument has been differentiated.
  ExprId a2 = pool.func("atan2", {y, x});
  DiffResult a2d = diff(a2, x, pool);
  ASSERT_TRUE(a2d.ok());
  EXPECT_EQ(tags(a2d->steps, 3), (std::vector<std::string>{"diff_const", "diff_identity", "diff_primitive_registry"}));

  // Piecewise: branch values then the default, conditions unchanged; x,
  // met again in the default, adds no steps.
  ExprId cond = pool.gt(x, zero);
  ExprId pwise = pool.piecewise({{cond, sx}}, x);
  expect_rules(pwise, x, {"diff_identity", "diff_sin", "diff_piecewise"},
               pool.intern(node::Piecewise{{{cond, pool.mul({cx, one})}}, one}));
  // RootSum: the body only.
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId poly = pool.add({pw(t, i(2)), one});
  ExprId body = pool.mul({t, sx});
  ExprId rs = pool.intern(node::RootSum{poly, t, body});
  DiffResult rsd = diff(rs, x, pool);
  ASSERT_TRUE(rsd.ok());
  ASSERT_GE(rsd->steps.size(), 1u);
  bool seen = false;
  for (const auto& s : rsd->steps) {
    if (std::string(s.rule) != "diff_root_sum") continue;
    seen = true;
    const auto& n = std::get<node::RootSum>(pool.get(s.after));
    EXPECT_EQ(n.poly, poly);
    EXPECT_EQ(n.var, t);
  }
  EXPECT_TRUE(seen);
}

TEST_F(Diff, Failures) {
  struct Case {
    ExprId e;
    ExprId var;
    DiffError want;
  };
  const Case cases[] = {
      {pw(x, y), x, DiffError::non_integer_exponent()},
      {pw(i(2), x), x, DiffError::non_integer_exponent()},
      {f("f", x), x, DiffError::unsupported_function("f")},
      {f("f", pw(x, y)), x, DiffError::non_integer_exponent()},  // the argument's error wins
      {pool.func("atan2", {x}), x, DiffError::unsupported_function("atan2")},
      {f("abs", x), x, DiffError::unsupported_function("abs")},                 // registered, without a derivative
      {pool.add({x, f("Sin", x)}), x, DiffError::unsupported_function("Sin")},  // names are exact bytes
      {pool.piecewise({{pool.gt(x, i(0)), f("g", x)}}, x), x, DiffError::unsupported_function("g")},
  };
  for (const Case& c : cases) {
    DiffResult r = diff(c.e, c.var, pool);
    ASSERT_FALSE(r.ok()) << display_plain(pool, c.e);
    EXPECT_EQ(r.error(), c.want) << display_plain(pool, c.e);
  }
  EXPECT_EQ(diff(f("f", x), x, pool).error().display(), "cannot differentiate unknown function 'f'");
}

TEST_F(Diff, NonSymbolVariableNeverMatches) {
  ExprId sx = f("sin", x);
  DiffResult r = diff(sx, sx, pool);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(tags(r->steps, 2), (std::vector<std::string>{"diff_const", "diff_sin"}));
  EXPECT_EQ(r->steps[1].after, pool.mul({f("cos", x), i(0)}));
  // Free of the node sin(x): constants, whatever they hold.
  EXPECT_EQ(diff_value(f("f", x), sx, pool), i(0));
  EXPECT_EQ(diff_value(pw(x, y), sx, pool), i(0));
}

// A subexpression free of the variable has derivative 0 before any rule
// looks inside it, on every differentiation path: a chain rule through
// asin(1) would build 0·0⁻¹, and a symbolic exponent or an unknown function
// of other symbols would be refused.
TEST_F(Diff, ConstantSubexpressionsHaveDerivativeZeroOnEveryPath) {
  const ExprId one = i(1);
  struct Case {
    ExprId e;
    ExprId want;  // before simplification
  };
  const ExprId asin_m1 = f("asin", i(-1)), atanh1 = f("atanh", one), yz = pw(y, z), gy = f("g", y);
  const Case cases[] = {
      {f("asin", one), i(0)},
      {f("acos", one), i(0)},
      {f("sqrt", i(0)), i(0)},
      {pool.mul({asin_m1, x}), asin_m1},
      {pool.mul({atanh1, x}), atanh1},
      {pool.add({x, f("acos", one)}), one},
      {f("sin", pool.mul({x, f("asin", one)})), pool.mul({f("cos", pool.mul({x, f("asin", one)})), f("asin", one)})},
      {pool.mul({yz, x}), yz},                                      // a symbolic exponent free of x
      {pool.mul({gy, x}), gy},                                      // an unknown function free of x
      {pool.mul({pool.func("sin", {}), x}), pool.func("sin", {})},  // no argument at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(display_plain(pool, c.e));
    const ExprId want = simplify(c.want, pool).value;
    EXPECT_EQ(diff_value(c.e, x, pool), want);
    DiffResult fwd = diff_forward(c.e, x, pool);
    ASSERT_TRUE(fwd.ok()) << fwd.error().display();
    EXPECT_EQ(fwd->value, want) << display_plain(pool, fwd->value);
    Result<Matrix, DiffError> jac = jacobian({c.e}, {x}, pool);
    ASSERT_TRUE(jac.ok()) << jac.error().display();
    EXPECT_EQ(jac->entries, std::vector<ExprId>{want}) << display_plain(pool, jac->entries[0]);
    Result<std::vector<ExprId>, DiffError> g = grad(c.e, {x}, pool);
    ASSERT_TRUE(g.ok()) << g.error().display();
    EXPECT_EQ(*g, std::vector<ExprId>{want}) << display_plain(pool, (*g)[0]);
  }
  // The constant takes one "diff_const" step; nothing inside it is visited.
  DiffResult r = diff(f("asin", one), x, pool);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(tags(r->steps, 1), std::vector<std::string>{"diff_const"});
  EXPECT_EQ(r->steps[0].after, i(0));
}

// A part that is constant but still holds the variable (x − x, x·y − y·x)
// gives no chain rule through it either: sqrt(x − x) is the constant 0, and
// the chain rule's 0·(2·sqrt(0))⁻¹ would make its derivative undefined.
// Every path differentiates the simplified expression then.
TEST_F(Diff, ConstantPartsWrittenWithTheVariableHaveDerivativeZero) {
  const ExprId x_minus_x = pool.add({x, pool.mul({i(-1), x})});
  const ExprId xy_minus_yx = pool.add({pool.mul({x, y}), pool.mul({i(-1), y, x})});
  struct Case {
    ExprId e;
    ExprId want;
  };
  const Case cases[] = {
      {f("sqrt", x_minus_x), i(0)},
      {f("sqrt", xy_minus_yx), i(0)},
      {pw(x_minus_x, q(1, 2)), i(0)},
      {f("cos", f("sqrt", f("erf", x_minus_x))), i(0)},
      {f("asin", pool.add({x_minus_x, i(1)})), i(0)},
      {pool.add({pool.mul({i(3), x}), f("sqrt", xy_minus_yx)}), i(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(display_plain(pool, c.e));
    DiffResult r = diff(c.e, x, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->value, c.want) << display_plain(pool, r->value);
    EXPECT_EQ(diff_value(c.e, x, pool), c.want);
    DiffResult fwd = diff_forward(c.e, x, pool);
    ASSERT_TRUE(fwd.ok()) << fwd.error().display();
    EXPECT_EQ(fwd->value, c.want) << display_plain(pool, fwd->value);
    Result<std::vector<ExprId>, DiffError> g = grad(c.e, {x}, pool);
    ASSERT_TRUE(g.ok()) << g.error().display();
    EXPECT_EQ(*g, std::vector<ExprId>{c.want}) << display_plain(pool, (*g)[0]);
    Result<Matrix, DiffError> jac = jacobian({c.e}, {x}, pool);
    ASSERT_TRUE(jac.ok()) << jac.error().display();
    EXPECT_EQ(jac->entries, std::vector<ExprId>{c.want});
  }
  // The log starts with the simplification of the input, then the rules.
  DiffResult r = diff(f("sqrt", x_minus_x), x, pool);
  ASSERT_TRUE(r.ok());
  const DerivationLog input = simplify(f("sqrt", x_minus_x), pool);
  ASSERT_GT(r->steps.size(), input.steps.size());
  for (std::size_t k = 0; k < input.steps.size(); ++k)
    EXPECT_EQ(std::string(r->steps[k].rule), std::string(input.steps[k].rule));
  EXPECT_EQ(std::string(r->steps[input.steps.size()].rule), "diff_const");
  // An input undefined itself keeps its derivative as the rules build it:
  // (x − x)⁻¹, and tanh(log(x − x)), whose simplification holds log(0).
  for (const ExprId undefined : {pw(x_minus_x, i(-1)), f("tanh", f("log", x_minus_x))}) {
    SCOPED_TRACE(display_plain(pool, undefined));
    const std::optional<ExprId> raw = diff_unsimplified_value(undefined, x, pool);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(diff_value(undefined, x, pool), simplify(*raw, pool).value);
    EXPECT_NE(diff_value(undefined, x, pool), i(0));
  }
}

TEST_F(Diff, SharedSubexpressionsAreDifferentiatedOnce) {
  ExprId sx = f("sin", x);
  ExprId sq = pool.intern(node::Mul{{sx, sx}});
  DiffResult r = diff(sq, x, pool);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(tags(r->steps, 3), (std::vector<std::string>{"diff_identity", "diff_sin", "product_rule"}));
  const ExprId term = pool.mul({pool.mul({f("cos", x), i(1)}), sx});
  EXPECT_EQ(r->steps[2].after, pool.add({term, term}));

  // 2^12 paths, 13 distinct products: one step per distinct node, not per path.
  ExprId e = pool.add({sx, i(1)});
  for (int k = 0; k < 12; ++k) e = pool.intern(node::Mul{{e, e}});
  DiffResult big = diff(e, x, pool);
  ASSERT_TRUE(big.ok());
  std::size_t rule_steps = 0;
  for (const auto& s : big->steps) {
    const std::string tag = s.rule;
    rule_steps += tag == "product_rule" || tag == "sum_rule" || tag.rfind("diff_", 0) == 0;
  }
  EXPECT_EQ(rule_steps, 12u + 4u);  // 12 products, the sum, sin, x, the constant 1
}

TEST_F(Diff, DerivativesAgreeWithFiniteDifferences) {
  // Mixed expressions through every route: shortcut, rules and registry.
  const std::vector<ExprId> exprs{
      pool.mul({pw(x, i(3)), f("sin", pool.mul({i(2), x}))}),
      pool.add({f("exp", pw(x, i(2))), pool.mul({i(-1), f("log", pool.add({x, i(3)}))})}),
      pw(f("sqrt", pool.add({pw(x, i(2)), i(1)})), q(3, 2)),
      pool.mul({f("atan", x), f("tanh", pool.mul({q(1, 2), x}))}),
      pool.func("atan2", {pool.add({x, i(1)}), pool.mul({i(2), pw(x, i(2))})}),
      pool.mul({f("asinh", x), f("cos", x), pw(pool.add({x, i(4)}), i(-1))}),
  };
  for (ExprId e : exprs) {
    SCOPED_TRACE(display_plain(pool, e));
    DiffResult r = diff(e, x, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    for (double x0 : {0.3, 0.9, 1.7}) {
      const double want = testing_support::central_difference(
          [&](double v) {
            return eval_f64(pool, e, {{x, v}});
          },
          x0);
      EXPECT_TRUE(close(eval_f64(pool, r->value, {{x, x0}}), want, 1e-5)) << x0;
    }
  }
}

// diff_value, whose product rule leaves out the terms of constant factors,
// is diff's value: over products with constant factors in every position,
// with repeated factors and with several factors that hold the variable.
TEST_F(Diff, ValueIsDiffsValue) {
  const ExprId log_term = pool.mul({i(-1), q(1, 2), f("log", pool.add({i(1), pw(x, i(2))}))});
  for (ExprId e : {pool.mul({y, f("sin", x), z}), log_term, pool.add({pool.mul({x, f("atan", x)}), log_term}),
                   pool.mul({i(3), x, y, x}), pool.mul({pool.mul({i(2), y}), f("exp", x), f("cos", x)}),
                   pool.mul({f("sin", y), pw(f("cos", x), i(-2))})}) {
    SCOPED_TRACE(display_plain(pool, e));
    DiffResult d = diff(e, x, pool);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(diff_value(e, x, pool), d->value);
  }
}

// The unsimplified derivative is the one diff simplifies: its simplification
// is diff's value, and it fails where diff fails.
TEST_F(Diff, UnsimplifiedDerivativeIsTheRawOne) {
  for (ExprId e : {pool.mul({i(2), f("log", pool.add({x, i(-3)}))}), pool.mul({pw(x, i(3)), f("sqrt", x)}),
                   pool.add({f("exp", pw(x, i(2))), pool.mul({y, x})})}) {
    SCOPED_TRACE(display_plain(pool, e));
    const std::optional<ExprId> raw = diff_unsimplified_value(e, x, pool);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(simplify(*raw, pool).value, diff_value(e, x, pool));
  }
  EXPECT_FALSE(diff_unsimplified_value(f("f", x), x, pool).has_value());
  EXPECT_FALSE(diff_unsimplified_value(pw(x, y), x, pool).has_value());
}

// A constant holding a NaN or infinite Float has the difference quotient
// (c − c)/h = NaN, so every derivative through one is NaN, never a finite
// answer without it; a finite Float is an ordinary constant.
TEST_F(Diff, ANonFiniteConstantMakesEveryDerivativeNaN) {
  const ExprId nan = pool.float_(53, NAN);
  const ExprId inf = pool.float_(53, INFINITY);
  auto is_nan = [&](ExprId e) {
    const auto* v = std::get_if<node::Float>(&pool.get(e));
    return v != nullptr && v->value.is_nan();
  };
  const std::pair<const char*, ExprId> cases[] = {
      {"x + NaN", pool.intern(node::Add{{x, nan}})},
      {"x + inf", pool.intern(node::Add{{x, inf}})},
      {"sin(x) + inf", pool.intern(node::Add{{f("sin", x), inf}})},
      {"inf·x", pool.intern(node::Mul{{inf, x}})},
      {"x·NaN", pool.intern(node::Mul{{x, nan}})},
      {"x·y + NaN", pool.intern(node::Add{{pool.mul({x, y}), nan}})},
  };
  for (const auto& [label, e] : cases) {
    SCOPED_TRACE(label);
    DiffResult d = diff(e, x, pool);
    ASSERT_TRUE(d.ok());
    EXPECT_TRUE(is_nan(d->value)) << display_plain(pool, d->value);
    EXPECT_EQ(diff_value(e, x, pool), d->value);
    DiffResult forward = diff_forward(e, x, pool);
    ASSERT_TRUE(forward.ok());
    EXPECT_TRUE(is_nan(forward->value)) << display_plain(pool, forward->value);
    auto g = grad(e, {x, y}, pool);
    ASSERT_TRUE(g.ok());
    for (ExprId partial : g.value()) EXPECT_TRUE(is_nan(partial)) << display_plain(pool, partial);
  }
  const ExprId finite = pool.intern(node::Add{{x, pool.float_(53, 1.5)}});
  EXPECT_EQ(diff(finite, x, pool)->value, pool.one());
  EXPECT_EQ(grad(finite, {x, y}, pool).value(), (std::vector<ExprId>{pool.one(), i(0)}));
}

}  // namespace
}  // namespace veltrane
