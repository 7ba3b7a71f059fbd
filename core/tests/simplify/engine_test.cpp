#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "../support/budget_scope.hpp"
#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Calls `seen` at every node of its mask and never rewrites.
class Probe final : public SimplifyRule {
 public:
  Probe(std::uint16_t mask, std::function<void(ExprId)> seen) : mask_(mask), seen_(std::move(seen)) {}
  const char* name() const override { return "probe"; }
  std::optional<Rewrite> apply(ExprId expr, ExprPool&) const override {
    seen_(expr);
    return std::nullopt;
  }
  std::uint16_t kind_mask() const override { return mask_; }

 private:
  std::uint16_t mask_;
  std::function<void(ExprId)> seen_;
};

// Declines every node of its kinds as a too large expansion.
class Refuser final : public SimplifyRule {
 public:
  explicit Refuser(std::uint16_t mask) : mask_(mask) {}
  const char* name() const override { return "refuser"; }
  std::optional<Rewrite> apply(ExprId, ExprPool&) const override { return std::nullopt; }
  std::optional<Rewrite> apply_recording(ExprId expr, ExprPool&, ExpansionLimits& limits) const override {
    limits.record(expr, 5, 3);
    return std::nullopt;
  }
  std::uint16_t kind_mask() const override { return mask_; }

 private:
  std::uint16_t mask_;
};

// Rewrites `from` into `to`.
class Replace final : public SimplifyRule {
 public:
  Replace(const char* tag, ExprId from, ExprId to) : tag_(tag), from_(from), to_(to) {}
  const char* name() const override { return tag_; }
  std::optional<Rewrite> apply(ExprId expr, ExprPool&) const override {
    if (expr != from_) return std::nullopt;
    return Rewrite{to_, {DerivationStep{tag_, from_, to_, {}}}};
  }
  std::uint16_t kind_mask() const override { return kind_bit::All; }

 private:
  const char* tag_;
  ExprId from_;
  ExprId to_;
};

// Wraps a symbol s into w(s): fires once per symbol visit, so every pass
// adds one level and the run never reaches a fixpoint.
class WrapSymbols final : public SimplifyRule {
 public:
  const char* name() const override { return "wrap"; }
  std::optional<Rewrite> apply(ExprId expr, ExprPool& pool) const override {
    ExprId w = pool.func("w", {expr});
    return Rewrite{w, {DerivationStep{"wrap", expr, w, {}}}};
  }
  std::uint16_t kind_mask() const override { return kind_bit::Symbol; }
};

// Grows its own match: g(t) becomes g(g(t)).
class Grow final : public SimplifyRule {
 public:
  const char* name() const override { return "grow"; }
  std::optional<Rewrite> apply(ExprId expr, ExprPool& pool) const override {
    const auto* f = std::get_if<node::Func>(&pool.get(expr));
    if (f == nullptr || f->name != "g") return std::nullopt;
    ExprId grown = pool.func("g", {expr});
    return Rewrite{grown, {DerivationStep{"grow", expr, grown, {}}}};
  }
  std::uint16_t kind_mask() const override { return kind_bit::Func; }
};

template <class... R>
RuleList rules_of(std::unique_ptr<R>... r) {
  RuleList list;
  (list.push_back(std::move(r)), ...);
  return list;
}

struct CancelGuard {
  ~CancelGuard() { clear_cancel(); }
};

class Engine : public RuleTest {
 protected:
  SimplifyConfig passes(std::uint64_t n, bool expand = false) {
    SimplifyConfig c;
    c.max_passes = n;
    c.expand = expand;
    return c;
  }
  std::vector<std::string> tags(const DerivationLog& log) {
    std::vector<std::string> out;
    for (const auto& s : log.steps) out.emplace_back(s.rule);
    return out;
  }
  // Each row through the default simplification.
  void check_rows_through_simplify(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.label) + " (" + show(r.input) + ")");
      ExprId got = simplify(r.input, pool).value;
      EXPECT_EQ(got, *r.expected) << show(got) << " vs " << show(*r.expected);
    }
  }
  ExprId wrapped(ExprId e, int times) {
    for (int i = 0; i < times; ++i) e = pool.func("w", {e});
    return e;
  }
};

