/*
 * Checks the registered elementary functions through one shared interface: display text, Lean
 * lemma name, f64 value, ball enclosure, and forward and reverse derivatives. Each is looked up by
 * name in the global registry, and tables drive most checks. The results are also played against
 * each other: balls must enclose the f64 values, and symbolic derivatives must agree with finite
 * differences of those same values. Unsupported operations and wrong argument counts are expected
 * to give an empty optional.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "primitive/registry.hpp"
#include "simplify/simplify.hpp"
#include "../support/eval_f64.hpp"
#include "../support/wrt.hpp"

namespace veltrane {
namespace {

using testing_support::wrt;

using testing_support::close;
using testing_support::eval_f64;

constexpr double kElemNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kElemInf = std::numeric_limits<double>::infinity();

// Throwing on an unknown name turns a misspelt table row into a clear test failure instead of a
// null dereference.
const Primitive& member(std::string_view name) {
  const Primitive* p = global_registry_unprobed().find(name);
  if (p == nullptr) throw std::runtime_error("not registered");
  return *p;
}

class Elementary : public ::testing::Test {
 protected:
  // Declared before the symbols because their initialisers use it.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  ExprId f(std::string_view name, ExprId a) { return pool.func(name, {a}); }
};

TEST_F(Elementary, DisplayAndLeanLemmas) {
  struct Row {
    const char* name;
    const char* text;
    const char* lean;  // null: none
  };
  const Row rows[] = {
      {"sin", "sin(x)", "Real.sin_deriv"},
      {"cos", "cos(x)", "Real.cos_deriv"},
      {"tan", "tan(x)", "Real.hasDerivAt_tan"},
      {"exp", "exp(x)", "Real.exp_deriv"},
      {"log", "log(x)", "Real.deriv_log"},
      {"sqrt", "sqrt(x)", "Real.hasDerivAt_sqrt"},
      {"sinh", "sinh(x)", "Real.deriv_sinh"},
      {"cosh", "cosh(x)", "Real.deriv_cosh"},
      {"tanh", "tanh(x)", "Real.hasDerivAt_sinh"},
      {"asin", "asin(x)", "Real.hasDerivAt_arcsin"},
      {"acos", "acos(x)", nullptr},
      {"atan", "atan(x)", "Real.hasDerivAt_arctan'"},
      {"asinh", "asinh(x)", nullptr},
      {"acosh", "acosh(x)", nullptr},
      {"atanh", "atanh(x)", nullptr},
      {"abs", "|x|", nullptr},
      {"sign", "sign(x)", nullptr},
      {"heaviside", "\u03B8(x)", nullptr},
      {"diracdelta", "\u03B4(x)", nullptr},
      {"floor", "floor(x)", nullptr},
      {"ceil", "ceil(x)", nullptr},
      {"round", "round(x)", nullptr},
      {"atan2", "atan2(x, y)", nullptr},
      {"min", "min(x, y)", nullptr},
      {"max", "max(x, y)", nullptr},
      {"conjugate", "conjugate(x)", nullptr},
      {"re", "re(x)", nullptr},
      {"im", "im(x)", nullptr},
      {"arg", "arg(x)", nullptr},
  };
  // Shared by all rows: unary functions see only x, binary ones see x and y.
  const std::vector<ExprId> args{x, y};
  for (const Row& r : rows) {
    const Primitive& p = member(r.name);
    EXPECT_EQ(p.name(), r.name);
    const bool binary =
        std::string_view(r.name) == "atan2" || std::string_view(r.name) == "min" || std::string_view(r.name) == "max";
    EXPECT_EQ(p.display(std::span(args).first(binary ? 2 : 1), pool), r.text);
    EXPECT_EQ(p.lean_theorem(), r.lean ? std::optional<std::string_view>(r.lean) : std::nullopt) << r.name;
    // None of these functions offers a rewrite for a single argument. The binary ones also receive
    // just one here.
    EXPECT_FALSE(p.simplify(std::span(args).first(1), pool)) << r.name;
  }
  EXPECT_EQ(member("sin").display({}, pool), "sin()");  // too few arguments: any text, no failure
  // The missing second argument leaves its slot empty, and the comma stays.
  EXPECT_EQ(member("atan2").display(std::span(args).first(1), pool), "atan2(x, )");
  // The sum prints its own parentheses inside those of the call, hence the doubled pair.
  EXPECT_EQ(member("sin").display(std::vector<ExprId>{pool.add({x, y})}, pool), "sin((x + y))");
}

TEST_F(Elementary, F64Values) {
  struct Case {
    const char* name;
    std::vector<double> in;
    std::optional<double> want;  // NaN compares as NaN
  };
  // The edge rows fix conventions. A NaN is neither above nor below zero, so sign gives 0 and
  // heaviside 0.5. Halves round away from zero: 2.5 gives 3, where rounding to even would give 2.
  // atan2 takes the ordinate first, so (1, -1) gives 3π/4. min and max ignore a single NaN and
  // return NaN only when both arguments are.
  const Case cases[] = {
      {"sin", {1.0}, std::sin(1.0)},
      {"cos", {0.5}, std::cos(0.5)},
      {"tan", {0.5}, std::tan(0.5)},
      {"exp", {1.0}, std::exp(1.0)},
      {"log", {-1.0}, kElemNaN},
      {"sqrt", {2.0}, std::sqrt(2.0)},
      {"sinh", {1.0}, std::sinh(1.0)},
      {"cosh", {1.0}, std::cosh(1.0)},
      {"tanh", {0.5}, std::tanh(0.5)},
      {"asin", {0.5}, std::asin(0.5)},
      {"acos", {0.5}, std::acos(0.5)},
      {"atan", {1.0}, std::atan(1.0)},
      {"asinh", {1.0}, std::asinh(1.0)},
      {"acosh", {0.5}, kElemNaN},
      {"acosh", {2.0}, std::acosh(2.0)},
      {"atanh", {1.0}, kElemInf},
      {"atanh", {2.0}, kElemNaN},
      {"atanh", {0.5}, std::atanh(0.5)},
      {"abs", {-2.5}, 2.5},
      {"sign", {-3.0}, -1.0},
      {"sign", {2.0}, 1.0},
      {"sign", {-0.0}, 0.0},
      {"sign", {kElemNaN}, 0.0},
      {"heaviside", {0.0}, 0.5},
      {"heaviside", {-1.0}, 0.0},
      {"heaviside", {kElemNaN}, 0.5},
      {"heaviside", {3.0}, 1.0},
      {"floor", {-1.5}, -2.0},
      {"ceil", {-1.5}, -1.0},
      {"round", {0.5}, 1.0},
      {"round", {-0.5}, -1.0},
      {"round", {2.5}, 3.0},
      {"round", {-2.5}, -3.0},
      {"atan2", {1.0, 1.0}, std::numbers::pi / 4},
      {"atan2", {1.0, -1.0}, 3 * std::numbers::pi / 4},
      {"min", {kElemNaN, 3.0}, 3.0},
      {"min", {2.0, 3.0}, 2.0},
      {"max", {2.0, kElemNaN}, 2.0},
      {"max", {kElemNaN, kElemNaN}, kElemNaN},
      // No value: wrong counts and the members without one.
      {"sin", {1.0, 2.0}, std::nullopt},
      {"sin", {}, std::nullopt},
      {"atan2", {1.0}, std::nullopt},
      {"atan2", {1.0, 2.0, 3.0}, std::nullopt},
      {"min", {1.0}, std::nullopt},
      {"diracdelta", {0.0}, std::nullopt},
      {"conjugate", {1.0}, std::nullopt},
      {"re", {1.0}, std::nullopt},
      {"im", {1.0}, std::nullopt},
      {"arg", {1.0}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> got = member(c.name).numeric_f64(c.in);
    // Presence is settled first, because both optionals are dereferenced below. A NaN result still
    // counts as a value, unlike an empty one.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    // NaN is unequal to itself, so an ordinary comparison would fail even when NaN is the right
    // answer.
    if (std::isnan(*c.want))
      EXPECT_TRUE(std::isnan(*got)) << c.name;
    else
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.name << " " << *got;
  }
  // -0.0 compares equal to 0.0, so the table cannot tell them apart. The sign bit shows that sign
  // returns a positive zero.
  EXPECT_FALSE(std::signbit(*member("sign").numeric_f64(std::vector<double>{-0.0})));
}

// Every ball value encloses the f64 value at the ball's point.
TEST_F(Elementary, BallValuesEncloseTheF64Values) {
  struct Row {
    const char* name;
    double x;
  };
  // Points lie inside each domain, for example above 1 for acosh and within (-1, 1) for atanh.
  // floor and ceil avoid integers, where they jump.
  const Row rows[] = {{"sin", 0.7},   {"cos", 0.7},   {"tan", 0.4},    {"exp", 1.3},  {"log", 1.7},    {"sqrt", 2.0},
                      {"sinh", -0.5}, {"cosh", 0.5},  {"tanh", 0.6},   {"asin", 0.3}, {"acos", -0.4},  {"atan", 1.3},
                      {"asinh", 0.8}, {"acosh", 1.9}, {"atanh", -0.2}, {"abs", -2.5}, {"floor", -1.5}, {"ceil", 2.2}};
  for (const Row& r : rows) {
    const Primitive& p = member(r.name);
    const std::vector<ArbBall> one{ArbBall::from_f64(r.x, 128)};
    std::optional<ArbBall> b = p.numeric_ball(one);
    ASSERT_TRUE(b) << r.name;
    const double v = *p.numeric_f64(std::vector<double>{r.x});
    // The f64 value is within an ulp or so of the exact value.
    EXPECT_LE(mpfr_cmp_d(b->lo().inner(), v + 4 * std::abs(v) * 1e-16), 0) << r.name;
    // The ball is far narrower than the spacing of doubles, so a correctly rounded f64 value can
    // fall just outside it. Both bounds therefore get a slack of 4e-16 relative to v, which is
    // 1e-15 for v = 2.5.
    EXPECT_GE(mpfr_cmp_d(b->hi().inner(), v - 4 * std::abs(v) * 1e-16), 0) << r.name;
    // Without a width limit a huge ball would pass both comparisons. The ends are converted to
    // double before subtracting, so in practice they must round to the same double: for v = 2.5
    // the limit is 3.5e-30, far below one ulp.
    EXPECT_LT(b->hi().to_f64() - b->lo().to_f64(), 1e-30 + std::abs(v) * 1e-30) << r.name;
    // Two balls or none must be refused by these unary functions, even though each ball alone is
    // in the domain.
    const std::vector<ArbBall> two{ArbBall::from_f64(r.x, 128), ArbBall::from_f64(r.x, 128)};
    EXPECT_FALSE(p.numeric_ball(two)) << r.name;
    EXPECT_FALSE(p.numeric_ball({})) << r.name;
  }
  // Outside the domain: no ball.
  EXPECT_FALSE(member("log").numeric_ball(std::vector<ArbBall>{ArbBall::from_f64(-1.0, 64)}));
  // acosh is real only from 1 upwards.
  EXPECT_FALSE(member("acosh").numeric_ball(std::vector<ArbBall>{ArbBall::from_f64(0.5, 64)}));
  // These offer no ball evaluation at all; 0.5 is an ordinary input, so the domain is not the
  // reason.
  for (const char* n : {"sign", "heaviside", "round", "diracdelta", "conjugate", "re", "im", "arg"}) {
    EXPECT_FALSE(member(n).numeric_ball(std::vector<ArbBall>{ArbBall::from_f64(0.5, 64)})) << n;
  }
  // Two arguments are passed so that the refusal cannot be blamed on the count.
  for (const char* n : {"atan2", "min", "max"}) {
    EXPECT_FALSE(member(n).numeric_ball(std::vector<ArbBall>{ArbBall::from_f64(0.5, 64), ArbBall::from_f64(0.3, 64)}))
        << n;
  }
}

TEST_F(Elementary, DerivativeShapes) {
  const std::vector<ExprId> ax{x}, axy{x, y}, none{};
  // These are the expressions 1 and 0. Equal nodes share one id, so d_xy also serves as the
  // derivative of y by x in the atan2 check below.
  const ExprId d_xx = diff(x, x, pool)->value, d_xy = diff(x, y, pool)->value;
  // As built: the constructors decide how the product is stored.
  EXPECT_EQ(member("sin").diff_forward(ax, wrt(pool, x), pool), pool.mul({f("cos", x), d_xx}));
  // Differentiating by an unrelated variable keeps the zero factor in the product instead of
  // returning plain 0.
  EXPECT_EQ(member("sin").diff_forward(ax, wrt(pool, y), pool), pool.mul({f("cos", x), d_xy}));
  // The unary rule reads its first argument and ignores the extra one, unlike numeric evaluation,
  // which rejects a wrong count.
  EXPECT_EQ(member("tan").diff_forward(axy, wrt(pool, x), pool), member("tan").diff_forward(ax, wrt(pool, x), pool));
  // Here y is the seed, not a second argument. The result has one entry, for x, and no inner
  // derivative.
  EXPECT_EQ(member("cos").diff_reverse(ax, y, pool), (std::vector<ExprId>{pool.mul({y, i(-1), f("sin", x)})}));
  // The step's derivative is symbolic: diracdelta can appear in a result although it has no f64
  // value.
  EXPECT_EQ(member("heaviside").diff_forward(ax, wrt(pool, x), pool), pool.mul({f("diracdelta", x), d_xx}));
  EXPECT_EQ(member("acosh").diff_reverse(ax, y, pool),
            (std::vector<ExprId>{pool.mul({y, pool.pow(f("sqrt", pool.add({pool.pow(x, i(2)), i(-1)})), i(-1))})}));
  EXPECT_EQ(member("tanh").diff_forward(ax, wrt(pool, x), pool),
            pool.mul({pool.add({i(1), pool.mul({i(-1), pool.pow(f("tanh", x), i(2))})}), d_xx}));
  // atan2(u, v) = (v·u′ − u·v′)/(v² + u²); exactly two arguments.
  EXPECT_EQ(member("atan2").diff_forward(axy, wrt(pool, x), pool),
            pool.mul({pool.add({pool.mul({y, d_xx}), pool.mul({x, pool.mul({i(-1), d_xy})})}),
                      pool.pow(pool.add({pool.pow(y, i(2)), pool.pow(x, i(2))}), i(-1))}));
  // One argument and three arguments are both refused, so atan2 does not ignore extras as the
  // unary rules do.
  EXPECT_FALSE(member("atan2").diff_forward(ax, wrt(pool, x), pool));
  EXPECT_FALSE(member("atan2").diff_forward(std::vector<ExprId>{x, y, x}, wrt(pool, x), pool));
  // atan2 has a forward rule but no reverse one, even with the right number of arguments.
  EXPECT_FALSE(member("atan2").diff_reverse(axy, x, pool));
  // No argument, no derivative operation, or a failing inner diff.
  for (const char* n : {"sin", "log", "atanh", "heaviside"}) {
    EXPECT_FALSE(member(n).diff_forward(none, wrt(pool, x), pool)) << n;
    EXPECT_FALSE(member(n).diff_reverse(none, x, pool)) << n;
  }
  // Both variables are supplied, so the empty result means there is no rule, not that an argument
  // is lacking.
  for (const char* n :
       {"abs", "sign", "diracdelta", "floor", "ceil", "round", "min", "max", "conjugate", "re", "im", "arg"}) {
    EXPECT_FALSE(member(n).diff_forward(axy, wrt(pool, x), pool)) << n;
    EXPECT_FALSE(member(n).diff_reverse(axy, x, pool)) << n;
  }
  EXPECT_FALSE(member("exp").diff_forward(std::vector<ExprId>{f("g", x)}, wrt(pool, x), pool));
  // Only the second argument fails to differentiate, since x^y has a symbolic exponent, and that
  // alone empties the whole result.
  EXPECT_FALSE(member("atan2").diff_forward(std::vector<ExprId>{x, pool.pow(x, y)}, wrt(pool, x), pool));
}

// Every derivative rule, checked against finite differences of the
// function's own f64 value: forward through the chain rule of u = 2x − c,
// reverse as seed × f′(u).
TEST_F(Elementary, DerivativesAreTheDerivatives) {
  struct Row {
    const char* name;
    double u0;  // a point inside the function's domain
  };
  // Each point leaves room on both sides for the central difference: 1.9 stays above acosh's limit
  // of 1, and -0.2 is well within atanh's interval.
  const Row rows[] = {{"sin", 0.7},   {"cos", 0.7},  {"tan", 0.4},   {"exp", 0.3},   {"log", 1.7},
                      {"sqrt", 2.2},  {"sinh", 0.5}, {"cosh", 0.5},  {"tanh", 0.6},  {"asin", 0.3},
                      {"acos", -0.4}, {"atan", 1.3}, {"asinh", 0.8}, {"acosh", 1.9}, {"atanh", -0.2}};
  const ExprId s = pool.symbol("s", Domain::Real);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Primitive& p = member(r.name);
    // The inner slope is 2, so a forward rule that forgot the chain factor would be off by half.
    const ExprId u = pool.add({pool.mul({i(2), x}), i(-1)});
    // Solves 2x - 1 = u0 so that the argument lands on the chosen point. For sin, u0 = 0.7 gives
    // x0 = 0.85, and 2 · 0.85 - 1 is 0.7 again.
    const double x0 = (r.u0 + 1.0) / 2.0;
    auto fu = [&](double v) { return *p.numeric_f64(std::vector<double>{v}); };
    // The reference slope comes from the numeric function alone, so it does not depend on the
    // symbolic rule being tested.
    const double fprime = testing_support::central_difference(fu, r.u0);
    std::optional<ExprId> fwd = p.diff_forward(std::vector<ExprId>{u}, wrt(pool, x), pool);
    ASSERT_TRUE(fwd);
    EXPECT_TRUE(close(eval_f64(pool, *fwd, {{x, x0}}), 2.0 * fprime, 1e-6));
    std::optional<std::vector<ExprId>> rev = p.diff_reverse(std::vector<ExprId>{u}, s, pool);
    ASSERT_TRUE(rev);
    ASSERT_EQ(rev->size(), 1u);
    // A seed of 1.7 instead of 1 exposes a rule that drops it. There is no factor 2, because
    // reverse mode gives the gradient with respect to u, not x.
    EXPECT_TRUE(close(eval_f64(pool, (*rev)[0], {{x, x0}, {s, 1.7}}), 1.7 * fprime, 1e-6));
  }
  // atan2 in both arguments.
  const Primitive& a2 = member("atan2");
  auto at = [&](double u, double v) { return *a2.numeric_f64(std::vector<double>{u, v}); };
  // Both arguments depend on x, so both terms of the quotient rule contribute: at the point used,
  // u = -0.52 with slope -1.3, and v = 1.4 with slope 1.
  const ExprId d = *a2.diff_forward(std::vector<ExprId>{pool.mul({x, y}), pool.add({x, i(1)})}, wrt(pool, x), pool);
  const double x0 = 0.4, y0 = -1.3;
  // Varies x through both arguments at once while y stays at y0, which is the same total
  // derivative that the symbolic result expresses.
  const double want = testing_support::central_difference([&](double v) { return at(v * y0, v + 1); }, x0);
  EXPECT_TRUE(close(eval_f64(pool, d, {{x, x0}, {y, y0}}), want));
}

}  // namespace
}  // namespace veltrane
