/*
 * Checks the measures, guards and searches that let small shared expressions stand for enormous
 * trees. Its main input is chain(k), with a number of nodes that grows linearly in k while its
 * text doubles at each level, so code that walked tree paths instead of distinct nodes would not
 * finish at k = 40. Lengths are computed first, the guards decide from them whether a text may be
 * written, and the bounded writers stop part way. The exact or bounding estimates are compared
 * with real renderings where those are short enough to produce.
 */
#include "kernel/dag.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kernel/display.hpp"
#include "kernel/latex.hpp"
#include "kernel/unicode.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

class Dag : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId two = pool.integer(2);

  // e0 = x, e(k+1) = e(k)^2 + e(k): 2k + 2 distinct nodes, a tree of 2^k.
  ExprId chain(int k) {
    ExprId e = x;
    // The pool flattens the second e into the new sum, so e2 is e1^2 + x^2 + x, not a sum within a
    // sum. Each earlier e is still a node of its own as the base of a power.
    for (int i = 0; i < k; ++i) e = pool.add({pool.pow(e, two), e});
    return e;
  }
};

TEST_F(Dag, PlainTextLengthIsTheLengthOfTheText) {
  // Too large for 64 bits, so its digits must be counted from the big integer itself.
  const ExprId big = pool.intern(node::Integer{BigInt("-123456789012345678901234567890")});
  const std::vector<ExprId> cases = {
      x,
      pool.integer(-7),
      pool.rational_i32(-1, 2),
      pool.float_(53, -0.25),
      pool.add({}),
      pool.mul({x}),
      pool.pow(pool.integer(-2), x),
      pool.pow(pool.rational_i32(1, 2), pool.pow(x, two)),
      pool.pow(pool.float_(53, -1.5), pool.integer(-3)),
      pool.pow(big, pool.rational_i32(1, 3)),
      pool.pow(pool.symbol("-s", Domain::Real), two),
      pool.pow(pool.func("-f", {x}), two),
      pool.func("f", {}),
      pool.func("atan2", {x, pool.mul({pool.integer(-1), y})}),
      pool.piecewise({{pool.gt(x, y), x}, {pool.le(x, two), y}}, two),
      pool.piecewise({}, x),
      pool.pred_and({pool.lt(x, y), pool.pred_not(pool.pred_eq(x, two)), pool.pred_true()}),
      pool.pred_or({pool.pred_false(), pool.pred_ne(x, y)}),
      pool.forall(x, pool.exists(y, pool.ge(x, y))),
      pool.big_o(pool.pow(x, two)),
      pool.intern(node::RootSum{pool.add({pool.pow(y, two), two}), y, pool.mul({y, x})}),
      chain(6),
  };
  // Equality, not a bound: brackets, signs, and empty sums, calls and piecewise lists must be
  // counted as they are printed, in bytes.
  for (ExprId e : cases) EXPECT_EQ(plain_text_length(pool, e), display_plain(pool, e).size()) << display_plain(pool, e);
}

// From k = 1 on, a step takes a length L to 2L + 5: "^2" adds 2, " + " adds 3, and the new outer
// brackets replace those lost in flattening. So (x^2 + x) has 9 bytes and the next text 23, which
// is 7·4 - 5.
TEST_F(Dag, MeasuresOfASharedChainCountTreePaths) {
  // The text of e_k has 7·2^k - 5 bytes; at k = 62 it is past 2^64.
  EXPECT_EQ(plain_text_length(pool, chain(12)), 7u * 4096 - 5);
  EXPECT_EQ(plain_text_length(pool, chain(40)), 7 * (std::uint64_t{1} << 40) - 5);
  // All bits set means the length does not fit, not a length to compute with; 7·2^61 would still
  // fit.
  EXPECT_EQ(plain_text_length(pool, chain(70)), ~std::uint64_t{0});
  const ExprId vars[] = {x};
  // Each level squares the one before, so the degree doubles from 1 to 2^40.
  EXPECT_EQ(expansion_size(pool, chain(40), vars).degree, std::uint64_t{1} << 40);
  // Past the degree's range the estimates saturate instead of wrapping.
  const ExpansionSize huge = expansion_size(pool, chain(70), vars);
  EXPECT_EQ(huge.degree, ~std::uint64_t{0});
  EXPECT_EQ(huge.bytes(), ~std::uint64_t{0});
}