TEST_F(Engine, NormalFormTakesOnePassAndEveryNodeIsAskedOnce) {
  ExprId s = pool.add({x, pool.mul({y, z})});
  ExprId e = pool.add({pool.func("f", {s}), pool.func("g", {s}), pool.pow(s, n(2))});
  std::map<ExprId, int> asked;
  RuleList rules = default_rules(SimplifyConfig{});
  rules.push_back(std::make_unique<Probe>(kind_bit::All, [&](ExprId id) { ++asked[id]; }));
  DerivationLog log = simplify_with_rules(e, pool, rules, SimplifyConfig{});
  EXPECT_EQ(log.value, e);
  EXPECT_TRUE(log.steps.empty());
  // One pass; the shared sum s is rewritten once, not once per parent.
  for (auto [id, count] : asked) EXPECT_EQ(count, 1) << show(id);
  EXPECT_EQ(asked.count(s), 1u);
  EXPECT_EQ(asked.size(), 10u);  // x, y, z, y·z, s, 2, f(s), g(s), s^2, e
}

TEST_F(Engine, RulesAreAskedOnlyAboutTheirKinds) {
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId pw = pool.piecewise({{pool.gt(x, n(0)), q(1, 3)}}, pool.float_(53, 2.5));
  ExprId rs = pool.intern(node::RootSum{pool.add({pool.pow(t, n(2)), n(1)}), t, t});
  ExprId e = pool.func("f", {pool.add({pw, rs, pool.big_o(x)}), pool.mul({pool.pow(x, n(3)), pool.pow(y, q(1, 2))})});
  std::set<NodeKind> const_fold_kinds;
  std::set<NodeKind> all_kinds;
  RuleList rules;
  rules.push_back(std::make_unique<Probe>(rule::const_fold{}.kind_mask(),
                                          [&](ExprId id) { const_fold_kinds.insert(pool.kind(id)); }));
  rules.push_back(std::make_unique<Probe>(kind_bit::All, [&](ExprId id) { all_kinds.insert(pool.kind(id)); }));
  simplify_with_rules(e, pool, rules, SimplifyConfig{});
  EXPECT_EQ(const_fold_kinds,
            (std::set<NodeKind>{NodeKind::Add, NodeKind::Mul, NodeKind::Pow, NodeKind::Func, NodeKind::Rational}));
  EXPECT_TRUE(all_kinds.count(NodeKind::Integer));
  EXPECT_TRUE(all_kinds.count(NodeKind::Float));
  EXPECT_TRUE(all_kinds.count(NodeKind::Piecewise));
  EXPECT_TRUE(all_kinds.count(NodeKind::RootSum));
}

TEST_F(Engine, StepsOfChildrenComeBeforeTheirParentAndChainAtOneNode) {
  ExprId one = n(1);
  ExprId inner = raw_mul({x, y});
  ExprId nested = raw_mul({one, inner});
  ExprId e = pool.pow(nested, one);
  DerivationLog log = simplify(e, pool);
  ExprId xy = pool.mul({x, y});
  EXPECT_EQ(log.value, xy);
  ASSERT_EQ(tags(log), (std::vector<std::string>{"flatten_mul", "mul_one", "pow_one"}));
  EXPECT_EQ(log.steps[0].before, nested);
  EXPECT_EQ(log.steps[1].before, log.steps[0].after);
  EXPECT_EQ(log.steps[1].after, xy);
  EXPECT_EQ(log.steps[2].before, pool.pow(xy, one));
  EXPECT_EQ(log.steps[2].after, xy);
}

TEST_F(Engine, SharedSubexpressionLogsItsStepsOnce) {
  ExprId s = raw_add({x, n(0)});
  ExprId e = pool.add({pool.func("f", {s}), pool.func("g", {s})});
  DerivationLog log = simplify(e, pool);
  EXPECT_EQ(log.value, pool.add({pool.func("f", {x}), pool.func("g", {x})}));
  EXPECT_EQ(tags(log), (std::vector<std::string>{"add_zero"}));
}

