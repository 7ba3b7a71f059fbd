/*
 * Checks evaluation of expressions in doubles, from pool nodes and from a table keyed by the
 * caller's ids. The entries differ in what they refuse: some return an infinity as a value, others
 * turn it into an error or an empty result, and the one-variable walk rejects conditions. A memo
 * holds values for one set of bindings, so the tests clear it or take a new one when the bindings
 * change. The last tests cover constant parts computed as exact rationals, which keeps large or
 * cancelling constants from spoiling the double result.
 */
#include "eval/eval_f64.hpp"
#include "eval/exact_fold.hpp"
#include "kernel/display.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

// NaN equals nothing, itself included, so it serves here as an input and the tests compare the
// truth values that come out.
constexpr double kF64NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kF64Inf = std::numeric_limits<double>::infinity();

class EvalF64 : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId zero = pool.integer(0);
  ExprId m1 = pool.integer(-1);
  F64Bindings bind(std::initializer_list<std::pair<ExprId, double>> b) {
    F64Bindings m;
    for (auto [k, v] : b) m.emplace(k, v);
    return m;
  }
  // x -> -x below zero, x otherwise.
  ExprId abs_piecewise() { return pool.piecewise({{pool.lt(x, zero), pool.mul({m1, x})}}, x); }
  // e(k+1) = Add[e(k), e(k)] interned as is: 2^k paths through k + 1 nodes.
  ExprId doubling_chain(ExprId leaf, int k) {
    // Direct interning keeps both operand slots on the same child, so the number of paths doubles
    // at each step while one node is added.
    ExprId e = leaf;
    for (int i = 0; i < k; ++i) e = pool.intern(node::Add{{e, e}});
    return e;
  }
};