TEST_F(Dag, ExpansionSizeBoundsTheExpandedPolynomial) {
  const ExprId vars[] = {x, y};
  struct Case {
    ExprId e;
    std::uint64_t degree, terms;
  };
  const ExprId s = pool.add({x, y, pool.one()});
  // Negative powers count by their absolute exponent, so dividing by x raises the degree just as
  // multiplying does. sin x holds x but is one opaque factor: degree 0, one term. The constant 0
  // has no terms at all.
  const std::vector<Case> cases = {
      {pool.integer(5), 0, 1},
      {pool.integer(0), 0, 0},
      {pool.mul({x, y, y}), 3, 1},
      {pool.pow(s, pool.integer(3)), 3, 10},  // C(5, 2) monomials of degree <= 3
      {pool.pow(pool.add({x, pool.one()}), pool.integer(0)), 0, 1},
      // x^-1 puts x into a denominator, which a fraction multiplies out.
      {pool.mul({pool.pow(x, pool.integer(-1)), y}), 2, 1},
      {pool.pow(s, pool.integer(-3)), 3, 10},
      {pool.pow(pool.integer(2), pool.integer(-3)), 0, 1},  // 1/8, a constant
      {pool.func("sin", {x}), 0, 1},
  };
  for (const Case& c : cases) {
    const ExpansionSize z = expansion_size(pool, c.e, vars);
    EXPECT_EQ(z.degree, c.degree) << display_plain(pool, c.e);
    EXPECT_EQ(z.terms, c.terms) << display_plain(pool, c.e);
  }
}

TEST_F(Dag, TypesetLengthsBoundTheLatexAndUnicodeTexts) {
  const std::vector<ExprId> cases = {
      pool.pow(pool.symbol("alpha_1", Domain::Real), pool.integer(12345)),
      pool.mul({pool.rational_i32(-3, 7), pool.pow(x, pool.rational_i32(1, 2)), pool.func("gamma", {y})}),
      pool.piecewise({{pool.gt(x, y), pool.pow(x, pool.integer(-2))}}, pool.symbol("a#b", Domain::Real)),
      chain(8),
      // Signs, roots and fractions the renderings fold into other forms.
      pool.add({pool.mul({pool.integer(-1), x}), pool.mul({pool.integer(-1), y})}),
      pool.mul({pool.pow(x, pool.integer(-1)), pool.pow(y, pool.rational_i32(-1, 2))}),
      pool.add({pool.func("exp", {x}), pool.func("abs", {y}), pool.pow(x, y)}),
  };
  // One pair of estimates serves both renderings, so each bound must hold for LaTeX and for
  // Unicode. Sizes are in bytes, where a Unicode character may take several.
  for (ExprId e : cases) {
    EXPECT_GE(typeset_text_length(pool, e), display_latex(pool, e).size()) << display_plain(pool, e);
    EXPECT_GE(typeset_text_length(pool, e), display_unicode(pool, e).size()) << display_plain(pool, e);
    EXPECT_LE(typeset_text_lower_bound(pool, e), display_latex(pool, e).size()) << display_plain(pool, e);
    EXPECT_LE(typeset_text_lower_bound(pool, e), display_unicode(pool, e).size()) << display_plain(pool, e);
  }
}

TEST_F(Dag, TextGuardsRefuseTextsPastTheLimit) {
  // An empty result means the text may be written; here it would have 7·2^20 - 5 = 7340027 bytes.
  EXPECT_FALSE(check_plain_text_length(pool, chain(20)));
  const std::optional<TextLimitError> e = check_plain_text_length(pool, chain(40));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->bytes, 7 * (std::uint64_t{1} << 40) - 5);
  EXPECT_EQ(e->code(), "E-DEPTH-002");
  EXPECT_EQ(e->kind, TextLimitError::Kind::Exact);
  const std::optional<TextLimitError> t = check_typeset_text_length(pool, chain(40));
  ASSERT_TRUE(t);
  // The typeset guard works from a lower bound, so it can only report that the text has at least
  // that many bytes. It refuses only when even this bound is past the limit, which is why
  // chain(22) below passes.
  EXPECT_EQ(t->kind, TextLimitError::Kind::AtLeast);
  // The LaTeX text of chain(22) is some 50 MB: only its bound from above
  // passes the limit, and it is not refused beforehand.
  EXPECT_GT(typeset_text_length(pool, chain(22)), kMaxRenderedBytes);
  EXPECT_FALSE(check_typeset_text_length(pool, chain(22)));
}

