#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "pattern/pattern.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class PatternMatch : public ::testing::Test {
 protected:
  ExprPool pool;
  // Created in this order, so their ids ascend in it.
  ExprId u = sym("u");
  ExprId v = sym("v");
  ExprId a = sym("a");
  ExprId b = sym("b");
  ExprId c = sym("c");
  ExprId K = sym("K");

  ExprId sym(const char* name) { return pool.symbol(name, Domain::Real); }
  ExprId f(ExprId e) { return pool.func("f", {e}); }
  ExprId num(long n) { return pool.integer_i64(n); }
  std::string show(ExprId e) { return display_plain(pool, e); }

  std::vector<Bindings> matches(ExprId pattern, ExprId e, bool wildcards = true) {
    auto r = match_pattern(pattern, e, pool, wildcards);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : std::vector<Bindings>{};
  }
  static Bindings of(std::vector<std::pair<const char*, ExprId>> entries) {
    Bindings b;
    for (auto [name, id] : entries) EXPECT_TRUE(b.bind(name, id));
    return b;
  }
  std::optional<Bindings> at_top(ExprId pattern, ExprId e, bool wildcards = true) {
    return match_node(pattern, e, Bindings{}, pool, 0, wildcards);
  }
};

TEST_F(PatternMatch, EveryPositionInPreOrder) {
  ExprId x = sym("x");
  ExprId sum = pool.add({a, b});
  EXPECT_EQ(matches(x, sum), (std::vector<Bindings>{of({{"x", sum}}), of({{"x", a}}), of({{"x", b}})}));
  // Literal symbols: one empty match per occurrence, whatever the domain.
  ExprId other_x = pool.symbol("x", Domain::Positive);
  ExprId e = pool.add({a, x, pool.func("g", {other_x, pool.pow(x, num(2))})});
  EXPECT_EQ(matches(x, e, false).size(), 3u);
  EXPECT_TRUE(matches(x, sum, false).empty());
  // Powers are searched base first; Piecewise and predicates are not
  // searched inside.
  ExprId fa = f(a);
  ExprId p = pool.pow(fa, pool.add({fa, num(1)}));
  EXPECT_EQ(matches(f(u), p), (std::vector<Bindings>{of({{"u", a}}), of({{"u", a}})}));
  EXPECT_TRUE(matches(f(u), pool.piecewise({{pool.gt(fa, num(0)), fa}}, fa)).empty());
}

TEST_F(PatternMatch, SumsMatchModuloOrderWithATailWildcard) {
  // Equal lengths: the first assignment in lexicographic order wins.
  EXPECT_EQ(at_top(pool.add({u, v}), pool.add({a, b})), of({{"u", a}, {"v", b}}));
  ExprId abc = pool.add({a, b, c});
  EXPECT_EQ(matches(pool.add({u, v}), abc).front(), of({{"u", a}, {"v", pool.add({b, c})}}));
  // The last stored argument must be the wildcard that takes the rest.
  EXPECT_FALSE(at_top(pool.add({u, K}), pool.add({a, b, K})));
  EXPECT_EQ(at_top(pool.add({u, K}), pool.add({a, K})), of({{"u", a}}));
  // The product constructor builds the rest of a product.
  EXPECT_EQ(at_top(pool.mul({u, v}), pool.mul({a, b, c})), of({{"u", a}, {"v", pool.mul({b, c})}}));
}

TEST_F(PatternMatch, RepeatedWildcardsBindConsistently) {
  ExprId uu = pool.mul({u, u});
  EXPECT_EQ(at_top(uu, pool.mul({a, a})), of({{"u", a}}));
  EXPECT_FALSE(at_top(uu, pool.mul({a, b})));
  // The tail takes b + c only when it equals v's earlier binding.
  ExprId pattern = pool.func("h", {v, pool.add({u, v})});
  ExprId bc = pool.add({b, c});
  EXPECT_EQ(at_top(pattern, pool.func("h", {bc, pool.add({a, b, c})})), of({{"u", a}, {"v", bc}}));
  EXPECT_FALSE(at_top(pattern, pool.func("h", {a, pool.add({a, b, c})})));
}

TEST_F(PatternMatch, AFailedAttemptLeaksNoBindings) {
  // u is first tried on f(c), which binds it and then fails on f(u) vs c;
  // the next attempt starts afresh.
  ExprId fc = f(c);
  ExprId subject = pool.intern(node::Add{{fc, c}});
  EXPECT_EQ(at_top(pool.add({u, f(u)}), subject), of({{"u", c}}));
  // A caller's bindings come back unchanged on failure, extended on success.
  Bindings given = of({{"v", b}});
  EXPECT_FALSE(match_node(pool.add({u, v}), pool.add({a, c}), given, pool, 0, true));
  EXPECT_EQ(match_node(pool.add({u, v}), pool.add({a, b}), given, pool, 0, true), of({{"u", a}, {"v", b}}));
}