TEST_F(EvalF64, NodeKinds) {
  struct Case {
    const char* what;
    ExprId e;
    std::optional<double> value;
  };
  const F64Bindings b = bind({{x, 3.0}, {y, -2.0}});
  // Between 2^54 and 2^55 doubles are 4 apart, so 2^54 + 3 rounds up to 2^54 + 4, which ends in
  // 988. Likewise 1/10 ends in hex digit a after rounding to nearest. Conditions yield 1 or 0 when
  // decided. An empty result marks what has no double value: an unbound symbol, an unknown
  // function, a wrong argument count, a quantifier or an order term.
  const std::vector<Case> cases = {
      {"symbol", x, 3.0},
      {"integer, correctly rounded", pool.intern(node::Integer{(BigInt(1) << 54) + 3}), 18014398509481988.0},
      {"rational 1/10 to nearest", pool.rational_i32(1, 10), 0x1.999999999999ap-4},
      {"float", pool.float_(53, 0.1), 0.1},
      {"sum", pool.add({x, y, pool.integer(5)}), 6.0},
      {"empty sum", pool.intern(node::Add{{}}), 0.0},
      {"product", pool.mul({x, y}), -6.0},
      {"empty product", pool.intern(node::Mul{{}}), 1.0},
      {"power", pool.pow(y, pool.integer(3)), -8.0},
      {"registered function", pool.func("sin", {zero}), 0.0},
      {"function of two arguments", pool.func("atan2", {pool.one(), zero}), std::atan2(1.0, 0.0)},
      {"predicate true", pool.gt(x, y), 1.0},
      {"predicate false", pool.lt(x, y), 0.0},
      {"unregistered function", pool.func("nosuch", {x}), std::nullopt},
      {"function without an f64 value", pool.func("diracdelta", {x}), std::nullopt},
      {"arity refused", pool.func("sin", {x, y}), std::nullopt},
      {"unbound symbol", pool.add({x, pool.symbol("z", Domain::Real)}), std::nullopt},
      {"forall", pool.forall(x, pool.gt(x, zero)), std::nullopt},
      {"exists", pool.exists(x, pool.gt(x, zero)), std::nullopt},
      {"big O", pool.big_o(x), std::nullopt},
      {"predicate on an unbound symbol", pool.lt(pool.symbol("z", Domain::Real), x), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_f64(c.e, b, pool), c.value) << c.what;
}

TEST_F(EvalF64, FailuresAndNonFiniteValues) {
  ExprId x_plus_y = pool.add({x, y});
  EXPECT_EQ(eval_f64(x_plus_y, bind({{x, 1.0}}), pool), std::nullopt);
  // With y unbound both entries fail, but this one says why: NotEvaluable means no value could be
  // formed, as opposed to NotFinite.
  auto r = eval_expr(x_plus_y, bind({{x, 1.0}}), pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, EvalExprError::Kind::NotEvaluable);

  ExprId inv = pool.pow(x, m1);
  // 1/0 is a value to eval_f64, which returns the infinity as it is. Callers that need a finite
  // number must check for it or use eval_expr, which reports NotFinite.
  EXPECT_EQ(eval_f64(inv, bind({{x, 0.0}}), pool), kF64Inf);
  auto inf = eval_expr(inv, bind({{x, 0.0}}), pool);
  ASSERT_FALSE(inf.ok());
  EXPECT_EQ(inf.error().kind, EvalExprError::Kind::NotFinite);

  // The logarithm of -1 is NaN, which counts as not finite, not as unevaluable.
  auto nan = eval_expr(pool.func("log", {x}), bind({{x, -1.0}}), pool);
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().kind, EvalExprError::Kind::NotFinite);

  auto fine = eval_expr(pool.pow(x, pool.integer(2)), bind({{x, 1.5}}), pool);
  ASSERT_TRUE(fine.ok());
  // 1.5 and 2.25 are exact in binary, so plain equality is right here.
  EXPECT_EQ(*fine, 2.25);

  // A function that refuses the infinity an overflow left it: the value
  // past the double range (W(e^2000) = 1992.4029…), not finite there
  // (sinh of it), or not evaluable when a symbol is unbound as well.
  const ExprId w = pool.func("lambert_w", {pool.func("exp", {pool.mul({pool.integer(1000), x})})});
  // With x = 2 the inner exponential is e^2000, while doubles end near e^709. The result itself is
  // small: 1992.4029 plus its logarithm, 7.5971, is 2000.
  auto wide = eval_expr(w, bind({{x, 2.0}}), pool);
  ASSERT_TRUE(wide.ok());
  EXPECT_NEAR(*wide, 1992.4029033216038, 1e-9);
  // Here the final value is too large as well, about e^1992 / 2, so a wider range inside cannot
  // rescue it.
  auto huge = eval_expr(pool.func("sinh", {w}), bind({{x, 2.0}}), pool);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().kind, EvalExprError::Kind::NotFinite);
  // The unbound y decides the error kind, even though the other term has a value.
  auto unbound = eval_expr(pool.add({w, y}), bind({{x, 2.0}}), pool);
  ASSERT_FALSE(unbound.ok());
  EXPECT_EQ(unbound.error().kind, EvalExprError::Kind::NotEvaluable);
}

TEST_F(EvalF64, Piecewise) {
  ExprId pw = abs_piecewise();
  // -2 meets the condition and gives (-1)·(-2) = 2, while 5 falls through to the default.
  EXPECT_EQ(eval_f64(pw, bind({{x, -2.0}}), pool), 2.0);
  EXPECT_EQ(eval_f64(pw, bind({{x, 5.0}}), pool), 5.0);
  // Without a binding the condition is undecided, and the default must not be taken for it.
  EXPECT_EQ(eval_f64(pw, {}, pool), std::nullopt);
  // A condition that is not a Predicate node is undecided.
  ExprId bare = pool.piecewise({{y, x}}, x);
  // y is bound to 1 here, so the refusal comes from the kind of the node and not from a missing
  // value.
  EXPECT_EQ(eval_f64(bare, bind({{x, 1.0}, {y, 1.0}}), pool), std::nullopt);
  // A branch whose value has none ends the search without value.
  ExprId holed = pool.piecewise({{pool.lt(x, zero), y}}, x);
  EXPECT_EQ(eval_f64(holed, bind({{x, -1.0}}), pool), std::nullopt);
  // Conditions decided by constants alone need no bindings.
  ExprId constant = pool.piecewise({{pool.lt(pool.one(), zero), y}}, pool.integer(7));
  // 1 < 0 is false, so the branch holding the unbound y is never needed and the default 7 is
  // returned.
  EXPECT_EQ(eval_f64(constant, {}, pool), 7.0);
}

