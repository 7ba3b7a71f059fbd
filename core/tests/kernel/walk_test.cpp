/*
 * Exercises the functions that traverse expression graphs: free-variable tests, symbol and
 * side-condition collection, subexpression search, sizes, small-integer evaluation and the depth
 * guards. Tests build nodes in a pool, run a walker from the root id and compare ids or values;
 * since the pool gives equal nodes equal ids, comparing ids is enough. Collectors that fill a
 * vector are checked for order as well as content, while those that fill a set are checked for
 * content alone.
 */
#include "kernel/walk.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/display.hpp"

namespace veltrane {
namespace {

class Walk : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId zero = pool.integer(0);
  ExprId one = pool.one();
  ExprId two = pool.integer(2);

  // Adds one level per call, so a symbol, which has depth 1, ends up at depth times + 1. The loop
  // keeps the building itself free of recursion, which the chain of 200000 calls needs.
  ExprId nest(const char* f, ExprId e, int times) {
    for (int i = 0; i < times; ++i) e = pool.func(f, {e});
    return e;
  }
};

// is_free_of, and FreeOfTest asked about the same nodes in turn (its
// answers kept between the questions), agree on every case.
TEST_F(Walk, IsFreeOfSearchesEveryKindAndHonoursBinders) {
  ExprId pw = pool.piecewise({{pool.gt(x, zero), x}}, zero);
  ExprId t = pool.symbol("t", Domain::Real);
  // The fields are polynomial, bound variable and body. Here t occurs in the polynomial t² + 1 and
  // in the body t·x, while x occurs in the body alone, so the rows can tell the two places apart.
  ExprId rs = pool.intern(node::RootSum{pool.add({pool.pow(t, two), one}), t, pool.mul({t, x})});
  struct Case {
    ExprId e, var;
    bool free;
  };
  const Case cases[] = {
      {x, x, false},
      {pool.add({pool.func("sin", {x}), one}), x, false},
      {y, x, true},
      {pool.pow(y, pool.add({x, one})), x, false},  // through the exponent
      {pool.mul({y, pool.func("f", {y, two})}), x, true},
      {pw, x, false},
      {pool.piecewise({{pool.gt(y, zero), y}}, x), x, false},
      {pool.big_o(pool.pow(x, two)), x, false},
      {pool.lt(x, y), x, false},
      // Bound variables hide their occurrences in the body, not elsewhere.
      {pool.forall(x, pool.gt(x, zero)), x, true},
      {pool.add({y, pool.forall(x, pool.gt(x, zero))}), x, true},
      {pool.exists(x, pool.gt(x, y)), y, false},
      {rs, t, false},  // the polynomial mentions t
      {rs, x, false},
      // The bound variable hides only the body: a RootSum over a polynomial
      // free of its variable (a damaged one) is free of it.
      {pool.intern(node::RootSum{one, t, pool.mul({t, x})}), t, true},
      {pool.intern(node::RootSum{pool.add({pool.pow(t, two), x}), t, t}), x, false},
  };
  // One object per variable, because the kept answers hold for that variable only. They live
  // across all rows, so a node shared with an earlier row may already have an answer.
  FreeOfTest free_of_x(pool, x), free_of_y(pool, y), free_of_t(pool, t);
  for (const Case& c : cases) {
    SCOPED_TRACE(display_plain(pool, c.e));
    EXPECT_EQ(is_free_of(pool, c.e, c.var), c.free);
    EXPECT_EQ(is_free_of_uncached(pool, c.e, c.var), c.free);
    // Any variable other than x or y ends up at free_of_t, so a row about a fourth symbol needs
    // its own object and another branch here.
    FreeOfTest& test = c.var == x ? free_of_x : c.var == y ? free_of_y : free_of_t;
    EXPECT_EQ(test(c.e), c.free);
    EXPECT_EQ(test(c.e), c.free);  // from the kept answer
  }
}

// The pool marks every node with a NaN or infinite Float at or below it,
// through every kind of child; first_non_finite_float follows the marks to
// the first such Float in child order.
TEST_F(Walk, NonFiniteFloatsAreMarkedAndFound) {
  const ExprId nan = pool.float_(53, NAN);
  const ExprId inf = pool.float_(24, -INFINITY);
  const ExprId finite = pool.float_(53, 1.5);
  struct Case {
    ExprId e;
    std::optional<ExprId> first;
  };
  // Expected floats are compared by id, so it does not matter that NaN is unequal to itself. In
  // the row with two such floats the sum is interned directly to keep the listed order: inf lies
  // deeper, but inside the second child, and so comes before nan, the third.
  const Case cases[] = {
      {nan, nan},
      {inf, inf},
      {finite, std::nullopt},
      {pool.add({x, pool.mul({two, finite})}), std::nullopt},
      {pool.intern(node::Add{{x, pool.mul({y, inf}), nan}}), inf},
      {pool.pow(x, nan), nan},
      {pool.func("sin", {pool.func("cos", {inf})}), inf},
      {pool.piecewise({{pool.gt(x, zero), x}}, nan), nan},
      {pool.forall(x, pool.gt(x, inf)), inf},
      {pool.big_o(pool.pow(x, nan)), nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(display_plain(pool, c.e));
    EXPECT_EQ(pool.holds_non_finite_float(c.e), c.first.has_value());
    EXPECT_EQ(first_non_finite_float(pool, c.e), c.first);
  }
}

TEST_F(Walk, WalkersAreLinearOnSharedDags) {
  // e_{k+1} = e_k * e_k: 2^70 paths, 71 distinct nodes.
  ExprId e = pool.add({x, one});
  // Interned directly so that each product keeps its two identical children. A walker that does
  // not remember visited nodes would follow every path and never finish in practice.
  for (int i = 0; i < 70; ++i) e = pool.intern(node::Mul{{e, e}});
  // Since y does not occur, the search cannot stop early and has to cover the whole graph.
  EXPECT_TRUE(is_free_of(pool, e, y));
  EXPECT_TRUE(is_free_of_uncached(pool, e, y));
  EXPECT_TRUE(FreeOfTest(pool, y)(e));
  EXPECT_FALSE(FreeOfTest(pool, x)(e));
  EXPECT_FALSE(contains_subexpr(pool, e, y));
  std::set<ExprId> syms;
  collect_symbols(pool, e, syms);
  EXPECT_EQ(syms, (std::set<ExprId>{x}));
  // The size counts a shared node once per path. The starting sum has size 2 and each product
  // doubles the size and adds 2, giving 2^(k+2) - 2 after k products. At k = 62 that still fits 64
  // bits; at k = 70 it would be 2^72 - 2, so the result stays at the maximum.
  EXPECT_EQ(expr_size(pool, e), ~std::uint64_t{0});  // saturates
}

TEST_F(Walk, ContainsSubexprSearchesOnlyArithmetic) {
  ExprId s = pool.add({x, one});
  EXPECT_TRUE(contains_subexpr(pool, pool.pow(s, two), s));
  // The comparison contains s, but the search does not go into it. Looking for the comparison
  // itself still succeeds, because the root is compared before any descent.
  ExprId pred = pool.lt(s, zero);
  EXPECT_FALSE(contains_subexpr(pool, pred, s));
  EXPECT_TRUE(contains_subexpr(pool, pred, pred));
}

TEST_F(Walk, SmallIntegerEvaluation) {
  struct Case {
    ExprId e;
    std::optional<std::int64_t> want;
  };
  ExprId three = pool.integer(3);
  // The cutoff for powers lies below overflow: 2^33 would fit an int64_t and is refused all the
  // same. Refusal also covers rationals, even 4/2 with its whole value, negative exponents, and a
  // sum that overflows, such as the maximum plus one.
  std::vector<Case> cases = {
      {pool.pow(two, pool.integer(32)), std::int64_t{1} << 32},
      {pool.pow(two, pool.integer(33)), std::nullopt},
      {pool.pow(two, pool.integer(63)), std::nullopt},
      {pool.pow(three, pool.integer(40)), std::nullopt},
      {pool.pow(zero, zero), 1},
      {pool.mul({}), 1},
      {pool.add({}), 0},
      {pool.integer_i64(std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int64_t>::min()},
      {pool.rational_i32(4, 2), std::nullopt},
      {pool.pow(two, pool.integer(-1)), std::nullopt},
      {pool.add({pool.integer_i64(std::numeric_limits<std::int64_t>::max()), one}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(expr_as_small_int(pool, c.e, 8), c.want) << display_plain(pool, c.e);

  // Alternating sums and products: eight levels evaluate, nine do not.
  auto chain = [&](int levels) {
    ExprId e = pool.integer(1);
    // Builds from the inside out; chain(3) is 1 + 2·1. Alternating the two kinds keeps a sum from
    // sitting directly in a sum, where flattening could remove a level.
    for (int l = levels - 1; l >= 1; --l) e = (l % 2) ? pool.add({pool.integer(l), e}) : pool.mul({pool.integer(l), e});
    return e;
  };
  EXPECT_TRUE(expr_as_small_int(pool, chain(8), 8).has_value());
  // The value would be just 767, so it is the depth limit of 8 that refuses it, not the size of
  // the number.
  EXPECT_FALSE(expr_as_small_int(pool, chain(9), 8).has_value());
}

TEST_F(Walk, DepthGuards) {
  // The symbol counts as level 1, so 2047 calls reach exactly 2048, the deepest nesting still
  // accepted.
  ExprId d2048 = nest("f", x, 2047);
  EXPECT_EQ(pool.depth(d2048), 2048u);
  EXPECT_FALSE(check_depth(pool, d2048).has_value());
  ExprId d2049 = pool.func("f", {d2048});
  auto err = check_depth(pool, d2049);
  // ASSERT rather than EXPECT, since the lines below dereference err.
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->depth, 2049u);
  EXPECT_EQ(err->display(),
            "expression nesting depth 2049 exceeds the limit of 2048; recursing over it would overflow the stack");
  // The offending root is second in the list, so stopping after the first root would miss it.
  EXPECT_EQ(check_depth_all(pool, {x, d2049, d2048})->depth, 2049u);

  ExprId pos = pool.symbol("p", Domain::Positive);
  ExprId nonneg = pool.symbol("q", Domain::NonNegative);
  // These chains have depth 3001, beyond the plain limit, yet pass over a Real or NonNegative
  // symbol. The same chain over a Positive symbol is refused, so the domain of the symbol decides
  // along with the depth.
  EXPECT_FALSE(check_depth_simplify(pool, nest("sin", x, 3000)).has_value());
  EXPECT_TRUE(check_depth_simplify(pool, nest("sin", pos, 3000)).has_value());
  EXPECT_FALSE(check_depth_simplify(pool, nest("sin", nonneg, 3000)).has_value());
  // The guard's walk uses no recursion: a very deep chain is fine.
  EXPECT_FALSE(check_depth_simplify(pool, nest("g", x, 200000)).has_value());
}

TEST_F(Walk, DomainFactsInDiscoveryOrder) {
  ExprId p = pool.symbol("x", Domain::Positive);
  ExprId nz = pool.symbol("y", Domain::NonZero);
  // The second use of p must add no further facts. Because p is created before nz, it is met first
  // even if the pool sorts the operands.
  ExprId e = pool.add({pool.mul({p, nz}), p});
  auto facts = collect_domain_facts(pool, e);
  // A positive symbol yields two facts, positive and then non-zero, and the vector comparison
  // makes their order count.
  std::vector<SideCondition> want{SideCondition::positive(p), SideCondition::non_zero(p), SideCondition::non_zero(nz)};
  EXPECT_EQ(facts, want);
}

TEST_F(Walk, SymbolsAndSmallAccessors) {
  std::set<ExprId> syms;
  // The bound x is collected along with y, unlike in is_free_of, where the binder hides it.
  collect_symbols(pool, pool.forall(x, pool.gt(x, y)), syms);
  EXPECT_EQ(syms, (std::set<ExprId>{x, y}));
  EXPECT_FALSE(is_not_one(pool, one));
  // The test looks for the integer node one, not the value: 1/1 and 1.0 both count as not one.
  EXPECT_TRUE(is_not_one(pool, pool.rational_i32(1, 1)));
  EXPECT_TRUE(is_not_one(pool, pool.float_(53, 1.0)));
  // The size counts the nodes below the root, not the root itself: sin(x²) has the power, x and 2,
  // which makes 3.
  EXPECT_EQ(expr_size(pool, x), 0u);
  EXPECT_EQ(expr_size(pool, pool.add({x, y})), 2u);
  EXPECT_EQ(expr_size(pool, pool.pow(x, two)), 2u);
  EXPECT_EQ(expr_size(pool, pool.func("sin", {pool.pow(x, two)})), 3u);
  EXPECT_EQ(symbol_name_or_x(pool, two), "x");
  EXPECT_EQ(*symbol_name(pool, y), "y");
  // A non-product is treated as its own single factor here, whereas mul_args answers nullopt for
  // it.
  EXPECT_EQ(mul_factors(pool, x), (std::vector<ExprId>{x}));
  EXPECT_FALSE(mul_args(pool, pool.add({x, y})).has_value());
  // The argument of a big-O is left out of the plain operand list, so a caller that must see it
  // has to use operands_with_big_o.
  EXPECT_EQ(operands(pool, pool.big_o(x)).size(), 0u);
  EXPECT_EQ(operands_with_big_o(pool, pool.big_o(x)), (std::vector<ExprId>{x}));
  EXPECT_EQ(*node_rational_value(pool, two), BigRat(2));
  EXPECT_FALSE(node_rational_value(pool, pool.float_(53, 2.0)).has_value());
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// Checks that symbols are appended to the caller's list in the order they are met, leaving out
// those already present and the constants pi and the complex I. The start column gives the list
// before the call and want the list after it.
TEST(CollectFreeSymbols, FirstSeenOrderSkipsTheConstantsAndKeepsTheList) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId pi = pool.symbol("pi", Domain::Real);
  const ExprId unit = pool.symbol("I", Domain::Complex);
  // The same name in another domain makes a different symbol with its own id, so skipping
  // constants by the name "I" alone would lose this one.
  const ExprId real_i = pool.symbol("I", Domain::Real);  // a user's symbol, not the unit
  struct Case {
    ExprId e;
    std::vector<ExprId> start;
    std::vector<ExprId> want;
  };
  const Case cases[] = {
      {pool.pow(y, x), {}, {y, x}},             // base, then exponent
      {pool.func("f", {z, x, z}), {}, {z, x}},  // arguments in order, each once
      {pool.func("f", {pool.mul({pi, unit, x}), y}), {}, {x, y}},
      {pool.func("g", {real_i, y}), {y}, {y, real_i}},  // already listed: not again
      {pool.lt(x, y), {}, {}},                          // other kinds contribute nothing
  };
  for (const Case& c : cases) {
    // Copied because the call extends the list in place and the row is const.
    std::vector<ExprId> got = c.start;
    collect_free_symbols(pool, c.e, got);
    EXPECT_EQ(got, c.want) << display_plain(pool, c.e);
  }
}

}  // namespace
}  // namespace veltrane