TEST_F(Engine, ArgumentsOutOfOrderAreRebuiltWithoutAStep) {
  ASSERT_LT(x, y);
  DerivationLog sum = simplify(raw_add({y, x}), pool);
  EXPECT_EQ(sum.value, pool.add({x, y}));
  EXPECT_TRUE(sum.steps.empty());
  // The order of non-commuting factors is kept: nothing changes.
  ExprId ba = raw_mul({B, A});
  DerivationLog prod = simplify(ba, pool);
  EXPECT_EQ(prod.value, ba);
  EXPECT_TRUE(prod.steps.empty());
}

TEST_F(Engine, ChildrenTheEngineVisits) {
  ExprId xs = raw_add({x, n(0)});
  ExprId ys = raw_add({y, n(0)});
  ExprId zs = raw_add({z, n(0)});
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId rs = pool.intern(node::RootSum{xs, t, ys});
  check_rows_through_simplify({
      {"Piecewise: values, not conditions", pool.piecewise({{pool.gt(xs, n(0)), ys}}, zs),
       pool.piecewise({{pool.gt(xs, n(0)), y}}, z)},
      {"Forall: the body, not the variable", pool.forall(xs, ys), pool.forall(xs, y)},
      {"Exists: the body, not the variable", pool.exists(xs, ys), pool.exists(xs, y)},
      {"BigO", pool.big_o(xs), pool.big_o(x)},
      {"Predicate", pool.lt(xs, ys), pool.lt(x, y)},
      {"Func", pool.func("f", {xs, ys}), pool.func("f", {x, y})},
      {"Pow", pool.pow(xs, ys), pool.pow(x, y)},
      {"RootSum: nothing inside", rs, rs},
  });
}

TEST_F(Engine, DefaultSimplificationEndToEnd) {
  ExprId pw = pool.pow(x, n(0));
  DerivationLog zero_power = simplify(pw, pool);
  EXPECT_EQ(zero_power.value, n(1));
  ASSERT_EQ(zero_power.steps.size(), 1u);
  EXPECT_EQ(zero_power.steps[0].side_conditions, std::vector<SideCondition>{SideCondition::non_zero(x)});
  check_rows_through_simplify({
      {"x·1 + 0 + 2·3", raw_add({raw_mul({x, n(1)}), n(0), raw_mul({n(2), n(3)})}), pool.add({n(6), x})},
      {"(-x)^2", pool.pow(pool.mul({n(-1), x}), n(2)), pool.pow(x, n(2))},
      {"-(x + y)", pool.mul({n(-1), pool.add({x, y})}), pool.add({pool.mul({n(-1), x}), pool.mul({n(-1), y})})},
      {"2^10 · x^1", pool.mul({pool.pow(n(2), n(10)), pool.pow(x, n(1))}), pool.mul({n(1024), x})},
      {"f(0·y + sin(0))", pool.func("f", {pool.add({pool.mul({n(0), y}), pool.func("sin", {n(0)})})}),
       pool.func("f", {n(0)})},
      {"I·I·x + x^(1·1)", pool.add({pool.mul({I, I, x}), pool.pow(x, pool.mul({n(1), n(1)}))}), n(0)},
  });
  EXPECT_EQ(simplify_pauli(raw_mul({x, n(1)}), pool).value, x);
  EXPECT_EQ(simplify_clifford_orthogonal(raw_mul({x, n(1)}), pool).value, x);
  EXPECT_EQ(simplify_expanded(raw_mul({x, n(1)}), pool).value, x);
}

TEST_F(Engine, PassLimit) {
  RuleList rules = rules_of(std::make_unique<WrapSymbols>());
  for (std::uint64_t n_passes : {0u, 1u, 5u}) {
    DerivationLog log = simplify_with_rules(x, pool, rules, passes(n_passes));
    EXPECT_EQ(log.value, wrapped(x, static_cast<int>(n_passes)));
    EXPECT_EQ(log.steps.size(), n_passes);
  }
}

TEST_F(Engine, CancellationStopsThePassesQuietly) {
  CancelGuard guard;
  request_cancel();
  ExprId e = raw_add({x, n(0)});
  DerivationLog log = simplify(e, pool);
  EXPECT_EQ(log.value, e);
  EXPECT_TRUE(log.steps.empty());
  auto batch = simplify_batch({e}, pool);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].value, e);
}

