/*
 * Checks how a sign is found for an expression from its own structure, from symbol domains and
 * from facts pushed on a per-thread stack of frames. The fixture owns the expression pool and a
 * guard that pops what a test pushed through it, so facts last until the guard is destroyed. Most
 * queries go through the fixture's shorthand to sign_under_assumptions, while fact_sign reads a
 * single fact without touching the stack. The later tests cover what else is drawn from facts:
 * side conditions and bindings of symbols to numbers. Expected answers are tabled as rows whose
 * label is printed on a mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "assume/assume.hpp"
#include "simplify/stack.hpp"

namespace veltrane {
namespace {

// Pops every frame a test pushed, so a failing test leaves no frame behind
// for the next one on the same thread.
struct ScopeGuard {
  // Counts the pushes made through this guard. Frames pushed by calling push_assumptions directly
  // are not counted, so such a test has to pop them itself.
  int frames = 0;
  void push(const std::vector<ExprId>& facts, const ExprPool& pool) {
    push_assumptions(facts, pool);
    ++frames;
  }
  ~ScopeGuard() {
    while (frames-- > 0) pop_assumptions();
  }
};

// GoogleTest builds a new fixture for each test, so ids and facts do not carry over. x, y and z
// are real with no known sign; p is positive by its domain and needs no fact.
class SignQuery : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId p = pool.symbol("p", Domain::Positive);
  ExprId zero = pool.integer(0);
  ExprId n(long v) { return pool.integer_i64(v); }
  // Parses at 64 bits because a C++ double literal of 1e-400 would already be 0 before it reached
  // the pool. MPFR's wide exponent range keeps the tiny value nonzero in the node, so the zero
  // answer expected below comes from the sign query. The temporary is cleared after the node is
  // interned.
  ExprId float_from_text(const char* text) {
    mpfr_t v;
    mpfr_init2(v, 64);
    mpfr_set_str(v, text, 10, MPFR_RNDN);
    ExprId id = pool.intern(node::Float{BigFloat::from_mpfr(64, v)});
    mpfr_clear(v);
    return id;
  }
  Sign sign(ExprId e) { return sign_under_assumptions(e, pool); }
  // Declared after the pool, so it is destroyed first and its frames are popped while the
  // fixture's pool still exists.
  ScopeGuard scopes;
};

constexpr Sign N = Sign::Negative;
constexpr Sign Z = Sign::Zero;
constexpr Sign P = Sign::Positive;
constexpr Sign U = Sign::Undetermined;

TEST_F(SignQuery, StructureDecidesWhenNoFactSpeaks) {
  // Facts: y < 0, z > 0.
  scopes.push({pool.lt(y, zero), pool.gt(z, zero)}, pool);
  // NonNegative still allows 0 and NonZero allows both signs, so neither domain settles a strict
  // sign.
  ExprId nonneg = pool.symbol("q", Domain::NonNegative);
  ExprId nonzero = pool.symbol("r", Domain::NonZero);
  // With y < 0, the product (-1)·p·y has signs −, +, − and is positive; y^3 stays negative while
  // y^2 turns positive. x^2 and abs(x) stay undetermined because x may be 0. Rows that depend on
  // operand order or on an empty list intern the node directly: a product is read left to right,
  // so x·0 stops at x while 0·x answers zero.
  struct Row {
    const char* label;
    ExprId e;
    Sign expected;
  } rows[] = {
      {"integer", n(-3), N},
      {"rational", pool.rational_i64(1, 3), P},
      {"float 1e-400 rounds to 0", float_from_text("1e-400"), Z},
      {"float NaN", pool.float_(53, std::numeric_limits<double>::quiet_NaN()), U},
      {"float -inf", pool.float_(53, -INFINITY), U},
      {"Real symbol", x, U},
      {"NonNegative symbol", nonneg, U},
      {"NonZero symbol", nonzero, U},
      {"empty sum", pool.intern(node::Add{{}}), Z},
      {"empty product", pool.intern(node::Mul{{}}), P},
      {"p + y", pool.add({p, y}), U},
      {"p + 0 + p", pool.intern(node::Add{{p, zero, p}}), P},
      {"(-1)·p·y", pool.mul({n(-1), p, y}), P},
      {"0 after an undetermined factor", pool.intern(node::Mul{{x, zero}}), U},
      {"0 before an undetermined factor", pool.intern(node::Mul{{zero, x}}), Z},
      {"p^0", pool.pow(p, zero), P},
      {"y^2", pool.pow(y, n(2)), P},
      {"y^3", pool.pow(y, n(3)), N},
      {"y^-1", pool.pow(y, n(-1)), N},
      {"0^2", pool.pow(zero, n(2)), Z},
      {"x^2", pool.pow(x, n(2)), U},
      {"2^x", pool.pow(n(2), x), P},
      {"(-2)^x", pool.pow(n(-2), x), U},
      {"sqrt(z)", pool.func("sqrt", {z}), P},
      {"cbrt(z)", pool.func("cbrt", {z}), P},
      {"cbrt(y)", pool.func("cbrt", {y}), N},
      {"abs(y)", pool.func("abs", {y}), P},
      {"abs(x)", pool.func("abs", {x}), U},
      {"abs(0)", pool.func("abs", {zero}), Z},
      {"exp(x)", pool.func("exp", {x}), P},
      {"cosh(x, y)", pool.func("cosh", {x, y}), P},
      {"sin(z)", pool.func("sin", {z}), U},
      {"abs of two arguments", pool.func("abs", {z, z}), U},
      {"Piecewise", pool.piecewise({{pool.gt(z, zero), z}}, z), U},
  };
  for (const Row& r : rows) EXPECT_EQ(sign(r.e), r.expected) << r.label;
}

// A positive answer for exp, cosh or a power of a positive base requires the argument or exponent
// to be shown real. The rows reach that through real symbols, sums and products of them, abs of a
// complex symbol, and log of a positive number; log(-2) fails it.
TEST_F(SignQuery, ExpCoshAndRealPowersArePositiveOnlyForRealArguments) {
  // exp(iπ) = cosh(iπ) = −1 and 2^i is not real: a limit of x·exp(iπ) at ∞
  // came out +∞ from a positive exp(iπ).
  ExprId i = pool.imaginary_unit();
  ExprId c = pool.symbol("c", Domain::Complex);
  // An ordinary symbol declared Positive. The factor i alone keeps i·pi from being shown real.
  ExprId pi = pool.symbol("pi", Domain::Positive);
  ExprId ipi = pool.mul({i, pi});
  struct Row {
    const char* label;
    ExprId e;
    Sign expected;
  } rows[] = {
      {"exp(i·pi)", pool.func("exp", {ipi}), U},
      {"cosh(i·pi)", pool.func("cosh", {ipi}), U},
      {"exp(c), c Complex", pool.func("exp", {c}), U},
      {"-exp(i·x)", pool.mul({n(-1), pool.func("exp", {pool.mul({i, x})})}), U},
      {"2^i", pool.pow(n(2), i), U},
      {"p^c", pool.pow(p, c), U},
      {"p^(x + i)", pool.pow(p, pool.add({x, i})), U},
      {"exp(x·p + 1)", pool.func("exp", {pool.add({pool.mul({x, p}), n(1)})}), P},
      {"cosh(sin(x)^2)", pool.func("cosh", {pool.pow(pool.func("sin", {x}), n(2))}), P},
      {"exp(abs(c))", pool.func("exp", {pool.func("abs", {c})}), P},
      {"p^(1/2)", pool.pow(p, pool.rational_i64(1, 2)), P},
      {"p^(x^2 - 1)", pool.pow(p, pool.add({pool.pow(x, n(2)), n(-1)})), P},
      {"2^exp(x)", pool.pow(n(2), pool.func("exp", {x})), P},
      {"exp(x·log 2)", pool.func("exp", {pool.mul({x, pool.func("log", {n(2)})})}), P},
      {"exp(log(-2))", pool.func("exp", {pool.func("log", {n(-2)})}), U},
  };
  for (const Row& r : rows) EXPECT_EQ(sign(r.e), r.expected) << r.label;
  // A fact giving the sign of a complex-domain symbol makes it real.
  scopes.push({pool.gt(c, zero)}, pool);
  // The table above expects U for this same expression, so an answer must not be remembered per
  // expression across a push.
  EXPECT_EQ(sign(pool.func("exp", {c})), P);
}

// Answers that would be "zero" or "negative" by the plain rules of signs but
// are not: the solver drops candidates on a zero answer.
TEST_F(SignQuery, NoZeroOrNegativeAnswerWithoutAValue) {
  // Of the checks below, sqrt(y) is the one that depends on this fact.
  scopes.push({pool.lt(y, zero)}, pool);
  EXPECT_EQ(sign(pool.pow(zero, n(-2))), U);  // no value
  EXPECT_EQ(sign(pool.pow(zero, n(-1))), U);
  EXPECT_EQ(sign(pool.pow(zero, zero)), U);  // 1 by convention, never 0
  // Unlike the powers of 0 above, this root has a value, so zero is a correct answer here.
  EXPECT_EQ(sign(pool.func("sqrt", {zero})), Z);
  EXPECT_EQ(sign(pool.func("sqrt", {y})), U);  // imaginary
  EXPECT_EQ(sign(pool.func("sqrt", {n(-4)})), U);
}

// A fact speaks when it is a strict comparison or equality between the queried expression and an
// exact zero, on either side. No inference is made: x > 1 implies x > 0 yet gives U. In a
// conjunction, nested ones included, the first conjunct that speaks wins, so x > 0 before x < 0
// gives P.
TEST_F(SignQuery, FactsAreReadLiterallyAndNonStrictOnesSayNothing) {
  struct Row {
    const char* label;
    ExprId fact;
    Sign expected;
  } rows[] = {
      {"x > 0", pool.gt(x, zero), P},
      {"x < 0", pool.lt(x, zero), N},
      {"0 > x", pool.gt(zero, x), N},
      {"0 < x", pool.lt(zero, x), P},
      {"x = 0", pool.pred_eq(x, zero), Z},
      {"0 = x", pool.pred_eq(zero, x), Z},
      {"x > 0/1 as a rational zero", pool.gt(x, pool.intern(node::Rational{BigRat(0)})), P},
      {"x ≥ 0", pool.ge(x, zero), U},
      {"x ≤ 0", pool.le(x, zero), U},
      {"x ≠ 0", pool.pred_ne(x, zero), U},
      {"x > 1", pool.gt(x, n(1)), U},
      {"x > 0.0 (a float is not the number zero)", pool.gt(x, pool.float_(53, 0.0)), U},
      {"And(y > 0, x < 0): first conjunct that speaks", pool.pred_and({pool.gt(y, zero), pool.lt(x, zero)}), N},
      {"And(x ≥ 0, And(x > 0, x < 0))",
       pool.pred_and({pool.ge(x, zero), pool.pred_and({pool.gt(x, zero), pool.lt(x, zero)})}), P},
      {"not a predicate", x, U},
      {"three arguments", pool.predicate(PredicateKind::Gt, {x, zero, zero}), U},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fact_sign(r.fact, x, pool), r.expected) << r.label;
    // Lives for one iteration, so the row's fact is popped before the next row. Otherwise an
    // earlier fact such as x = 0 could answer for a later row that expects U.
    ScopeGuard one;
    one.push({r.fact}, pool);
    EXPECT_EQ(sign(x), r.expected) << r.label << " (pushed)";
  }
  // A fact on x says nothing about 2·x beyond what the structure gives.
  EXPECT_EQ(fact_sign(pool.gt(x, zero), pool.mul({n(2), x}), pool), U);
}

// Pushes and pops by hand because the return value of pop_assumptions is part of what is checked.
// EXPECT does not end the test on a mismatch, so the pops still run.
TEST_F(SignQuery, NewestFrameFirstOtherPoolsIgnored) {
  push_assumptions({pool.gt(x, zero)}, pool);
  EXPECT_EQ(sign(x), P);
  push_assumptions({pool.lt(x, zero)}, pool);
  EXPECT_EQ(sign(x), N);
  // A frame of another pool, even with ids that exist here, is skipped.
  ExprPool other;
  ExprId ox = other.symbol("x", Domain::Real);
  // If frames were matched by id alone, this x = 0 fact could turn the answer into Zero.
  ExprId ofact = other.pred_eq(ox, other.integer(0));
  push_assumptions({ofact}, other);
  EXPECT_EQ(sign(x), N);
  // The first pop removes the other pool's frame and the second the x < 0 frame, which lets the
  // older x > 0 answer again.
  EXPECT_TRUE(pop_assumptions());
  EXPECT_TRUE(pop_assumptions());
  EXPECT_EQ(sign(x), P);
  EXPECT_TRUE(pop_assumptions());
  EXPECT_EQ(sign(x), U);
  EXPECT_FALSE(pop_assumptions());  // empty: nothing happens
}

TEST_F(SignQuery, APositiveSymbolIgnoresFactsAgainstIt) {
  scopes.push({pool.lt(p, zero)}, pool);
  // The declared domain outranks a contradicting fact; the fact would give N.
  EXPECT_EQ(sign(p), P);
}

TEST_F(SignQuery, FactsApplyToCompoundSubExpressions) {
  // Neither x nor y has a known sign, so any sign for this sum must come from the fact on the sum
  // as a whole.
  ExprId s = pool.add({x, y});
  scopes.push({pool.lt(s, zero)}, pool);
  EXPECT_EQ(sign(s), N);
  // The fact is found below the root as well: the negative base is looked up first, then the odd
  // power keeps its sign.
  EXPECT_EQ(sign(pool.pow(s, n(3))), N);
  EXPECT_EQ(sign(pool.mul({n(-1), s})), P);
}

TEST_F(SignQuery, NestingBeyondTwentyFourLevelsIsUndetermined) {
  // abs(abs(...abs(5)...)): the 5 sits at depth k below the root.
  auto nested = [&](int k) {
    ExprId e = n(5);
    // The levels must stay nested for the limit to be reached. If abs(5) were folded to 5,
    // nested(25) would answer P.
    for (int i = 0; i < k; ++i) e = pool.func("abs", {e});
    return e;
  };
  EXPECT_EQ(sign(nested(24)), P);
  EXPECT_EQ(sign(nested(25)), U);
  // The third argument is the depth at which the query starts, so the limit can be hit without
  // building a deep expression: 24 is still answered, 25 is not.
  EXPECT_EQ(sign_under_assumptions(n(5), pool, 24), P);
  EXPECT_EQ(sign_under_assumptions(n(5), pool, 25), U);
}

TEST_F(SignQuery, SideConditionsOfAFact) {
  ExprId fact = pool.pred_and({pool.gt(x, zero), pool.pred_ne(zero, y), pool.lt(x, zero)});
  // Conditions come out in conjunct order. x < 0 has no matching condition and is passed over,
  // even though it contradicts x > 0.
  EXPECT_EQ(fact_side_conditions(fact, pool),
            (std::vector<SideCondition>{SideCondition::positive(x), SideCondition::non_zero(y)}));
  struct Row {
    const char* label;
    ExprId fact;
    std::vector<SideCondition> expected;
  } rows[] = {
      {"0 < x", pool.lt(zero, x), {SideCondition::positive(x)}},
      {"x ≠ 0", pool.pred_ne(x, zero), {SideCondition::non_zero(x)}},
      {"x < 0", pool.lt(x, zero), {}},
      {"x = 0", pool.pred_eq(x, zero), {}},
      {"x ≥ 0", pool.ge(x, zero), {}},
      {"not a predicate", x, {}},
      {"nested And",
       pool.pred_and({pool.pred_and({pool.gt(y, zero)}), pool.lt(zero, x)}),
       {SideCondition::positive(y), SideCondition::positive(x)}},
  };
  for (const Row& r : rows) EXPECT_EQ(fact_side_conditions(r.fact, pool), r.expected) << r.label;
  // A list of facts is treated like one conjunction, with the conditions in list order.
  EXPECT_EQ(side_conditions_of_conjunction(pool, {pool.gt(y, zero), pool.pred_ne(x, zero)}),
            (std::vector<SideCondition>{SideCondition::positive(y), SideCondition::non_zero(x)}));
}

TEST_F(SignQuery, SymbolBindingsOfFactsAndFrames) {
  ExprId two = n(2);
  ExprId three = n(3);
  std::vector<SymbolBinding> out;
  // The number may stand on either side of the equality. x = y joins two symbols without a number
  // and adds no binding.
  collect_symbol_bindings(pool.pred_and({pool.pred_eq(x, two), pool.pred_eq(three, y), pool.pred_eq(x, y)}), pool, out);
  EXPECT_EQ(out, (std::vector<SymbolBinding>{{x, two}, {y, three}}));

  // Rationals and floats are numbers too; an inequality binds nothing.
  ExprId half = pool.rational_i64(1, 2);
  ExprId f = pool.float_(53, 0.25);
  scopes.push({pool.pred_eq(x, three), pool.gt(y, zero)}, pool);
  ExprPool other;
  scopes.push({other.pred_eq(other.symbol("x", Domain::Real), other.integer(9))}, other);
  scopes.push({pool.pred_eq(three, x), pool.pred_and({pool.pred_eq(half, y), pool.pred_eq(z, f)})}, pool);
  std::vector<SymbolBinding> looked;
  assumption_facts_lookup(pool, looked);
  // Bindings are listed from the oldest frame to the newest, the reverse of the order in which
  // signs are looked up. The repeated x = 3 is kept twice, and the other pool's x = 9 is left out.
  EXPECT_EQ(looked, (std::vector<SymbolBinding>{{x, three}, {x, three}, {y, half}, {z, f}}));
}

// The stack is per thread: another thread, a stack segment included, starts
// with none of this thread's frames.
TEST(ConcurrencyAssumptionScopes, FramesStayOnTheirThread) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ScopeGuard scopes;
  scopes.push({pool.gt(x, pool.integer(0))}, pool);
  // Starts at the wrong answer, so the check fails if the thread never writes its result.
  Sign on_thread = Sign::Positive;
  std::thread([&] { on_thread = sign_under_assumptions(x, pool); }).join();
  EXPECT_EQ(on_thread, Sign::Undetermined);
  EXPECT_EQ(spawn_stack_segment([&] { return sign_under_assumptions(x, pool); }), Sign::Undetermined);
  // The queries made elsewhere leave this thread's own frame in place.
  EXPECT_EQ(sign_under_assumptions(x, pool), Sign::Positive);
}

}  // namespace
}  // namespace veltrane