TEST_F(PatternMatch, LeavesMatchExactly) {
  BigInt big = BigInt(1);
  mpz_mul_2exp(big.get_mpz_t(), big.get_mpz_t(), 100);
  ExprId two_100 = pool.intern(node::Integer{big});
  ExprId three_100 = pool.intern(node::Integer{big * 3 / 2});
  ExprId half = pool.rational_i64(1, 2);
  ExprId pw = pool.piecewise({{pool.gt(a, num(0)), a}}, b);
  struct Row {
    const char* label;
    ExprId pattern;
    ExprId subject;
    bool match;
  } rows[] = {
      {"2^100 vs 2^100", two_100, two_100, true},
      {"2^100 vs 3·2^99", two_100, three_100, false},
      {"f(u, 2) vs f(a, 2)", pool.func("f", {u, num(2)}), pool.func("f", {a, num(2)}), true},
      {"f(u, 2) vs g(a, 2)", pool.func("f", {u, num(2)}), pool.func("g", {a, num(2)}), false},
      {"f(u, 2) vs f(2, a)", pool.func("f", {u, num(2)}), pool.func("f", {num(2), a}), false},
      {"f(u, 2) vs f(a)", pool.func("f", {u, num(2)}), f(a), false},
      {"1/2 vs 1/2", f(half), f(half), true},
      {"1/2 vs 1/3", f(half), f(pool.rational_i64(1, 3)), false},
      {"Piecewise vs itself", pw, pw, true},
      {"Piecewise vs another", pw, pool.piecewise({{pool.gt(a, num(0)), a}}, c), false},
      {"u^2 vs a^2", pool.pow(u, num(2)), pool.pow(a, num(2)), true},
      {"u^2 vs a^3", pool.pow(u, num(2)), pool.pow(a, num(3)), false},
      {"K vs K", K, K, true},
      {"K vs a", K, a, false},
  };
  for (const Row& r : rows) EXPECT_EQ(at_top(r.pattern, r.subject).has_value(), r.match) << r.label;
}

TEST_F(PatternMatch, DeepSumsAndNonCommutingProductsMatchInOrder) {
  // Creation order u, B, a: the pattern sum stores [u, B], the subject [B, a].
  ExprPool p;
  ExprId pu = p.symbol("u", Domain::Real);
  ExprId pB = p.symbol("B", Domain::Real);
  ExprId pa = p.symbol("a", Domain::Real);
  auto nest = [&](ExprId e, int levels) {
    for (int i = 0; i < levels; ++i) e = p.func("f", {e});
    return e;
  };
  ExprId psum = p.add({pu, pB});
  ExprId ssum = p.add({pB, pa});
  // At depth 5 the sum is matched modulo order, at depth 6 position by position.
  EXPECT_TRUE(match_node(nest(psum, 5), nest(ssum, 5), Bindings{}, p, 0, true));
  EXPECT_FALSE(match_node(nest(psum, 6), nest(ssum, 6), Bindings{}, p, 0, true));

  ExprId A = p.intern(node::Symbol{"A", Domain::Real, false});
  ExprId B = p.intern(node::Symbol{"B", Domain::Real, false});
  ExprId C = p.intern(node::Symbol{"C", Domain::Real, false});
  // A·u does not match B·A by swapping the factors.
  EXPECT_FALSE(match_node(p.mul({A, pu}), p.mul({B, A}), Bindings{}, p, 0, true));
  Bindings ab;
  ASSERT_TRUE(ab.bind("u", B));
  EXPECT_EQ(match_node(p.mul({A, pu}), p.mul({A, B}), Bindings{}, p, 0, true), ab);
  // A trailing wildcard takes the rest of the product, in order.
  ExprId pv = p.symbol("v", Domain::Real);
  std::optional<Bindings> tail = match_node(p.mul({pu, pv}), p.mul({A, B, C}), Bindings{}, p, 0, true);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->get("u"), A);
  EXPECT_EQ(tail->get("v"), p.mul({B, C}));
}