TEST_F(Engine, BudgetsStopThePassesQuietly) {
  RuleList rules = rules_of(std::make_unique<WrapSymbols>());
  {
    BudgetScope wall({Duration{0}, std::nullopt, std::nullopt, std::nullopt});
    DerivationLog log = simplify_with_rules(x, pool, rules, passes(100));
    EXPECT_EQ(log.value, x);
    EXPECT_TRUE(log.steps.empty());
  }
  {
    // Each pass and each rewrite counts one step: pass 1 (1), its rewrite
    // (2), pass 2 (3), its rewrite (4, over the limit: the rewrite stands),
    // then pass 3 is refused.
    BudgetScope steps({std::nullopt, 3, std::nullopt, std::nullopt});
    DerivationLog log = simplify_with_rules(x, pool, rules, passes(100));
    EXPECT_EQ(log.value, wrapped(x, 2));
    EXPECT_EQ(log.steps.size(), 2u);
    EXPECT_TRUE(check_time_and_steps().has_value());
  }
}

TEST_F(Engine, NormalFormsMetAgainKeepEveryStepOfTheRest) {
  ExprId sum = pool.add({x, n(1)});
  DerivationLog first = simplify(pool.func("f", {sum, raw_mul({y, n(1)})}), pool);
  EXPECT_EQ(first.value, pool.func("f", {sum, y}));
  EXPECT_EQ(tags(first), (std::vector<std::string>{"mul_one"}));
  // The same input, and a new one around the parts already in normal form.
  DerivationLog again = simplify(pool.func("f", {sum, raw_mul({y, n(1)})}), pool);
  EXPECT_EQ(again.value, first.value);
  EXPECT_EQ(tags(again), tags(first));
  DerivationLog around = simplify(pool.func("g", {first.value, pool.pow(sum, n(1)), sum}), pool);
  EXPECT_EQ(around.value, pool.func("g", {first.value, sum, sum}));
  EXPECT_EQ(tags(around), (std::vector<std::string>{"pow_one"}));
  EXPECT_TRUE(simplify(around.value, pool).steps.empty());
}

TEST_F(Engine, APassCutShortByTheBudgetLeavesItsNodesToBeSimplifiedLater) {
  // Many distinct nodes in normal form, slow to visit the first time, and a
  // product that mul_one rewrites last: a 1 ms budget ends the pass among
  // the first, and every node after them comes back unchanged without steps
  // although the last one is not in normal form.
  std::vector<ExprId> args;
  for (int i = 1; i <= 20000; ++i) args.push_back(pool.func("g", {pool.add({x, n(i)})}));
  std::vector<ExprId> expected = args;
  args.push_back(raw_mul({y, n(1)}));
  expected.push_back(y);
  const ExprId e = pool.func("f", args);
  {
    BudgetScope wall({Duration{std::chrono::milliseconds(1)}, std::nullopt, std::nullopt, std::nullopt});
    (void)simplify(e, pool);
  }
  DerivationLog log = simplify(e, pool);
  EXPECT_EQ(log.value, pool.func("f", expected));
  EXPECT_EQ(tags(log), (std::vector<std::string>{"mul_one"}));
}

TEST_F(Engine, RewritesAtOneNodeAreCapped) {
  // Two rules that undo each other.
  RuleList undo = rules_of(std::make_unique<Replace>("a_to_b", a, b), std::make_unique<Replace>("b_to_a", b, a));
  DerivationLog log = simplify_with_rules(a, pool, undo, passes(100));
  EXPECT_EQ(log.value, a);  // an even number of rewrites, and a is a fixpoint of the pass
  ASSERT_EQ(log.steps.size(), MAX_REWRITES_PER_NODE);
  EXPECT_STREQ(log.steps.front().rule, "a_to_b");
  EXPECT_STREQ(log.steps.back().rule, "b_to_a");

  // A rule that grows its own match stops at the cap with the node reached.
  RuleList grow = rules_of(std::make_unique<Grow>());
  ExprId g = pool.func("g", {x});
  DerivationLog grown = simplify_with_rules(g, pool, grow, passes(1));
  EXPECT_EQ(grown.steps.size(), MAX_REWRITES_PER_NODE);
  EXPECT_EQ(pool.depth(grown.value), 2 + MAX_REWRITES_PER_NODE);
}

