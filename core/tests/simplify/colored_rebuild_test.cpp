/*
 * Tests colored_rebuild, which rewrites an expression with guarded rules whose side conditions
 * have to be found among the facts passed in, then returns the new value and the steps taken.
 * Expressions are interned, so the tests compare ExprIds where they mean structural equality.
 * Small tables pin single rules, refusals, rule order, class merging and the behaviour on deep or
 * heavily shared input. PlainRebuild then carries out the same procedure slowly and directly, and
 * a random test demands the same value and steps from both, run on one pool. The last tests cover
 * threads sharing a pool and the union-find lookup on which the classes rest.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <thread>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/colored_internal.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class ColoredRebuild : public ::testing::Test {
 protected:
  // Declared first because members are initialised in declaration order and each symbol below is
  // created in this pool.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Positive);
  ExprId y = pool.symbol("y", Domain::Positive);
  ExprId w = pool.symbol("w", Domain::Positive);
  // Real gives no positivity, so z is the symbol for which a test has to supply the fact itself,
  // as in rebuild(e, {pos(z)}).
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId nz = pool.symbol("n", Domain::NonZero);

  ExprId num(long v) { return pool.integer_i64(v); }
  ExprId log(ExprId a) { return pool.func("log", {a}); }
  ExprId exp(ExprId a) { return pool.func("exp", {a}); }
  std::string show(ExprId e) { return display_plain(pool, e); }
  SideCondition pos(ExprId e) { return SideCondition::positive(e); }
  SideCondition nonzero(ExprId e) { return SideCondition::non_zero(e); }

  // The rebuild with the domain facts of the expression's symbols and any
  // extra facts, as the simplifier hands them over.
  DerivationLog rebuild(ExprId e, std::vector<SideCondition> extra = {}) {
    std::vector<SideCondition> facts = collect_domain_facts(pool, e);
    facts.insert(facts.end(), extra.begin(), extra.end());
    return colored_rebuild(e, pool, facts);
  }
};

// One expected derivation step. The conditions are compared as a vector, so their order counts:
// log(x·y) has to report x before y.
struct StepSpec {
  const char* rule;
  std::vector<SideCondition> conditions;
};

// The size check is an ASSERT, so on a mismatch it leaves this helper before the loop can index
// past the end of result.steps; the calling test carries on. Rule names are compared as text, not
// as pointers.
void expect_steps(const DerivationLog& result, const std::vector<StepSpec>& expected) {
  ASSERT_EQ(result.steps.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(result.steps[i].rule, expected[i].rule) << "step " << i;
    EXPECT_EQ(result.steps[i].side_conditions, expected[i].conditions) << "step " << i;
  }
}

// Each row is built so that exactly one rule fires, and fires at the root. The row x^(-1)·x
// interns its Mul directly, which keeps the inverse in front and shows that the cancellation does
// not depend on the order of the factors.
TEST_F(ColoredRebuild, EachGuardedRuleWithItsConditions) {
  ExprId x_inv = pool.pow(x, num(-1));
  ExprId y_inv = pool.pow(y, num(-1));
  struct Row {
    const char* label;
    ExprId input;
    std::vector<SideCondition> extra;
    ExprId expected;
    std::vector<StepSpec> steps;
  } rows[] = {
      {"sqrt(x^2)", pool.func("sqrt", {pool.pow(x, num(2))}), {}, x, {{"sqrt_of_square_positive", {pos(x)}}}},
      {"abs(z), z > 0", pool.func("abs", {z}), {pos(z)}, z, {{"abs_of_positive", {pos(z)}}}},
      {"log(x·y)",
       log(pool.mul({x, y})),
       {},
       pool.add({log(x), log(y)}),
       {{"log_of_product_positive", {pos(x), pos(y)}}}},
      {"exp(log(z)), z > 0", exp(log(z)), {pos(z)}, z, {{"exp_of_log", {pos(z)}}}},
      {"log x + log y + log w",
       pool.add({log(x), log(y), log(w)}),
       {},
       log(pool.mul({x, y, w})),
       {{"sum_of_logs", {pos(x), pos(y), pos(w)}}}},
      {"log(x^2)", log(pool.pow(x, num(2))), {}, pool.mul({num(2), log(x)}), {{"log_of_pow", {pos(x)}}}},
      // No fact on y^(-1) itself, so only the quotient rule applies.
      {"log(x·y^(-1))",
       log(pool.mul({x, y_inv})),
       {},
       pool.add({log(x), pool.mul({num(-1), log(y)})}),
       {{"log_of_quotient", {pos(x), pos(y)}}}},
      {"n^0, n NonZero", pool.pow(nz, num(0)), {}, num(1), {{"pow_zero_nonzero", {nonzero(nz)}}}},
      {"x·x^(-1)", pool.mul({x, x_inv}), {}, num(1), {{"mul_inverse_nonzero", {nonzero(x)}}}},
      {"x^(-1)·x", pool.intern(node::Mul{{x_inv, x}}), {}, num(1), {{"mul_inverse_nonzero", {nonzero(x)}}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    DerivationLog result = rebuild(r.input, r.extra);
    EXPECT_EQ(result.value, r.expected) << show(result.value) << " vs " << show(r.expected);
    expect_steps(result, r.steps);
    // Holds because the rewritten node is the whole input in every row; a rule firing on a
    // sub-expression would record that smaller node instead.
    for (const DerivationStep& s : result.steps) EXPECT_EQ(s.before, r.input);
  }
}

// Conditions are looked up by expression, with no inference: z > 0 does not yield 2·z > 0, and the
// number 2 is not taken as positive without a fact. A non-zero fact does not satisfy a positive
// condition either, so abs(z) stays.
TEST_F(ColoredRebuild, ConditionsMustBeLiterallyAmongTheFacts) {
  struct Row {
    const char* label;
    ExprId input;
    std::vector<SideCondition> facts;
  } rows[] = {
      {"exp(log z), no fact", exp(log(z)), {}},
      {"exp(log(2·z)) with z > 0", exp(log(pool.mul({num(2), z}))), {pos(z)}},
      {"log(2·x): no fact on the number 2", log(pool.mul({num(2), x})), collect_domain_facts(pool, x)},
      {"z^0, z Real", pool.pow(z, num(0)), {pos(x)}},
      {"sqrt(x^3)", pool.func("sqrt", {pool.pow(x, num(3))}), collect_domain_facts(pool, x)},
      {"abs(z) with only z ≠ 0", pool.func("abs", {z}), {nonzero(z)}},
      // With no facts at all every guarded rewrite is dropped.
      {"log(x·y), empty facts", log(pool.mul({x, y})), {}},
  };
  for (const Row& r : rows) {
    // Calls colored_rebuild directly, since the fixture's rebuild would add the domain facts of
    // the symbols and the rows could no longer withhold them.
    DerivationLog result = colored_rebuild(r.input, pool, r.facts);
    EXPECT_EQ(result.value, r.input) << r.label << ": " << show(result.value);
    EXPECT_TRUE(result.steps.empty()) << r.label;
  }
  // A positive fact satisfies a non-zero condition.
  EXPECT_EQ(colored_rebuild(pool.pow(z, num(0)), pool, {pos(z)}).value, num(1));
}

TEST_F(ColoredRebuild, OnlyARealExponentLeavesTheLogarithmOfAPower) {
  // log(x^e) = e·log x needs Im(e·log x) in (−π, π]: log(x^(10i)) at x = 2 is
  // 10i·log 2 − 2πi. Real exponents still qualify.
  ExprId c = pool.symbol("c", Domain::Complex);
  // An ordinary symbol with a Complex domain; the exponents below contain it alone, in a product
  // and in a sum, so realness has to be judged through the whole exponent.
  ExprId i = pool.symbol("I", Domain::Complex);
  ExprId ten_i = pool.mul({num(10), i});
  ExprId it = pool.mul({i, z});
  for (ExprId e : {c, ten_i, it, pool.add({z, i})}) {
    ExprId input = log(pool.pow(x, e));
    DerivationLog result = rebuild(input);
    EXPECT_EQ(result.value, input) << show(input) << " became " << show(result.value);
  }
  ExprId half = pool.rational_i64(1, 2);
  // A Real symbol, a rational number and a product of real factors: x^(3·z) gives 3·z·log x.
  for (ExprId e : {z, half, pool.mul({num(3), z})}) {
    DerivationLog result = rebuild(log(pool.pow(x, e)));
    EXPECT_EQ(result.value, pool.mul({e, log(x)})) << show(e);
  }
  // In a quotient the power with a complex exponent counts as one factor,
  // which has no positive fact, so nothing is split.
  ExprId quotient = log(pool.mul({pool.pow(x, c), pool.pow(y, num(-2))}));
  EXPECT_EQ(rebuild(quotient).value, quotient) << show(rebuild(quotient).value);
  // With a positive fact on x^c itself the quotient rule may split, and y^(-2) contributes −2·log
  // y. The term log(x^c) still stays whole, because the exponent c is not known to be real.
  ExprId x_c = pool.pow(x, c);
  DerivationLog whole = rebuild(quotient, {pos(x_c)});
  EXPECT_EQ(whole.value, pool.add({log(x_c), pool.mul({num(-2), log(y)})})) << show(whole.value);
}

TEST_F(ColoredRebuild, AChangedRebuildWithoutARuleIsOneStep) {
  // Interned directly, so the terms keep the order f(z), z, while pool.add would put z first.
  // Rebuilding the sum goes through that ordering, so the value changes although there are no
  // facts and no rule can fire.
  ExprId unordered = pool.intern(node::Add{{pool.func("f", {z}), z}});
  DerivationLog result = colored_rebuild(unordered, pool, {});
  EXPECT_EQ(result.value, pool.add({z, pool.func("f", {z})}));
  ASSERT_EQ(result.steps.size(), 1u);
  EXPECT_STREQ(result.steps[0].rule, "colored_rebuild");
  EXPECT_EQ(result.steps[0].before, unordered);
  EXPECT_EQ(result.steps[0].after, result.value);
  EXPECT_TRUE(result.steps[0].side_conditions.empty());
}

TEST_F(ColoredRebuild, EveryRuleIsTriedAndTheLastAcceptedDecides) {
  // With a fact on y^(-1) too, both product rules accept log(x·y^(-1)): the
  // quotient rule, later in the table, decides the form.
  ExprId y_inv = pool.pow(y, num(-1));
  // Each accepted rewrite makes its result the root of the class. The product rule first points
  // the class at log x + log(y^(-1)); the quotient rule then points that root at log x − log y.
  // Both steps stay in the log, in table order.
  ExprId e = log(pool.mul({x, y_inv}));
  DerivationLog result = rebuild(e, {pos(y_inv)});
  EXPECT_EQ(result.value, pool.add({log(x), pool.mul({num(-1), log(y)})})) << show(result.value);
  expect_steps(result, {{"log_of_product_positive", {pos(x), pos(y_inv)}}, {"log_of_quotient", {pos(x), pos(y)}}});
}

TEST_F(ColoredRebuild, CongruentNodesShareTheirClass) {
  // abs(x) → x and sqrt(x^2) → x make abs(sqrt(x^2)) congruent to abs(x).
  ExprId abs_x = pool.func("abs", {x});
  ExprId abs_sqrt = pool.func("abs", {pool.func("sqrt", {pool.pow(x, num(2))})});
  DerivationLog both = rebuild(pool.add({abs_x, abs_sqrt}));
  // The two equal terms remain separate: the rebuild replaces each argument by its class's form
  // and does not collect x + x into 2·x.
  EXPECT_EQ(both.value, pool.add({x, x})) << show(both.value);

  // The merge makes the root of the smaller id the root of both classes.
  // Here abs(sqrt(x^2)) is older than abs(x) (made by the first round's
  // rebuild), so the class of x takes it as representative, and its rebuild
  // cuts the cycle through x's class at the class itself.
  ExprPool fresh;
  // A pool of its own controls the ids: abs(sqrt(x^2)) has to be created before abs(x), which the
  // fixture's pool already holds by now.
  ExprId fx = fresh.symbol("x", Domain::Positive);
  ExprId lone = fresh.func("abs", {fresh.func("sqrt", {fresh.pow(fx, fresh.integer(2))})});
  DerivationLog result = colored_rebuild(lone, fresh, collect_domain_facts(fresh, lone));
  // Round one maps sqrt(x^2) to x and rebuilds lone as abs(x); round two maps abs(x) to x.
  // Congruence of lone with abs(x) then makes lone the root of x's class. Rebuilding lone finds
  // its argument's root to be lone again, already in progress, and returns it as it is, which
  // gives abs(lone).
  EXPECT_EQ(result.value, fresh.func("abs", {lone})) << display_plain(fresh, result.value);
  expect_steps(result, {{"sqrt_of_square_positive", {SideCondition::positive(fx)}},
                        {"abs_of_positive", {SideCondition::positive(fx)}}});
}

TEST_F(ColoredRebuild, NothingInsideARootSumIsRewritten) {
  ExprId guarded = exp(log(x));
  // The same node exp(log(x)) stands inside the RootSum and beside it. Only the outer one becomes
  // x, so it is the position that protects the inner one, not a missing fact.
  ExprId rs = pool.intern(node::RootSum{pool.add({pool.pow(x, num(2)), num(-2)}), x, guarded});
  DerivationLog result = rebuild(pool.add({rs, guarded}));
  EXPECT_EQ(result.value, pool.add({rs, x})) << show(result.value);
}

TEST_F(ColoredRebuild, PiecewiseAndQuantifiersAreRebuiltInside) {
  ExprId guarded = exp(log(x));
  // The guarded node appears in the branch condition and in the branch value, and abs(x) in the
  // default, so each of the three places has to be rebuilt for the result to match.
  ExprId pw = pool.piecewise({{pool.gt(guarded, num(1)), guarded}}, pool.func("abs", {x}));
  DerivationLog result = rebuild(pool.forall(z, pool.gt(pw, z)));
  ExprId expected = pool.forall(z, pool.gt(pool.piecewise({{pool.gt(x, num(1)), x}}, x), z));
  EXPECT_EQ(result.value, expected) << show(result.value);
}

TEST_F(ColoredRebuild, DeepAndWidelySharedExpressions) {
  // A chain far deeper than any stack could recurse over.
  ExprId deep = exp(log(x));
  // Each level wraps the previous one in a single-argument call, giving 100000 nested nodes. The
  // fact collection inside rebuild walks the same chain, so it has to cope with the depth as well.
  for (int i = 0; i < 100000; ++i) deep = pool.func("f", {deep});
  ExprId expected = x;
  for (int i = 0; i < 100000; ++i) expected = pool.func("f", {expected});
  EXPECT_EQ(rebuild(deep).value, expected);

  // 2^64 occurrences of the guarded node in 64 distinct levels.
  ExprId shared = exp(log(y));
  ExprId want = y;
  for (int i = 0; i < 64; ++i) {
    // Both arguments are the same id, so the pool holds one new node per level while the number of
    // paths doubles. Work done per path instead of per node would never finish.
    shared = pool.func("g", {shared, shared});
    want = pool.func("g", {want, want});
  }
  DerivationLog result = rebuild(shared);
  EXPECT_EQ(result.value, want);
  // Rules are tried per distinct node, not per occurrence, so the one guarded node yields one
  // step.
  EXPECT_EQ(result.steps.size(), 1u);
}

// The rebuild as plainly described: congruence by comparing every ordered
// pair of nodes in every pass, and a rebuild without memo that recurses.
// The real one must give the same value and the same steps.
class PlainRebuild {
 public:
  // Keeps a reference to the pool, which has to outlive this object, and interns into it, so ids
  // from here can be compared with those of colored_rebuild.
  PlainRebuild(ExprPool& pool, std::vector<SideCondition> facts) : pool_(pool), facts_(std::move(facts)) {}

  // Counts merges in both layers; the random test reads it to see whether the closure had any work
  // at all.
  int congruence_merges = 0;

  // Each round tries the rules on every collected node, closes the classes under congruence and
  // adds the nodes of the rebuilt expression for the next round. It stops after a round without a
  // new rewrite, or after 32. The collected nodes, classes and steps live in members and are not
  // reset, so an object serves for one run.
  DerivationLog run(ExprId expr) {
    collect(expr);
    for (int round = 0; round < 32; ++round) {
      std::vector<ExprId> list(nodes_.begin(), nodes_.end());
      bool changed = false;
      for (ExprId v : list) {
        for (const colored::GuardedRule& rule : colored::guarded_rules()) {
          auto rw = rule.apply(pool_.get(v), pool_);
          // Without facts each rewrite is dropped, even one with an empty condition list, which
          // all_held alone would accept.
          if (!rw || facts_.empty() || !all_held(rw->conditions)) continue;
          // Looked up again for each rule, since an earlier rule accepted for the same node may
          // have moved its root.
          ExprId cv = union_find_root(colored_, v);
          ExprId cr = union_find_root(colored_, rw->result);
          // Already in one class, so nothing is recorded. This also keeps a rewrite found in one
          // round from being logged again in the next and lets the rounds come to an end.
          if (cv == cr) continue;
          // The result's root becomes the representative, not the one with the smaller id as in
          // close; that is why the last accepted rule decides the form.
          colored_[cv] = cr;
          steps_.push_back(DerivationStep{rule.name, v, rw->result, rw->conditions});
          changed = true;
        }
      }
      // Base goes first, because its merges are copied into the colored layer and the colored
      // closure then builds on them. Both run before the exit test, so the final extraction also
      // sees merges from a round without rewrites.
      close(base_, true);
      if (!facts_.empty()) close(colored_, false);
      if (!changed) break;
      std::set<ExprId> in_progress;
      // The rebuilt form can contain nodes that did not exist before, such as abs(x) made from
      // abs(sqrt(x^2)); collecting them lets the next round apply rules to them.
      collect(extract(expr, in_progress));
    }
    std::set<ExprId> in_progress;
    ExprId w = extract(expr, in_progress);
    // Covers a value that changed without a rule, for example by reordering a sum; the step then
    // spans the whole expression.
    if (w != expr && steps_.empty()) steps_.push_back(DerivationStep{"colored_rebuild", expr, w, {}});
    return DerivationLog{w, steps_};
  }

 private:
  // Every condition needs a fact about the very same ExprId. A Positive fact also covers a NonZero
  // condition, but not the other way round. An empty list of conditions holds.
  bool all_held(const std::vector<SideCondition>& conditions) const {
    for (const SideCondition& c : conditions) {
      bool held = false;
      for (const SideCondition& f : facts_) {
        if (f.expr != c.expr) continue;
        if (f.kind == SideCondition::Positive) held = true;
        if (c.kind == SideCondition::NonZero && f.kind == SideCondition::NonZero) held = true;
      }
      if (!held) return false;
    }
    return true;
  }

  // Stops at nodes already in the set, so a shared node is walked once. The recursion goes as deep
  // as the expression, which suits the modest depth of the random sample.
  void collect(ExprId e) {
    if (!nodes_.insert(e).second) return;
    const ExprNode& n = pool_.get(e);
    for (std::size_t i = 0; i < colored::child_count(n); ++i) collect(colored::child_at(n, i));
  }

  // Two nodes are congruent when they have the same operator and their arguments lie, position by
  // position, in the same classes of the given layer. Order matters: f(a, b) and f(b, a) match
  // only if a and b are in one class. Kinds without a case here are not merged.
  bool congruent(ParentMap& layer, ExprId a, ExprId b) {
    const ExprNode& na = pool_.get(a);
    const ExprNode& nb = pool_.get(b);
    // Also makes the std::get calls on nb below valid, since each follows a successful get_if on
    // na.
    if (na.index() != nb.index()) return false;
    auto same_args = [&](const auto& p, const auto& q) {
      if (p.size() != q.size()) return false;
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (union_find_root(layer, p[i]) != union_find_root(layer, q[i])) return false;
      }
      return true;
    };
    if (const auto* s = std::get_if<node::Symbol>(&na)) {
      const auto& t = std::get<node::Symbol>(nb);
      return s->name == t.name && s->domain == t.domain && s->commutative == t.commutative;
    }
    if (const auto* i = std::get_if<node::Integer>(&na)) return i->value == std::get<node::Integer>(nb).value;
    if (const auto* x = std::get_if<node::Add>(&na)) return same_args(x->args, std::get<node::Add>(nb).args);
    if (const auto* x = std::get_if<node::Mul>(&na)) return same_args(x->args, std::get<node::Mul>(nb).args);
    if (const auto* x = std::get_if<node::Pow>(&na)) {
      const auto& y = std::get<node::Pow>(nb);
      return same_args(std::vector<ExprId>{x->base, x->exp}, std::vector<ExprId>{y.base, y.exp});
    }
    if (const auto* x = std::get_if<node::Func>(&na)) {
      const auto& y = std::get<node::Func>(nb);
      return x->name == y.name && same_args(x->args, y.args);
    }
    return false;
  }

  // Repeats over all pairs because one merge can make parents congruent: once a and b share a
  // class, f(a) and f(b) match, and then g(f(a)) and g(f(b)). It ends after a pass without a
  // merge, or after 16 passes.
  void close(ParentMap& layer, bool is_base) {
    std::vector<ExprId> list(nodes_.begin(), nodes_.end());
    for (int pass = 0; pass < 16; ++pass) {
      bool merged = false;
      for (ExprId u : list) {
        ExprId r = union_find_root(layer, u);
        for (ExprId w : list) {
          if (w == r || union_find_root(layer, w) == r || !congruent(layer, r, w)) continue;
          ExprId lo = std::min(r, w);
          ExprId hi = std::max(r, w);
          // r was read before the inner loop, so an earlier merge in this loop may have given it
          // another root. Comparing the current roots keeps two nodes already in one class from
          // being merged again.
          if (union_find_root(layer, hi) == union_find_root(layer, lo)) continue;
          // The root of the smaller id wins, and that root need not be the smaller id itself. With
          // r = 5, w = 9 and 5 already under 7, the root of 9 is put under 7.
          layer[union_find_root(layer, hi)] = union_find_root(layer, lo);
          // What is equal without facts is equal with them, so base merges are repeated in the
          // colored layer; colored merges do not flow back.
          if (is_base) colored_[union_find_root(colored_, hi)] = union_find_root(colored_, lo);
          merged = true;
          ++congruence_merges;
        }
      }
      if (!merged) break;
    }
  }

  // Rebuilds the class of e from its root, taking each argument through its own class. The set
  // holds the roots on the current path; meeting one again means a cycle, which is cut by
  // returning that root unchanged.
  ExprId extract(ExprId e, std::set<ExprId>& in_progress) {
    // With no facts the colored layer is not closed, so the base layer is the one to read.
    ParentMap& layer = facts_.empty() ? base_ : colored_;
    ExprId r = union_find_root(layer, e);
    if (!in_progress.insert(r).second) return r;
    const ExprNode& n = pool_.get(r);
    std::vector<ExprId> kids;
    for (std::size_t i = 0; i < colored::child_count(n); ++i)
      kids.push_back(extract(colored::child_at(n, i), in_progress));
    ExprId out = r;
    if (std::holds_alternative<node::Add>(n)) {
      // An empty sum is 0, a single term stands for itself, and the rest goes through pool_.add,
      // which may reorder the terms. Pow and Func below are interned as they are, and other kinds
      // keep the root.
      out = kids.empty() ? pool_.integer(0) : kids.size() == 1 ? kids[0] : pool_.add(kids);
    } else if (std::holds_alternative<node::Mul>(n)) {
      out = kids.empty() ? pool_.one() : kids.size() == 1 ? kids[0] : pool_.mul(kids);
    } else if (std::holds_alternative<node::Pow>(n)) {
      out = pool_.intern(node::Pow{kids[0], kids[1]});
    } else if (const auto* f = std::get_if<node::Func>(&n)) {
      out = pool_.intern(node::Func{f->name, kids});
    }
    // Only the path counts: once r is finished, a sibling branch may rebuild it again in full.
    // Leaving it in the set would return the bare root there.
    in_progress.erase(r);
    return out;
  }

  ExprPool& pool_;
  std::vector<SideCondition> facts_;
  std::set<ExprId> nodes_;  // ordered: ascending ids
  // An id without an entry is its own root. This layer holds merges by structure alone; colored_
  // holds those and the guarded rewrites.
  ParentMap base_;
  ParentMap colored_;
  std::vector<DerivationStep> steps_;
};

TEST_F(ColoredRebuild, AgreesWithThePlainProcedureOnRandomExpressions) {
  // The seed is fixed, so a failing sample comes back when the same build is run again.
  std::mt19937 rng(20240611);
  ExprId leaves[] = {x, y, z, nz, num(2), num(-1)};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Earlier sub-expressions are reused, so that shared and congruent nodes
  // (same operator over arguments that become equal) are common.
  std::vector<ExprId> made;
  std::function<ExprId(int)> gen = [&](int depth) -> ExprId {
    // One call in four returns an earlier result. The list lives through all 400 samples, so an
    // expression can be nested more deeply than the depth argument suggests.
    if (!made.empty() && pick(4) == 0) return made[static_cast<std::size_t>(pick(static_cast<int>(made.size())))];
    if (depth == 0 || pick(5) == 0) return leaves[pick(6)];
    ExprId e;
    // Values 9 and 10 both reach the default, so f(a, b) is twice as likely as any other form; no
    // rule case above uses it, and it serves mainly to make congruent parents.
    switch (pick(11)) {
      case 0: e = log(gen(depth - 1)); break;
      case 1: e = exp(log(gen(depth - 1))); break;
      case 2: e = pool.func("sqrt", {pool.pow(gen(depth - 1), num(2))}); break;
      case 3: e = pool.func("abs", {gen(depth - 1)}); break;
      case 4: {
        const long exps[] = {-1, 0, 2, 3};
        e = pool.pow(gen(depth - 1), num(exps[pick(4)]));
        break;
      }
      case 5: e = pool.mul({gen(depth - 1), gen(depth - 1)}); break;
      case 6: e = pool.add({gen(depth - 1), gen(depth - 1)}); break;
      case 7: e = pool.add({log(gen(depth - 1)), log(gen(depth - 1))}); break;
      case 8: e = log(pool.mul({gen(depth - 1), pool.pow(gen(depth - 1), num(-1))})); break;
      default: e = pool.func("f", {gen(depth - 1), gen(depth - 1)}); break;
    }
    made.push_back(e);
    return e;
  };
  int rewritten = 0;
  int congruent = 0;
  for (int i = 0; i < 400; ++i) {
    ExprId e = gen(5);
    if (i % 4 == 0) {
      // A wide sum, whose signature changes once per argument whose class
      // gets a new root.
      std::vector<ExprId> terms;
      for (int k = 0; k < 12; ++k) terms.push_back(gen(3));
      e = pool.add(terms);
    }
    std::vector<SideCondition> facts = collect_domain_facts(pool, e);
    // About a third of the samples also know z > 0, so rules on z are both accepted and refused
    // across the run.
    if (pick(3) == 0) facts.push_back(pos(z));
    PlainRebuild plain(pool, facts);
    DerivationLog want = plain.run(e);
    congruent += plain.congruence_merges > 0 ? 1 : 0;
    // Runs on the same pool after the plain procedure, so a node built by both has one id. Merging
    // prefers the smaller id, and with different ids the two could settle on different forms.
    DerivationLog got = colored_rebuild(e, pool, facts);
    ASSERT_EQ(got.value, want.value) << show(e) << ": " << show(got.value) << " vs " << show(want.value);
    ASSERT_EQ(got.steps.size(), want.steps.size()) << show(e);
    for (std::size_t k = 0; k < want.steps.size(); ++k) {
      EXPECT_STREQ(got.steps[k].rule, want.steps[k].rule) << show(e);
      EXPECT_EQ(got.steps[k].before, want.steps[k].before) << show(e);
      EXPECT_EQ(got.steps[k].after, want.steps[k].after) << show(e);
      EXPECT_EQ(got.steps[k].side_conditions, want.steps[k].side_conditions) << show(e);
    }
    rewritten += want.steps.empty() ? 0 : 1;
  }
  // The sample exercises the rules and the congruence closure, not just the
  // rebuild.
  EXPECT_GT(rewritten, 100);
  EXPECT_GT(congruent, 20);
}

// Rebuilds on several threads share only the pool, whose interning is
// thread-safe: each thread gets the same result.
TEST(ConcurrencyColoredRebuild, ThreadsSharingAPoolAgree) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Positive);
  std::vector<ExprId> terms;
  for (int i = 0; i < 50; ++i) {
    ExprId yi = pool.symbol("y" + std::to_string(i), Domain::Positive);
    // Both kinds of term have a guarded rewrite: log(x·y_i) splits into two logarithms and
    // exp(log(y_i)) becomes y_i.
    terms.push_back(pool.func("log", {pool.mul({x, yi})}));
    terms.push_back(pool.func("exp", {pool.func("log", {yi})}));
  }
  ExprId e = pool.add(terms);
  std::vector<SideCondition> facts = collect_domain_facts(pool, e);
  // Sized before the threads start, so each thread writes only its own element and the vector does
  // not move meanwhile.
  std::vector<ExprId> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives them through the joins below.
    threads.emplace_back([&, t] { results[t] = colored_rebuild(e, pool, facts).value; });
  }
  for (auto& th : threads) th.join();
  for (ExprId r : results) EXPECT_EQ(r, results[0]);
  // Four threads that all returned the input untouched would agree too, so the value has to differ
  // from it.
  EXPECT_NE(results[0], e);
}

// An id without an entry is its own root, and looking it up adds none, so the map stays empty. In
// the chain 1 → 2 → 3 the lookup of 1 also redirects its entry straight to 3.
TEST(UnionFind, RootsAndPathCompression) {
  ParentMap parent;
  EXPECT_EQ(union_find_root(parent, 7), 7u);
  EXPECT_TRUE(parent.empty());
  parent[1] = 2;
  parent[2] = 3;
  parent[3] = 3;
  EXPECT_EQ(union_find_root(parent, 1), 3u);
  EXPECT_EQ(parent.at(1), 3u);
  EXPECT_EQ(parent.at(2), 3u);
}

}  // namespace
}  // namespace veltrane