TEST_F(EvalF64, PiecewiseMemoKeepsOnlyDefaults) {
  ExprId pw = abs_piecewise();
  F64Memo memo;
  // Both calls return 2, so the value does not show which way was taken; the memo does. A node
  // absent from the memo may still have had a value.
  ASSERT_EQ(eval_f64_node(pw, bind({{x, -2.0}}), pool, memo), 2.0);
  EXPECT_FALSE(memo.contains(pw));  // took a branch
  // The memo knows nothing of the bindings, so values found for x = -2 must be gone before x = 2
  // is evaluated.
  memo.clear();
  ASSERT_EQ(eval_f64_node(pw, bind({{x, 2.0}}), pool, memo), 2.0);
  EXPECT_TRUE(memo.contains(pw));  // fell to the default
}

TEST_F(EvalF64, Predicates) {
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  // x and z are left unbound on purpose: comparisons with them are undecided, whereas comparisons
  // with NaN are decided.
  const F64Bindings nan2 = bind({{a, kF64NaN}, {b, kF64NaN}, {y, 1.0}});
  struct Case {
    const char* what;
    ExprId e;
    Truth truth;
  };
  // Comparisons follow the floating-point rules, so with NaN on both sides ≠ is true and = and <
  // are false. And and Or go from left to right and stop at the first operand that settles the
  // result or is undecided. So And of false and undecided is false, but in the other order it is
  // undecided.
  const std::vector<Case> cases = {
      {"NaN != NaN", pool.pred_ne(a, b), Truth::True},
      {"NaN == NaN", pool.pred_eq(a, b), Truth::False},
      {"NaN < NaN", pool.lt(a, b), Truth::False},
      {"unbound operand", pool.lt(z, y), Truth::Undecided},
      // The first undecided operand ends the search, even when a later one holds.
      {"Or(undecided, true)", pool.pred_or({pool.lt(x, zero), pool.gt(y, zero)}), Truth::Undecided},
      {"Or(true, undecided)", pool.pred_or({pool.gt(y, zero), pool.lt(x, zero)}), Truth::True},
      {"Or()", pool.pred_or({}), Truth::False},
      {"And(false, undecided)", pool.pred_and({pool.lt(y, zero), pool.lt(x, zero)}), Truth::False},
      {"And(undecided, false)", pool.pred_and({pool.lt(x, zero), pool.lt(y, zero)}), Truth::Undecided},
      {"And()", pool.pred_and({}), Truth::True},
      {"Not(true)", pool.pred_not(pool.gt(y, zero)), Truth::False},
      {"Not(undecided)", pool.pred_not(pool.lt(x, zero)), Truth::Undecided},
      {"True", pool.pred_true(), Truth::True},
      {"not a predicate", y, Truth::Undecided},
      {"relation short of operands", pool.intern(node::Predicate{PredicateKind::Lt, {y}}), Truth::Undecided},
  };
  for (const auto& c : cases) {
    // A new memo for each case keeps one case from reading what another stored.
    F64Memo memo;
    EXPECT_EQ(eval_predicate_f64(c.e, nan2, pool, memo), c.truth) << c.what;
  }
  EXPECT_EQ(eval_f64(pool.pred_ne(a, b), nan2, pool), 1.0);
  EXPECT_EQ(eval_f64(pool.pred_eq(a, b), nan2, pool), 0.0);
}