TEST_F(Dag, BoundedRenderingStopsAtItsLimitOrPoll) {
  const ExprId e = chain(16);
  std::string out;
  EXPECT_FALSE(display_plain_until(pool, e, out, 1000, [] { return false; }));
  // The writer may run past its limit before it notices, so the test allows some excess; what was
  // written must still be a true prefix of the full text.
  EXPECT_LT(out.size(), 2000u);
  EXPECT_EQ(display_plain(pool, e).substr(0, 1000), out.substr(0, 1000));
  int polls = 0;
  out.clear();
  EXPECT_FALSE(display_plain_until(pool, e, out, ~std::size_t{0}, [&] { return ++polls == 3; }));
  // Exactly three calls: once the poll has answered true, it is not asked again.
  EXPECT_EQ(polls, 3);
  out.clear();
  // This poll would stop at once, but a text of 7·8 - 5 = 51 bytes is finished before the first
  // poll, so it counts as complete.
  EXPECT_TRUE(display_plain_until(pool, chain(3), out, ~std::size_t{0}, [] { return true; }));
  EXPECT_EQ(out, display_plain(pool, chain(3)));
  // The typesetting writers stop under a scope whose poll answers true.
  {
    const auto stop = [] { return true; };
    // The scope is not passed to display_latex; it acts on the writers for as long as it lives,
    // and cut() then tells whether a text was left incomplete.
    TypesetPollScope scope(stop);
    EXPECT_LT(display_latex(pool, e).size(), display_plain(pool, e).size());
    EXPECT_TRUE(scope.cut());
  }
  // And once the text of one node passes the scope's length (the whole text
  // to compare with is written before the scope, which would cut it too).
  const std::size_t whole = display_unicode(pool, chain(10)).size();
  {
    const auto go_on = [] { return false; };
    TypesetPollScope scope(go_on, 1000);
    // chain(16) written in full would be far longer than chain(10), so a shorter result shows that
    // it was cut. too_long() gives the length that passed 1000, again with some excess.
    EXPECT_LT(display_unicode(pool, e).size(), whole);
    EXPECT_TRUE(scope.cut());
    EXPECT_GT(scope.too_long(), 1000u);
    EXPECT_LT(scope.too_long(), 3000u);
  }
  // The cut state must end with the scopes, or later renderings would look incomplete.
  EXPECT_FALSE(typeset_cut());
}

TEST_F(Dag, ExcerptOfAnAstronomicalTextRendersOnlyItsHead) {
  const std::string head = display_plain_excerpt(pool, chain(40));
  // chain(3) opens with the same bytes as chain(40), so its short text supplies the expected head
  // of one with about 7·2^40 bytes. A text that is short enough, as for chain(2) below, comes back
  // whole and without the note on its size.
  EXPECT_EQ(head.substr(0, 40), display_plain(pool, chain(3)).substr(0, 40));
  EXPECT_NE(head.find("bytes in all)"), std::string::npos);
  EXPECT_LT(head.size(), 400u);
  EXPECT_EQ(display_plain_excerpt(pool, chain(2)), display_plain(pool, chain(2)));
}

TEST_F(Dag, SearchesAndQueriesVisitEachDistinctNodeOnce) {
  int visits = 0;
  EXPECT_FALSE(search_dag(pool, chain(40), [&](ExprId, const ExprNode&) {
    ++visits;
    return Search::Descend;
  }));
  EXPECT_EQ(visits, 2 * 40 + 2);  // x, 2, and a sum and a power per level
  int calls = 0;
  // The lambda must descend through recurse, which remembers answers by node; calling itself
  // directly would follow some 2^40 paths. y does not occur in the chain, so nothing returns early
  // and the full count of 82 nodes is reached.
  const bool found = memoised_query<bool>(chain(40), [&](ExprId id, auto&& recurse) {
    ++calls;
    ExprId pair[2];
    for (ExprId c : search_operands(pool.get(id), pair))
      if (recurse(c)) return true;
    return id == y;
  });
  EXPECT_FALSE(found);
  EXPECT_EQ(calls, 2 * 40 + 2);
}

}  // namespace
}  // namespace veltrane
