/*
 * Checks the plain-text rendering of expressions, the debug form of nodes, the ordering by
 * rendered text and the text of a derivation log. The tests build nodes in the fixture's pool,
 * render them and compare whole strings, so spacing, brackets and Unicode signs all count. Ids are
 * handed out in creation order, and sums and products built by the pool's constructors print in id
 * order, so the order in which operands are first created decides the expected text.
 */
#include "kernel/display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kernel/log.hpp"

namespace veltrane {
namespace {

class Display : public ::testing::Test {
 protected:
  // Must stay the first member: the ids below are initialised from it in declaration order, which
  // gives x = 0, y = 1, one = 2, two = 3 and m1 = 4.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId one = pool.one();
  ExprId two = pool.integer(2);
  ExprId m1 = pool.integer(-1);
  std::string s(ExprId e) { return display_plain(pool, e); }
};

// Empty and one-operand lists keep their brackets, giving "()" and "(x)". The last case interns a
// predicate with one argument directly, and the missing side prints as nothing.
TEST_F(Display, NodeKinds) {
  ExprId zero = pool.integer(0);
  struct Case {
    ExprId e;
    const char* text;
  };
  // Operands are created as the list is evaluated, left to right. For mul({m1, y}), y has id 1 and
  // m1 has id 4, so y prints first; in the RootSum case m1 precedes x^2 because the power was
  // interned later than the fixture's members.
  std::vector<Case> cases = {
      {pool.add({x, pool.mul({m1, y})}), "(x + (y * -1))"},  // ids, not values, order terms
      {pool.mul({x, pool.pow(y, m1)}), "(x * y^-1)"},
      {pool.add({}), "()"},
      {pool.mul({x}), "(x)"},
      {pool.func("f", {}), "f()"},
      {pool.func("atan2", {y, x}), "atan2(y, x)"},
      {pool.piecewise({}, y), "Piecewise(; default=y)"},
      {pool.piecewise({{pool.gt(x, zero), x}, {pool.lt(x, zero), y}}, zero),
       "Piecewise(((x > 0), x), ((x < 0), y); default=0)"},
      {pool.pred_and({}), "()"},
      {pool.pred_and({pool.le(x, y), pool.pred_ne(x, zero)}), "((x \u2264 y) \u2227 (x \u2260 0))"},
      {pool.pred_or({pool.ge(x, y), pool.pred_eq(x, zero)}), "((x \u2265 y) \u2228 (x = 0))"},
      {pool.pred_not(pool.gt(x, zero)), "\u00AC((x > 0))"},
      {pool.pred_true(), "True"},
      {pool.pred_false(), "False"},
      {pool.forall(x, pool.gt(x, zero)), "\u2200 x . (x > 0)"},
      {pool.exists(x, pool.gt(x, zero)), "\u2203 x . (x > 0)"},
      {pool.big_o(pool.pow(x, two)), "O(x^2)"},
      {pool.intern(node::RootSum{pool.add({pool.pow(x, two), m1}), x, x}), "RootSum((-1 + x^2), x . x)"},
      {pool.rational_i32(4, 2), "2"},
      {pool.intern(node::Predicate{PredicateKind::Lt, {x}}), "(x < )"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

// Brackets go round a base that is a negative number or another power, and round an exponent that
// is a fraction or a power. A negative integer exponent stays bare, as in x^-1. A sum brings its
// own brackets, so (x + 1)^2 has one pair, not two.
TEST_F(Display, Powers) {
  struct Case {
    ExprId e;
    const char* text;
  };
  std::vector<Case> cases = {
      {pool.pow(x, two), "x^2"},
      {pool.pow(x, m1), "x^-1"},
      {pool.pow(x, pool.rational_i32(1, 2)), "x^(1/2)"},
      {pool.pow(pool.integer(-2), x), "(-2)^x"},
      {pool.pow(pool.rational_i32(-1, 2), x), "(-1/2)^x"},
      {pool.pow(pool.add({x, one}), two), "(x + 1)^2"},
      {pool.pow(pool.pow(x, two), pool.integer(3)), "(x^2)^3"},
      {pool.pow(x, pool.pow(y, two)), "x^(y^2)"},
      {pool.pow(pool.func("sin", {x}), two), "sin(x)^2"},
      {pool.pow(pool.float_(53, -1.5), x), "(-1.5000000000000000)^x"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

// The precision in bits sets the number of significant digits: 1 bit gives 2, 10 bits give 5 and
// 53 bits give 17. At 5 digits 10240 still fits in positional form, while 1048576 needs 7 and
// becomes 1.0486e6. Values below one use an exponent, zero keeps its sign but drops its digits,
// and NaN loses its sign.
TEST_F(Display, BigFloatText) {
  struct Case {
    std::uint32_t prec;
    double v;
    const char* text;
  };
  std::vector<Case> cases = {
      {10, 1.5, "1.5000"},
      {10, 100, "100.00"},
      {10, 0.25, "2.5000e-1"},
      {10, 1048576, "1.0486e6"},
      {10, 10240, "10240"},
      {1, 0.5, "5.0e-1"},
      {53, 0.0, "0"},
      {53, -0.0, "-0"},
      {53, INFINITY, "inf"},
      {53, -INFINITY, "-inf"},
      {53, NAN, "NaN"},
      {53, -NAN, "NaN"},
      {53, 1.5, "1.5000000000000000"},
      {53, -0.1, "-1.0000000000000001e-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(pool.float_(c.prec, c.v)), c.text) << c.prec << " " << c.v;
}

// The texts compare by bytes: '(' before '1' before '9' before 'x', so 10 sorts ahead of 9. The
// two symbols named x differ in domain but print alike, so they keep their input order.
TEST_F(Display, SortByDisplayIsStableAndBytewise) {
  ExprId x_pos = pool.symbol("x", Domain::Positive);
  ExprId ten = pool.integer(10), nine = pool.integer(9);
  ExprId xp1 = pool.add({x, one});
  std::vector<ExprId> v{x, xp1, x_pos, ten, nine};
  std::stable_sort(v.begin(), v.end(), [&](ExprId a, ExprId b) { return cmp_by_display(pool, a, b); });
  EXPECT_EQ(v, (std::vector<ExprId>{xp1, ten, nine, x, x_pos}));
}

TEST_F(Display, DerivationLogText) {
  ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  DerivationLog empty{x, {}};
  EXPECT_EQ(fmt_derivation_log(empty, pool), "(no steps)");

  DerivationLog log{x, {}};
  log.push({"const_fold", x, x, {}});
  // Both side conditions of the first step print in their own square brackets, in list order. The
  // product shows as (x * 2) because x has the lower id.
  DerivationLog more{y,
                     {{"collect_add_terms",
                       pool.add({x, x}),
                       pool.mul({two, x}),
                       {SideCondition::non_zero(a), SideCondition::positive(b)}},
                      {"in_domain", x, y, {SideCondition::in_domain(x, Domain::NonNegative)}}}};
  // Appended steps continue the numbering, so the two steps of the second log become steps 2 and
  // 3.
  log.extend(more);
  std::string text = fmt_derivation_log(log, pool);
  EXPECT_EQ(text,
            "step 1: const_fold applied to x \u2192 x\n"
            "step 2: collect_add_terms applied to (x + x) \u2192 (x * 2)  [a \u2260 0]  [b > 0]\n"
            "step 3: in_domain applied to x \u2192 y  [x \u2208 NonNegative]");
  // Newlines separate steps and do not end the last one: three steps, two newlines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(Display, NodeDebugForm) {
  // The literal ids 0 and 3 are those of x and two in the fixture. A new fixture member that
  // interns a node ahead of them would shift these numbers.
  EXPECT_EQ(node_debug(pool.get(pool.pow(x, two))), "Pow { base: ExprId(0), exp: ExprId(3) }");
  EXPECT_EQ(node_debug(pool.get(two)), "Integer(BigInt(2))");
  EXPECT_EQ(node_debug(pool.get(x)), "Symbol { name: \"x\", domain: Real, commutative: true }");
  EXPECT_EQ(node_debug(pool.get(pool.float_(53, 1.5))), "Float(BigFloat { inner: 1.5000000000000000, prec: 53 })");
}

}  // namespace
}  // namespace veltrane