TEST_F(Engine, RewritesAtOneNodeHonourCancellationAndBudget) {
  {
    CancelGuard guard;
    int calls = 0;
    RuleList rules = rules_of(std::make_unique<Replace>("a_to_b", a, b), std::make_unique<Replace>("b_to_a", b, a));
    rules.insert(rules.begin(), std::make_unique<Probe>(kind_bit::All, [&](ExprId) {
                   if (++calls == 7) request_cancel();
                 }));
    DerivationLog log = simplify_with_rules(a, pool, rules, passes(100));
    EXPECT_EQ(log.steps.size(), 7u);
    EXPECT_EQ(log.value, b);
  }
  {
    BudgetScope steps({std::nullopt, 100, std::nullopt, std::nullopt});
    RuleList rules = rules_of(std::make_unique<Replace>("a_to_b", a, b), std::make_unique<Replace>("b_to_a", b, a));
    DerivationLog log = simplify_with_rules(a, pool, rules, passes(100));
    EXPECT_EQ(log.steps.size(), 100u);  // the pass took step 1, the rewrites 2 to 101
  }
}

TEST_F(Engine, ExpansionLimitRecordsBecomeSteps) {
  ExprId e = pool.pow(pool.add({x, y}), n(1));
  RuleList rules = default_rules(SimplifyConfig{});
  rules.push_back(std::make_unique<Refuser>(kind_bit::Symbol));
  DerivationLog log = simplify_with_rules(e, pool, rules, passes(100, true));
  EXPECT_EQ(log.value, pool.add({x, y}));
  // The passes' own step first, the records at the end, in the order made.
  ASSERT_EQ(tags(log), (std::vector<std::string>{"pow_one", "expand_pow_limit_reached", "expand_pow_limit_reached"}));
  EXPECT_EQ(log.steps[1].before, x);
  EXPECT_EQ(log.steps[1].after, x);
  EXPECT_EQ(log.steps[2].before, y);
  EXPECT_TRUE(log.steps[1].side_conditions.empty());

  // Without expansion nothing is reported.
  DerivationLog quiet = simplify_with_rules(e, pool, rules, passes(100, false));
  EXPECT_EQ(tags(quiet), (std::vector<std::string>{"pow_one"}));
  // A later run reports its own records only.
  DerivationLog later = simplify_with_rules(z, pool, rules, passes(100, true));
  ASSERT_EQ(tags(later), (std::vector<std::string>{"expand_pow_limit_reached"}));
  EXPECT_EQ(later.steps[0].before, z);
}

TEST(ExpansionLimitRecords, AtMost64AndOnePerExpression) {
  ExpansionLimits limits;
  for (ExprId id = 0; id < 70; ++id) limits.record(id, 3, 2);
  limits.record(0, 9, 9);
  std::vector<DerivationStep> steps = limits.steps();
  ASSERT_EQ(steps.size(), MAX_EXPANSION_LIMIT_RECORDS);
  for (ExprId id = 0; id < 64; ++id) EXPECT_EQ(steps[id].before, id);
  EXPECT_EQ(limits.records()[0], (ExpansionLimitRecord{0, 3, 2}));  // the first record of an expression stays
}

TEST(ExpansionLimitRecords, MergedPiecesGiveTheListOfTheWhole) {
  // However a run of records is cut into consecutive pieces, merging the
  // pieces' lists gives the list of the whole run: the parallel strategies
  // rely on it when they join their tasks' lists.
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<ExprId> run(rng() % 300);
    for (ExprId& id : run) id = static_cast<ExprId>(rng() % 120);
    ExpansionLimits whole, merged, piece;
    for (ExprId id : run) {
      whole.record(id, 2, id);
      piece.record(id, 2, id);
      if (rng() % 6 == 0) {
        merged.merge(piece);
        piece = ExpansionLimits{};
      }
    }
    merged.merge(piece);
    EXPECT_EQ(merged.records(), whole.records()) << "round " << round;
  }
}

TEST_F(Engine, BatchSharesTheSweepMemo) {
  EXPECT_TRUE(simplify_batch({}, pool).empty());
  ExprId e = raw_add({x, n(0)});
  ExprId f = pool.func("f", {raw_mul({y, n(1)})});
  auto results = simplify_batch({e, f, e}, pool);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].value, x);
  EXPECT_EQ(results[1].value, pool.func("f", {y}));
  EXPECT_EQ(results[2].value, x);
  EXPECT_EQ(tags(results[0]), (std::vector<std::string>{"add_zero"}));
  EXPECT_EQ(tags(results[1]), (std::vector<std::string>{"mul_one"}));
  EXPECT_TRUE(results[2].steps.empty());  // the same id: taken from the memo
}