TEST_F(EvalF64, SharedNodesAreEvaluatedOnce) {
  // 2^90 paths: only a memo gets through.
  ExprId e = doubling_chain(x, 90);
  // Each step doubles a power of two, which is exact in binary, so 2^90 can be compared without a
  // tolerance. The one-variable walk has to get through the same 91 nodes.
  EXPECT_EQ(eval_f64(e, bind({{x, 1.0}}), pool), std::ldexp(1.0, 90));
  EXPECT_EQ(eval_f64_at(e, x, 1.0, pool), std::ldexp(1.0, 90));
  // Below the visit limit the walk has no memo; the value is the same.
  EXPECT_EQ(eval_f64_at(doubling_chain(x, 8), x, 3.0, pool), 768.0);
}

TEST_F(EvalF64, AtOneVariable) {
  struct Case {
    const char* what;
    ExprId e;
    std::optional<double> value;
  };
  // Unlike eval_f64, this walk truncates constants: 2^54 + 3 drops to 2^54, ending in 984, and
  // 1/10 ends in hex digit 9 instead of a. Results of the two entries may thus differ in the last
  // bit. Piecewise values and conditions are refused here even though x has a value.
  const std::vector<Case> cases = {
      {"the variable", x, 0.5},
      {"another symbol", y, std::nullopt},
      {"rational 1/10 truncated", pool.rational_i32(1, 10), 0x1.9999999999999p-4},
      {"integer truncated", pool.intern(node::Integer{(BigInt(1) << 54) + 3}), 18014398509481984.0},
      {"float", pool.float_(53, 0.1), 0.1},
      {"polynomial", pool.add({pool.pow(x, pool.integer(2)), x}), 0.75},
      {"function", pool.func("exp", {zero}), 1.0},
      {"unregistered function", pool.func("nosuch", {x}), std::nullopt},
      {"piecewise", abs_piecewise(), std::nullopt},
      {"predicate", pool.lt(x, zero), std::nullopt},
      {"quantifier", pool.forall(y, y), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_f64_at(c.e, x, 0.5, pool), c.value) << c.what;

  // The variable may be any node: it is matched by id before its kind.
  ExprId five = pool.integer(5);
  // With the node 5 as the variable, x is just another symbol and has no value.
  EXPECT_EQ(eval_f64_at(pool.add({five, x}), five, 2.0, pool), std::nullopt);
  // Both factors become 2, giving 4; reading the integer first would give 25.
  EXPECT_EQ(eval_f64_at(pool.mul({five, five}), five, 2.0, pool), 4.0);
}

TEST_F(EvalF64, PointFunctionAndBoxPrescreen) {
  // -0.5 is exact in binary, so the sum is exactly zero at x = 0.5 and the pole is hit, not just
  // approached.
  ExprId inv = pool.pow(pool.add({x, pool.float_(53, -0.5)}), m1);  // 1/(x - 0.5)
  // The returned function gives an empty result for a non-finite value, so its callers need no
  // check of their own for infinity or NaN.
  F64PointFn f = f64_fn_of_var(inv, x, pool);
  EXPECT_EQ(f(1.5), 1.0);
  EXPECT_EQ(f(0.5), std::nullopt);                                               // +inf is not finite
  EXPECT_EQ(f64_fn_of_var(pool.func("log", {x}), x, pool)(-1.0), std::nullopt);  // NaN

  F64BoxPrescreen box = box_prescreen_f64(inv, x, pool);
  EXPECT_FALSE(box(0.0, 1.0));  // the midpoint is the pole
  // The midpoint 0.2 gives 1/(-0.3), about -3.33, which is finite.
  EXPECT_TRUE(box(0.0, 0.4));
}

TEST_F(EvalF64, NodeTable) {
  // The nodes live in a table under ids of the caller's choosing.
  NodeTable t;
  t.emplace(10, node::Symbol{"u"});
  t.emplace(11, node::Integer{BigInt(3)});
  t.emplace(12, node::Add{{10, 11}});                           // u + 3
  t.emplace(13, node::Predicate{PredicateKind::Lt, {10, 11}});  // u < 3
  t.emplace(14, node::Piecewise{{{13, 12}}, 11});               // u + 3 if u < 3, else 3
  t.emplace(15, node::Func{"sqrt", {11}});
  t.emplace(16, node::Add{{10, 99}});                           // 99 is missing
  t.emplace(17, node::Predicate{PredicateKind::Lt, {14, 11}});  // a Piecewise operand
  t.emplace(18, node::BigO{10});
  // Bindings go by the id of the symbol node, 10, and not by its name.
  F64Bindings b;
  b.emplace(10, 1.0);

  struct Case {
    ExprId e;
    std::optional<double> value;
  };
  // With u = 1, node 12 is 1 + 3 = 4, and node 14 takes that branch because 1 < 3. A condition
  // asked for as a value has none here, whereas eval_f64 gives 1 or 0. An id missing from the
  // table, as the root or as an operand, gives an empty result.
  const std::vector<Case> cases = {{12, 4.0},          {14, 4.0},          {15, std::sqrt(3.0)}, {16, std::nullopt},
                                   {13, std::nullopt}, {18, std::nullopt}, {99, std::nullopt}};
  for (const auto& c : cases) {
    F64Memo memo;
    EXPECT_EQ(eval_f64_by_symbol_id(c.e, b, t, memo), c.value) << c.e;
  }
  F64Memo memo;
  // The node-level entry refuses the Piecewise that the entry above evaluates to 4, and it takes
  // the table before the bindings. One memo can serve these calls because u stays at 1.
  EXPECT_EQ(eval_f64_by_symbol_id_node(14, t, b, memo), std::nullopt);
  EXPECT_EQ(eval_f64_by_symbol_id_node(12, t, b, memo), 4.0);
  EXPECT_EQ(eval_predicate_by_symbol_id(13, t, b, memo), Truth::True);
  // The operand would be 4 and the relation false, but a Piecewise operand has no value at this
  // level, which leaves the relation undecided.
  EXPECT_EQ(eval_predicate_by_symbol_id(17, t, b, memo), Truth::Undecided);
  EXPECT_EQ(eval_predicate_by_symbol_id(12, t, b, memo), Truth::Undecided);
  EXPECT_EQ(eval_predicate_by_symbol_id(99, t, b, memo), Truth::Undecided);
  b[10] = 5.0;
  // u is now 5, so the earlier memo is out of date. 5 < 3 is false and the default 3 is returned.
  F64Memo fresh;
  EXPECT_EQ(eval_f64_by_symbol_id(14, b, t, fresh), 3.0);
}

// Exact numbers: which nodes are, their exact values, and the ones left to
// f64 arithmetic (a power beyond the size cap, 0 to a negative power).
TEST_F(EvalF64, ExactNumbersAreFoldedOrLeftAlone) {
  // 10^400 is beyond the double range, whose end is near 1.8e308, but times 10^-399 it is exactly
  // 10.
  const ExprId big = pool.intern(node::Integer{BigInt("1" + std::string(400, '0'))});
  const ExprId tenth = pool.rational_i32(1, 10);
  const ExprId folded = pool.intern(node::Mul{{big, pool.pow(pool.integer(10), pool.integer(-399))}});
  EXPECT_TRUE(pool.is_exact_number(folded));
  EXPECT_EQ(*exact_number_value(folded, pool), BigRat(10));
  EXPECT_FALSE(pool.is_exact_number(pool.intern(node::Mul{{big, x}})));
  // 2 to the power 1/10 is irrational, so constants alone do not make a node an exact number.
  EXPECT_FALSE(pool.is_exact_number(pool.pow(pool.integer(2), tenth)));
  // 2^63 is one past the largest signed 64-bit integer, and the next exponent, -2^63, is the
  // smallest.
  const ExprId huge_power = pool.pow(pool.integer(3), pool.intern(node::Integer{BigInt("9223372036854775808")}));
  const ExprId neg_power = pool.pow(pool.integer(2), pool.intern(node::Integer{BigInt("-9223372036854775808")}));
  const ExprId pole = pool.pow(zero, m1);
  for (ExprId e : {huge_power, neg_power, pole}) {
    // Being an exact number is a matter of form and does not promise a value: the optional must
    // still be checked.
    EXPECT_TRUE(pool.is_exact_number(e));
    EXPECT_FALSE(exact_number_value(e, pool).has_value());
  }
  // The exponent 2^63 + 1 is just as large, but powers of -1 stay small and depend on parity
  // alone; it is odd, so the result is -1.
  EXPECT_EQ(*exact_number_value(pool.pow(m1, pool.intern(node::Integer{BigInt("9223372036854775809")})), pool),
            BigRat(-1));
  struct Case {
    ExprId e;
    double value;
  };
  // Near 10^17 doubles are 16 apart, so adding 1 in doubles would be lost and x = 2 would give 2.
  // Summing the constants exactly first leaves 1 + x = 3.
  const ExprId sum = pool.intern(node::Add{{pool.intern(node::Integer{BigInt("100000000000000000")}), pool.integer(1),
                                            pool.intern(node::Integer{BigInt("-100000000000000000")}), x}});
  // In the first case the constants combine to 10 and x = 2 gives 20. Taken singly as doubles, one
  // would overflow to infinity and the other vanish to zero.
  for (const Case& c : {Case{pool.intern(node::Mul{{x, big, pool.pow(pool.integer(10), pool.integer(-399))}}), 20.0},
                        Case{sum, 3.0}, Case{pool.intern(node::Mul{{tenth, x, pool.integer(10)}}), 2.0}}) {
    EXPECT_EQ(*eval_f64(c.e, bind({{x, 2.0}}), pool), c.value) << display_plain(pool, c.e);
    EXPECT_EQ(*eval_expr(c.e, bind({{x, 2.0}}), pool), c.value) << display_plain(pool, c.e);
  }
  // 0⁻¹ is not folded: it is +∞ in f64, and a point through it is undefined.
  EXPECT_EQ(
      eval_expr(pool.intern(node::Add{{pool.intern(node::Mul{{x, pole}}), pool.integer(1)}}), bind({{x, 0.0}}), pool)
          .error()
          .kind,
      EvalExprError::Kind::NotFinite);
}

// Within a scope the exact values found are kept by node id: they must be the
// values found without one, the refused ones included, and a scope of one
// pool must not serve another pool, whose ids name other nodes.
TEST_F(EvalF64, ExactValueScopeKeepsTheValuesOfItsPoolOnly) {
  const ExprId half = pool.rational_i32(1, 2);
  // (1/2)^3 + 7 is 57/8, a fraction that shows the value is kept as a rational.
  const ExprId sum = pool.intern(node::Add{{pool.pow(half, pool.integer(3)), pool.integer(7)}});
  const ExprId pole = pool.intern(node::Add{{pool.pow(zero, m1), pool.integer(1)}});
  ExprPool other;
  // 3^2 + 1 is 10, distinct from 57/8, so an answer taken from the wrong pool would be seen.
  const ExprId other_sum = other.intern(node::Add{{other.pow(other.integer(3), other.integer(2)), other.integer(1)}});
  const ExactValueScope scope(pool);
  // The first pass finds the values and the second asks again while the outer scope still holds
  // them, for the refused pole as well as for the sums.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(*exact_number_value(sum, pool), BigRat(57, 8));
    EXPECT_FALSE(exact_number_value(pole, pool).has_value());
    EXPECT_EQ(*exact_number_value(other_sum, other), BigRat(10));
    // Opened for the other pool and closed at the end of each pass, so the second pass also checks
    // that the outer scope still answers correctly after a nested one has ended.
    const ExactValueScope inner(other);
    EXPECT_EQ(*exact_number_value(other_sum, other), BigRat(10));
    // Asked while the inner scope is active, when the value must still be that of the first pool.
    EXPECT_EQ(*exact_number_value(sum, pool), BigRat(57, 8));
  }
}

}  // namespace

}  // namespace veltrane
