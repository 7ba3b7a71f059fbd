/*
 * Table-driven checks of two queries on the expressions of an ExprPool: whether one node is found
 * inside another, and whether an expression holds a non-commutative symbol. Each test builds its
 * nodes in a pool of its own, since an ExprId means something only in the pool that gave it.
 * Binders are where the two queries part: a quantifier's variable is hidden from occurs_in but
 * counts for contains_noncommutative.
 */
#include "kernel/occurs.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(OccursIn, EveryKind) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), t = p.symbol("t", Domain::Real);
  ExprId zero = p.integer(0), two = p.integer(2);
  ExprId sum = p.add({x, y});
  ExprId all_x = p.forall(x, p.gt(x, zero));
  ExprId c = p.gt(y, zero), v = p.func("f", {y}), d = p.func("g", {t});
  ExprId pw = p.piecewise({{c, v}}, d);
  // The fields are polynomial, variable, body. The variable is hidden only in the body: t is found
  // here because t^2 + x holds it, while y in rs_body stands in the body alone and is not found.
  ExprId rs_poly = p.intern(node::RootSum{p.add({p.pow(t, two), x}), t, p.func("log", {y})});
  ExprId rs_body = p.intern(node::RootSum{p.add({p.pow(x, two), p.one()}), y, p.mul({p.func("log", {y}), t})});
  struct Case {
    const char* what;
    ExprId hay, needle;
    bool want;
  };
  const Case cases[] = {
      {"x in x", x, x, true},
      {"a sum in itself", sum, sum, true},
      {"x in 2", two, x, false},
      {"x in x + y", sum, x, true},
      {"x + y in f(x + y) * 2", p.mul({p.func("f", {sum}), two}), sum, true},
      {"y in x^y", p.pow(x, y), y, true},
      {"t in x^y", p.pow(x, y), t, false},
      {"bound x", all_x, x, false},
      {"free y under a binder", p.forall(x, p.gt(x, y)), y, true},
      {"a quantifier in itself", all_x, all_x, true},
      {"bound x under Exists", p.exists(x, p.lt(x, y)), x, false},
      {"the default of a Piecewise", pw, d, true},
      {"a condition", pw, c, true},
      {"a value", pw, v, true},
      {"inside the default", pw, t, true},
      {"x in a predicate", p.pred_and({p.lt(x, zero)}), x, true},
      {"x in BigO", p.big_o(p.pow(x, two)), x, true},
      {"RootSum variable in its polynomial", rs_poly, t, true},
      {"RootSum variable only in its body", rs_body, y, false},
      {"free symbol in a RootSum body", rs_body, t, true},
      {"RootSum in itself", rs_body, rs_body, true},
  };
  for (const Case& k : cases) EXPECT_EQ(occurs_in(p, k.hay, k.needle), k.want) << k.what;
}

TEST(OccursIn, SharedAndDeepExpressions) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  // A tree of 2^300 leaves over a few hundred distinct nodes.
  ExprId e = x;
  // Each round uses e twice but adds at most three nodes. The search for y finds nothing and
  // cannot stop early, so a walk that did not remember visited nodes would need about 2^300 steps.
  for (int k = 0; k < 300; ++k) e = p.func("f", {e, p.mul({e, p.integer(k)})});
  EXPECT_FALSE(occurs_in(p, e, y));
  EXPECT_TRUE(occurs_in(p, e, x));
  EXPECT_TRUE(occurs_in(p, p.add({e, y}), y));
  // Far deeper than the call stack could recurse.
  ExprId deep = y;
  for (int k = 0; k < 100000; ++k) deep = p.func("g", {deep});
  EXPECT_TRUE(occurs_in(p, deep, y));
  EXPECT_FALSE(occurs_in(p, deep, x));
}

TEST(ContainsNoncommutative, Table) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  // The third field is the commutative flag. These symbols are interned directly to set it to
  // false; symbol() is called here with a name and a domain only.
  ExprId A = p.intern(node::Symbol{"A", Domain::Real, false});
  ExprId B = p.intern(node::Symbol{"B", Domain::Real, false});
  ExprId zero = p.integer(0);
  struct Case {
    const char* what;
    ExprId e;
    bool want;
  };
  const Case cases[] = {
      {"A", A, true},
      {"x", x, false},
      {"2", p.integer(2), false},
      {"A B", p.mul({A, B}), true},
      {"sin(A)", p.func("sin", {A}), true},
      {"x + 1", p.add({x, p.one()}), false},
      {"A^2", p.pow(A, p.integer(2)), true},
      {"2^A", p.pow(p.integer(2), A), true},
      {"A in a condition", p.piecewise({{p.gt(A, zero), x}}, x), true},
      {"A as the default", p.piecewise({{p.gt(x, zero), x}}, A), true},
      {"A as a bound variable", p.forall(A, p.gt(x, zero)), true},
      {"A in BigO", p.big_o(A), true},
      {"A only as a RootSum variable", p.intern(node::RootSum{p.add({p.pow(x, p.integer(2)), p.one()}), A, x}), false},
      {"A in a RootSum body", p.intern(node::RootSum{x, x, A}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(contains_noncommutative(p, c.e), c.want) << c.what;
}

}  // namespace
}  // namespace veltrane
