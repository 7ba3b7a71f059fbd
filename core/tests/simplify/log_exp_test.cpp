/*
 * Checks the rules that remove a log around an exponential, merge a product of exponentials and
 * move an integer power into the exponent. The rules are first tried alone on single nodes, where
 * an empty optional means that the rule declines, and then together through simplify_log_exp. Many
 * rows come in pairs that differ in one property, such as the domain of a symbol, so that both
 * sides of each condition are pinned.
 */
#include <gtest/gtest.h>

#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class LogExp : public RuleTest {
 protected:
  // These domains decide the rows below: a positive p has a real log, a non-negative nn has a real
  // square root, and w may not be real at all.
  ExprId p = pool.symbol("p", Domain::Positive);
  ExprId nn = pool.symbol("nn", Domain::NonNegative);
  ExprId w = pool.symbol("w", Domain::Complex);
  ExprId f(const char* name, ExprId v) { return pool.func(name, {v}); }
  ExprId log_exp(ExprId v) { return f("log", f("exp", v)); }
};

// log(exp(v)) = v can fail off the real line: for v = 2πi, exp(v) is 1 and its log is 0. The rule
// must therefore show that v is real before it drops the pair.
TEST_F(LogExp, LogOfExpNeedsARealArgument) {
  struct Case {
    const char* label;
    ExprId arg;
    // False also covers arguments that are real for some values only, such as log(x), which is
    // real for x = 2 but not for x = -2.
    bool real;
  };
  const ExprId lt = pool.lt(x, n(0));
  // A row is real only if it is so for every value its symbols allow. asin(2), arccosh(1/2) and
  // (-1)^(1/2) are not, so those rows decline, while x^(3/1) counts as an integer power.
  const std::vector<Case> cases{
      {"a Real symbol", x, true},
      {"a NonNegative symbol", nn, true},
      {"a Complex symbol", w, false},
      {"I·t", pool.mul({I, y}), false},
      {"a Float", pool.float_(53, -1.5), true},
      {"log of a positive symbol", f("log", p), true},
      {"ln of a positive number", f("ln", q(1, 3)), true},
      {"log of a real symbol", f("log", x), false},
      {"log of a positive Float", f("log", pool.float_(53, 0.5)), true},
      {"log of a negative Float", f("log", pool.float_(53, -0.5)), false},
      {"log of two arguments", pool.func("log", {p, n(2)}), false},
      {"sqrt of a non-negative symbol", f("sqrt", nn), true},
      {"sqrt of a real symbol", f("sqrt", x), false},
      {"sqrt of zero", f("sqrt", n(0)), true},
      {"asin of a real symbol", f("asin", x), false},
      {"arccosh of a positive symbol", f("arccosh", p), false},
      {"another function of real arguments", pool.func("atan2", {x, y}), true},
      {"another function of a complex argument", pool.func("g", {x, w}), false},
      {"an integer power", pool.pow(x, n(-3)), true},
      {"a Rational exponent with denominator 1", pool.pow(x, q(3, 1)), true},
      {"a root of a real symbol", pool.pow(x, q(1, 2)), false},
      {"a root of a positive symbol", pool.pow(p, q(1, 2)), true},
      {"a real power of 2", pool.pow(n(2), x), true},
      {"a real power of a real symbol", pool.pow(x, y), false},
      {"a sum and a product", pool.add({x, pool.mul({n(3), y, f("sin", z)})}), true},
      {"a sum with a complex term", pool.add({x, w}), false},
      {"a predicate", lt, true},
      {"a piecewise of real parts", pool.piecewise({{lt, x}}, y), true},
      {"a piecewise with a complex default", pool.piecewise({{lt, x}}, w), false},
      {"a piecewise with a complex condition", pool.piecewise({{pool.lt(w, n(0)), x}}, y), false},
      {"a quantifier over a real variable", pool.forall(x, lt), true},
      {"a quantifier over a complex variable", pool.forall(w, pool.lt(w, n(0))), false},
      {"an order term", pool.big_o(x), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " (" + show(c.arg) + ")");
    // The result must be the very id that was wrapped, not merely an equal-looking expression.
    std::optional<ExprId> got = apply(rule::log_of_exp{}, log_exp(c.arg));
    if (c.real) {
      EXPECT_EQ(got, std::optional<ExprId>(c.arg));
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
  // The outer function must be log itself with a one-argument exp inside; ln is accepted within
  // the argument above but not as the outer function.
  check_rows(rule::log_of_exp{}, {
                                     {"ln(exp(x))", f("ln", f("exp", x)), std::nullopt},
                                     {"log(exp(x, y))", f("log", pool.func("exp", {x, y})), std::nullopt},
                                     {"exp(log(x))", f("exp", f("log", x)), std::nullopt},
                                 });
}

TEST_F(LogExp, RealTestOnDeepAndSharedArguments) {
  // 2000 nested functions: no recursion to follow.
  ExprId deep = x;
  for (int i = 0; i < 2000; ++i) deep = f("g", deep);
  EXPECT_EQ(apply(rule::log_of_exp{}, log_exp(deep)), std::optional<ExprId>(deep));
  // 2^80 paths through 81 nodes: each node is looked at once.
  ExprId shared = x;
  // Both children are the same id, so each step adds one node and doubles the paths: three steps
  // give 8 paths through 4 nodes.
  for (int i = 0; i < 80; ++i) shared = pool.intern(node::Add{{shared, shared}});
  EXPECT_EQ(apply(rule::log_of_exp{}, log_exp(shared)), std::optional<ExprId>(shared));
  // The complex w sits beside the whole shared graph, so an answer taken from the real part alone
  // would be wrong.
  ExprId spoiled = pool.intern(node::Add{{shared, w}});
  EXPECT_FALSE(apply(rule::log_of_exp{}, log_exp(spoiled)).has_value());
}

TEST_F(LogExp, ProductsAndPowersOfExponentials) {
  const ExprId ea = f("exp", a), eb = f("exp", b), ex = f("exp", x);
  // Merging needs at least two exponentials whose exponents commute; other factors, such as z in
  // the first row, stay outside the new exponential.
  check_rows(rule::product_of_exps{},
             {
                 {"exp(a)·exp(b)·z", pool.mul({ea, eb, z}), pool.mul({z, f("exp", pool.add({a, b}))})},
                 {"exp(a)·exp(b)", pool.mul({ea, eb}), f("exp", pool.add({a, b}))},
                 {"exp(a)·z", pool.mul({ea, z}), std::nullopt},
                 {"exp(A)·exp(B): the exponents must commute", pool.mul({f("exp", A), f("exp", B)}), std::nullopt},
                 {"exp(A)·exp(x)", pool.mul({f("exp", A), ex}), std::nullopt},
                 {"one factor", raw_mul({ea}), std::nullopt},
             });
  // An integer power is exact for any exponent, but a root is not: at 2πi, exp(v)^(1/2) is 1 while
  // exp(v/2) is -1. The rule declines the root even for the real x.
  check_rows(rule::pow_of_exp{}, {
                                     {"exp(x)³", pool.pow(ex, n(3)), f("exp", pool.mul({n(3), x}))},
                                     {"exp(x)⁻¹", pool.pow(ex, n(-1)), f("exp", pool.mul({n(-1), x}))},
                                     {"exp(x)^(3/1)", pool.pow(ex, q(3, 1)), f("exp", pool.mul({q(3, 1), x}))},
                                     {"exp(x)^(1/2)", pool.pow(ex, q(1, 2)), std::nullopt},
                                     {"exp(x)^y", pool.pow(ex, y), std::nullopt},
                                     {"sin(x)³", pool.pow(f("sin", x), n(3)), std::nullopt},
                                 });
}

TEST_F(LogExp, EntryPoint) {
  // log(exp(x)) + log(exp(x)) collects to 2x; log(exp(w)) stays.
  ExprId e = pool.add({log_exp(x), log_exp(x), log_exp(w)});
  // The two unwrapped x terms must still be collected, so one rewrite has to feed the next.
  DerivationLog log = simplify_log_exp(e, pool, {});
  EXPECT_EQ(log.value, pool.add({pool.mul({n(2), x}), log_exp(w)}));
  // exp(x)²·exp(y) = exp(2x + y).
  ExprId prod = pool.mul({pool.pow(f("exp", x), n(2)), f("exp", y)});
  // The square first becomes exp(2x), and only then are there two plain exponentials to merge.
  EXPECT_EQ(simplify_log_exp(prod, pool, {SideCondition::positive(x)}).value,
            f("exp", pool.add({pool.mul({n(2), x}), y})));
}

}  // namespace
}  // namespace veltrane