TEST_F(PatternMatch, ABudgetStopsTheSearch) {
  // Eight f(w_i) fit any of the nine f(a_j); the last pattern term g(K)
  // fits none, so the search runs through every placement before failing.
  std::vector<ExprId> pattern_terms;
  std::vector<ExprId> subject_terms;
  for (int i = 0; i < 9; ++i) subject_terms.push_back(f(sym(("s" + std::to_string(i)).c_str())));
  for (int i = 0; i < 8; ++i) pattern_terms.push_back(f(sym(("w" + std::to_string(i)).c_str())));
  pattern_terms.push_back(pool.func("g", {K}));
  ExprId pattern = pool.add(pattern_terms);
  ExprId subject = pool.add(subject_terms);
  push_budget(BudgetLimits{std::nullopt, 1000, std::nullopt, std::nullopt});
  auto stopped = match_pattern(pattern, subject, pool, true);
  pop_budget();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, BudgetExceeded::Kind::Steps);
  // A smaller search of the same shape runs to its end without a budget.
  ExprId small_pattern = pool.add({f(u), f(v), pool.func("g", {K})});
  ExprId small_subject = pool.add({f(a), f(b), f(c)});
  EXPECT_TRUE(matches(small_pattern, small_subject).empty());
}

class PatternRules : public PatternMatch {};

TEST_F(PatternRules, RulesMatchPositionally) {
  // a·b + a·c → a·(b + c), with wildcards a, b, c.
  ExprId lhs = pool.add({pool.mul({a, b}), pool.mul({a, c})});
  ExprId rhs = pool.mul({a, pool.add({b, c})});
  PatternRule rule(lhs, rhs);
  EXPECT_STREQ(rule.name(), "pattern_rule");
  EXPECT_EQ(rule.kind_mask(), 0xffff);
  ExprId x = sym("x");
  ExprId y = sym("y");
  ExprId z = sym("z");
  ExprId lined_up = pool.add({pool.mul({x, y}), pool.mul({x, z})});
  std::optional<Rewrite> rw = rule.apply(lined_up, pool);
  ASSERT_TRUE(rw);
  EXPECT_EQ(rw->expr, pool.mul({x, pool.add({y, z})}));
  ASSERT_EQ(rw->steps.size(), 1u);
  EXPECT_STREQ(rw->steps[0].rule, "pattern_rule");
  EXPECT_EQ(rw->steps[0].before, lined_up);
  EXPECT_EQ(rw->steps[0].after, rw->expr);
  EXPECT_TRUE(rw->steps[0].side_conditions.empty());
  // The shared factor z is stored last in x·z and y·z: no AC search here.
  EXPECT_FALSE(rule.apply(pool.add({pool.mul({x, z}), pool.mul({y, z})}), pool));
}

TEST_F(PatternRules, InstantiationAndRulesThatChangeNothing) {
  EXPECT_FALSE(PatternRule(u, u).apply(a, pool));
  // An rhs wildcard absent from lhs stays a symbol; sums are rebuilt by the
  // constructor (a + u with u := b + c flattens).
  PatternRule rule(f(u), pool.func("g", {pool.add({a, u}), v}));
  std::optional<Rewrite> rw = rule.apply(f(pool.add({b, c})), pool);
  ASSERT_TRUE(rw);
  EXPECT_EQ(rw->expr, pool.func("g", {pool.add({a, b, c}), v}));
  // Powers and functions are interned as they are.
  Bindings bound = of({{"u", num(0)}});
  EXPECT_EQ(instantiate_pattern(pool.pow(u, num(1)), bound, pool), pool.pow(num(0), num(1)));
}

TEST_F(PatternRules, SimplifyWithRunsOnlyTheGivenRules) {
  ExprId e = pool.add({f(f(f(b))), c, num(0)});
  DerivationLog log = simplify_with(e, pool, {PatternRule(f(u), u)});
  EXPECT_EQ(log.value, pool.add({b, c, num(0)})) << show(log.value);  // add_zero is not among them
  ASSERT_EQ(log.steps.size(), 3u);
  for (const DerivationStep& s : log.steps) EXPECT_STREQ(s.rule, "pattern_rule");

  EXPECT_EQ(simplify_with(e, pool, {}).value, e);
  EXPECT_TRUE(simplify_with(e, pool, {}).steps.empty());
  // With a Positive symbol the guarded rebuild still runs.
  ExprId p = pool.symbol("p", Domain::Positive);
  ExprId guarded = pool.func("exp", {pool.func("log", {p})});
  EXPECT_EQ(simplify_with(guarded, pool, {}).value, p);

  RuleList list = pattern_rules_from_pairs({{f(u), u}, {pool.func("g", {u}), f(u)}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(simplify_with_rules(pool.func("g", {a}), pool, list, SimplifyConfig{}).value, a);
}

}  // namespace
}  // namespace veltrane