// A log as text: the value and every step with its ends and conditions.
std::string log_text(const ExprPool& pool, const DerivationLog& log) {
  std::string out = display_plain(pool, log.value);
  for (const DerivationStep& s : log.steps) {
    out += " | " + std::string(s.rule) + ": " + display_plain(pool, s.before) + " -> " + display_plain(pool, s.after);
    for (const SideCondition& c : s.side_conditions) out += " [" + c.fmt(pool) + "]";
  }
  return out;
}

// The logs of runs whose pieces were met before, with the simplifier's node
// marks set by the runs before them, are those of the first runs:
// expansions, a refused expansion (alone and inside a larger sum), a
// cancelled division with its condition, a Positive symbol for the guarded
// rebuild, shared sub-expressions, the batch.
TEST_F(Engine, RunsOverPiecesMetBeforeKeepEveryLog) {
  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId refused = pool.pow(pool.add({a, b, x, y, z}), n(8));  // 5^8 products
  const ExprId e1 = raw_add({raw_mul({pool.add({x, n(1)}), pool.add({x, n(-1)})}), raw_mul({n(2), x})});
  const std::vector<ExprId> inputs = {
      e1,
      raw_add({refused, raw_mul({x, pool.add({y, n(1)})})}),
      refused,
      raw_add({raw_mul({x, pool.pow(x, n(-1))}), n(0)}),
      raw_add({pool.pow(pool.func("sin", {x}), n(2)), raw_mul({y, n(1)})}),
      pool.func("f", {e1, raw_mul({e1, n(2)})}),
      raw_add({pool.func("sqrt", {pool.pow(p, n(2))}), raw_mul({p, x, n(1)})}),
      raw_add({x, n(0)}),
  };
  auto all_logs = [&] {
    std::vector<std::string> out;
    for (ExprId e : inputs) out.push_back("simplify: " + log_text(pool, simplify(e, pool)));
    for (ExprId e : inputs) out.push_back("expanded: " + log_text(pool, simplify_expanded(e, pool)));
    for (const DerivationLog& log : simplify_batch(inputs, pool)) out.push_back("batch: " + log_text(pool, log));
    return out;
  };
  const std::vector<std::string> reference = all_logs();
  ASSERT_NE(reference[inputs.size() + 2].find("expand_pow_limit_reached"), std::string::npos);
  EXPECT_EQ(all_logs(), reference);
  EXPECT_EQ(all_logs(), reference);
}

// The marks are of one pool: an id marked in one names an unsimplified node
// of another pool.
TEST_F(Engine, NodeMarksAreOfOnePool) {
  const ExprId sum = pool.add({x, y});
  EXPECT_EQ(simplify(sum, pool).value, sum);
  ExprPool other;
  const ExprId s = other.symbol("s", Domain::Real);
  const ExprId zero = other.integer(0);
  while (other.len() < sum) other.integer_i64(static_cast<long>(other.len()) + 1000);
  const ExprId unsimplified = other.intern(node::Add{std::vector<ExprId>{s, zero}});
  ASSERT_EQ(unsimplified, sum);
  const DerivationLog log = simplify(unsimplified, other);
  EXPECT_EQ(log.value, s);
  EXPECT_EQ(tags(log), (std::vector<std::string>{"add_zero"}));
}

using ConcurrencySimplify = Engine;

TEST_F(ConcurrencySimplify, OneSharedPool) {
  std::vector<ExprId> inputs;
  for (int i = 0; i < 40; ++i) {
    ExprId s = raw_add({pool.pow(x, n(i % 3)), n(0), raw_mul({n(2), n(i), y})});
    inputs.push_back(pool.func("f", {s, pool.pow(n(2), n(i))}));
  }
  std::vector<ExprId> expected;
  for (ExprId e : inputs) expected.push_back(simplify(e, pool).value);

  std::vector<std::vector<ExprId>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (ExprId e : inputs) got[t].push_back(simplify(e, pool).value);
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace veltrane
