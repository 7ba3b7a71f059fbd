// The rewrite engine: memoised bottom-up passes to a fixpoint.
//
// A pass visits the expression graph bottom-up: the children of a node are
// rewritten first (through the pass's memo, so a shared sub-expression is
// rewritten once per pass), the node is rebuilt from the new children, and
// then the rule list is tried at the rebuilt node until no rule fires. Passes
// repeat until one returns its input unchanged, up to the configured pass
// limit. Before each pass the cancellation flag and the light budget check
// may stop the run; the expression reached so far is then the result.
// Inside a pass every node visit polls the budget (cancellation, wall clock,
// live bytes; no step is counted), so one long pass over a large expression
// stops on time too.
//
// A rule that builds new operands (an expansion's products) has the rules
// tried at each of them at once, before the rules go on at its result, so
// that the parents in the same pass see them simplified.
//
// The recursion goes one native call level per nested node. At every node
// the thread's StackTracker decides whether the work stays on this stack or
// moves to a stack segment, so any depth the pool accepts is followed.
//
// The default rule list is a function of the node alone: its rules read the
// node and the pool, never the call, the thread or the budget. So is the
// list with the expansion rules, as long as the call has refused no
// expansion: what those refuse depends on what the call built before (and
// every refusal is recorded while the call's list of refusals is empty).
// What such a list did once to a node it does again, and the pool keeps two
// marks of that on the node, for each of the two lists:
//   declines  every rule was tried at the node and none rewrote it; the
//             rules at such a node are not tried again;
//   settled   a visit returned the node itself and added no step, so every
//             later visit does too; a visit of a settled node returns it at
//             once (with no step, as the full visit would).
// Only a visit that no stop can have cut short marks a node settled: one made
// while the run of simplify_with_rules it belongs to has seen no node visit
// stopped by the budget or the cancellation flag, counted process-wide (a
// visit cut short returns its node unchanged, and so would every ancestor
// that depends on it). The rules at one node are never cut short without a
// rewrite, so the declines mark needs no such care.

#include "simplify/simplify.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <utility>

#include "base/overloaded.hpp"
#include "budget/budget.hpp"
#include "simplify/rebuild_children.hpp"
#include "simplify/stack.hpp"

namespace veltrane {
namespace {

// The marks a run of one rule list sets and reads: those of the default
// list, of the default list with expansion, or none for any other list.
struct RuleMarks {
  std::uint8_t declines = 0;
  std::uint8_t settled = 0;
  bool expanding = false;

  bool any() const { return declines != 0; }
  // Whether the call's work so far leaves the marks valid.
  bool may_mark(const ExpansionLimits& limits) const {
    return declines != 0 && (!expanding || limits.records().empty());
  }
};

RuleMarks marks_of(const RuleList& rules) {
  static const RuleList* const plain = &shared_default_rules(false);
  static const RuleList* const expanding = &shared_default_rules(true);
  if (&rules == plain) return RuleMarks{1, 2, false};
  if (&rules == expanding) return RuleMarks{4, 8, true};
  return RuleMarks{};
}

// The positions of the rules of a list that can fire at each node kind, in
// list order: the rules tried at a node of that kind, in the order the list
// tries them. Kept for the two shared default lists, which never change.
constexpr std::size_t kRuleIndexKinds = static_cast<std::size_t>(NodeKind::RootSum) + 1;
using KindRuleIndex = std::array<std::vector<std::uint16_t>, kRuleIndexKinds>;

KindRuleIndex build_kind_rule_index(const RuleList& rules) {
  KindRuleIndex index;
  for (std::size_t k = 0; k < kRuleIndexKinds; ++k) {
    const std::uint16_t bit = kind_bit_of(static_cast<NodeKind>(k));
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if ((rules[i]->kind_mask() & bit) != 0) index[k].push_back(static_cast<std::uint16_t>(i));
    }
  }
  return index;
}

// The index of a shared default list, none for any other list.
const KindRuleIndex* kind_rule_index_of(const RuleList& rules) {
  static const RuleList* const plain = &shared_default_rules(false);
  static const RuleList* const expanding = &shared_default_rules(true);
  static const KindRuleIndex plain_index = build_kind_rule_index(*plain);
  static const KindRuleIndex expanding_index = build_kind_rule_index(*expanding);
  if (&rules == plain) return &plain_index;
  if (&rules == expanding) return &expanding_index;
  return nullptr;
}

// Node visits stopped by the budget or the cancellation flag, in every thread.
std::atomic<std::uint64_t> g_stopped_visits{0};

// The stop count at the start of this thread's innermost run that may mark
// nodes settled; kNoMarking on a thread running none (a stack segment, a
// batch, a run of another rule list).
constexpr std::uint64_t kNoMarking = ~std::uint64_t{0};
thread_local std::uint64_t t_marking_since = kNoMarking;

// Lets the visits of one run mark nodes (or, for another rule list, keeps
// them from marking) for the lifetime of the scope.
class MarkingScope {
 public:
  explicit MarkingScope(const RuleList& rules) : saved_(t_marking_since) {
    t_marking_since = marks_of(rules).any() ? g_stopped_visits.load(std::memory_order_relaxed) : kNoMarking;
  }
  ~MarkingScope() { t_marking_since = saved_; }
  MarkingScope(const MarkingScope&) = delete;
  MarkingScope& operator=(const MarkingScope&) = delete;

 private:
  std::uint64_t saved_;
};

// The children first, then the rules at the rebuilt node.
ExprId node_work(ExprId expr, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                 std::vector<DerivationStep>& steps, ExpansionLimits& limits) {
  const ExprNode& node = pool.get(expr);
  ExprId rebuilt = rewrite_bottom_up(expr, node, pool, rules, memo, steps, limits);
  return apply_rules_at_node(rebuilt, pool, rules, steps, limits);
}

// The node work on a fresh segment. The segment works on the caller's data,
// the expansion-limit list included, so its refused expansions are the
// call's like any other.
ExprId stack_segment_worker(ExprId expr, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                            std::vector<DerivationStep>& steps, ExpansionLimits& limits) {
  start_stack_segment_tracker();
  return node_work(expr, pool, rules, memo, steps, limits);
}

// Rewrites a list of children in order; true when one changed.
bool rewrite_all(std::span<const ExprId> children, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                 std::vector<DerivationStep>& steps, ExpansionLimits& limits, std::vector<ExprId>& out) {
  out.clear();
  out.reserve(children.size());
  bool changed = false;
  for (ExprId c : children) {
    ExprId r = rewrite_memoized(c, pool, rules, memo, steps, limits);
    changed = changed || r != c;
    out.push_back(r);
  }
  return changed;
}

// The operands of a sum or product that a rule has just built, each with the
// rules tried at it, and the node rebuilt from them. The operands' own
// operands are results of the work already done (an expansion multiplies
// simplified terms), so trying the rules at the operands alone settles
// them. Without this the products would wait for the next pass, and an
// expansion one level up would multiply them unsimplified: in a chain of
// nested expansions the products would grow with every level.
ExprId settle_new_operands(ExprId expr, ExprPool& pool, const RuleList& rules, std::vector<DerivationStep>& steps,
                           ExpansionLimits& limits) {
  const ExprNode& node = pool.get(expr);
  const IdList* operands = nullptr;
  if (const auto* a = std::get_if<node::Add>(&node)) operands = &a->args;
  if (const auto* m = std::get_if<node::Mul>(&node)) operands = &m->args;
  if (operands == nullptr) return expr;
  const bool sum = pool.kind(expr) == NodeKind::Add;
  // An expansion repeats its products: (a + b + c)^5 has 243 operands and 21
  // distinct ones. Without a budget frame the rules at an operand are a
  // function of the operand alone, so an operand met again takes the result
  // and the steps of its first settling, as settling it again would have
  // given them; a settling that touched the call's expansion records or
  // product count is not reused, since doing it again could differ.
  struct Settled {
    ExprId result;
    std::size_t first_step;
    std::size_t step_count;
  };
  const bool reuse = operands->size() > 1 && !is_budget_active();
  absl::flat_hash_map<ExprId, Settled> seen;
  std::vector<ExprId> settled;
  settled.reserve(operands->size());
  bool changed = false;
  for (std::size_t i = 0; i < operands->size(); ++i) {
    // `operands` stays valid: nodes never move in the pool.
    const ExprId op = (*operands)[i];
    ExprId r;
    auto known = reuse ? seen.find(op) : seen.end();
    if (known != seen.end() && !is_cancelled()) {
      const Settled& s = known->second;
      steps.reserve(steps.size() + s.step_count);
      for (std::size_t k = 0; k < s.step_count; ++k) steps.push_back(steps[s.first_step + k]);
      r = s.result;
    } else {
      const std::size_t first_step = steps.size();
      const std::size_t records_before = limits.records().size();
      const std::uint64_t products_before = limits.products();
      r = apply_rules_at_node(op, pool, rules, steps, limits);
      if (reuse && limits.records().size() == records_before && limits.products() == products_before &&
          !is_cancelled()) {
        seen.emplace(op, Settled{r, first_step, steps.size() - first_step});
      }
    }
    changed = changed || r != op;
    settled.push_back(r);
  }
  if (!changed) return expr;
  return sum ? pool.add(std::move(settled)) : pool.mul(std::move(settled));
}

}  // namespace

ExprId rewrite_memoized(ExprId expr, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                        std::vector<DerivationStep>& steps, ExpansionLimits& limits) {
  const RuleMarks marks = marks_of(rules);
  if (marks.any() && (pool.simplifier_marks(expr) & marks.settled) != 0) return expr;
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  // A stopped budget leaves this node and everything below it as they are;
  // the pass then rebuilds only the ancestors already being worked on.
  if (poll_budget()) {
    g_stopped_visits.fetch_add(1, std::memory_order_relaxed);
    return expr;
  }
  const std::size_t steps_before = steps.size();
  ExprId result = run_on_big_stack(expr, pool, rules, memo, steps, limits);
  memo.emplace(expr, result);
  if (result == expr && steps.size() == steps_before && marks.may_mark(limits) &&
      t_marking_since == g_stopped_visits.load(std::memory_order_relaxed)) {
    pool.add_simplifier_marks(expr, marks.settled | marks.declines);
  }
  return result;
}

ExprId run_on_big_stack(ExprId expr, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                        std::vector<DerivationStep>& steps, ExpansionLimits& limits) {
  StackTracker& tracker = stack_tracker();
  if (should_stay_on_stack(tracker, current_stack_position())) {
    StackDepthGuard guard(tracker);
    return node_work(expr, pool, rules, memo, steps, limits);
  }
  return spawn_stack_segment([&] { return stack_segment_worker(expr, pool, rules, memo, steps, limits); });
}

ExprId rewrite_bottom_up(ExprId expr, const ExprNode& node, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                         std::vector<DerivationStep>& steps, ExpansionLimits& limits) {
  auto rewrite_one = [&](ExprId c) { return rewrite_memoized(c, pool, rules, memo, steps, limits); };
  auto rewrite_list = [&](const auto& args, std::vector<ExprId>& out) {
    // The node's own list, read in place: nodes never move in the pool.
    return rewrite_all(std::span<const ExprId>(args.data(), args.size()), pool, rules, memo, steps, limits, out);
  };
  return rebuild_with_children(expr, node, pool, rewrite_one, rewrite_list, rewrite_list);
}

ExprId apply_rules_at_node(ExprId expr, ExprPool& pool, const RuleList& rules, std::vector<DerivationStep>& steps,
                           ExpansionLimits& limits) {
  const RuleMarks marks = marks_of(rules);
  const KindRuleIndex* index = kind_rule_index_of(rules);
  ExprId current = expr;
  std::size_t rewrites = 0;
  // The first rule of the list that rewrites the current node, from the
  // start of the list: the node and the steps move on, and the rules start
  // again at the result. False when none fires.
  auto rewrite_once = [&](const SimplifyRule& r) {
    std::optional<Rewrite> rw = r.apply_recording(current, pool, limits);
    if (!rw) return false;
    steps.insert(steps.end(), std::make_move_iterator(rw->steps.begin()), std::make_move_iterator(rw->steps.end()));
    current = rw->expr;
    if (r.builds_new_operands()) current = settle_new_operands(current, pool, rules, steps, limits);
    return true;
  };
  for (;;) {
    if (!rules.empty() && marks.any() && (pool.simplifier_marks(current) & marks.declines) != 0) return current;
    bool rewritten = false;
    if (index != nullptr) {
      for (std::uint16_t i : (*index)[static_cast<std::size_t>(pool.kind(current))]) {
        if ((rewritten = rewrite_once(*rules[i]))) break;
      }
    } else {
      const std::uint16_t bit = kind_bit_of(pool.kind(current));
      for (const auto& r : rules) {
        if ((r->kind_mask() & bit) != 0 && (rewritten = rewrite_once(*r))) break;
      }
    }
    if (!rewritten) break;
    ++rewrites;
    if (rewrites >= MAX_REWRITES_PER_NODE || is_cancelled() || check_time_and_steps()) return current;
  }
  if (marks.may_mark(limits)) pool.add_simplifier_marks(current, marks.declines);
  return current;
}

DerivationLog simplify_with_rules(ExprId expr, ExprPool& pool, const RuleList& rules, SimplifyConfig config) {
  const MarkingScope marking(rules);
  std::vector<DerivationStep> steps;
  ExpansionLimits limits;
  ExprId current = expr;
  for (std::uint64_t pass = 0; pass < config.max_passes; ++pass) {
    if (is_cancelled()) break;
    if (check_time_and_steps()) break;  // a budget stop is not an error here
    RewriteMemo memo;
    ExprId next = rewrite_memoized(current, pool, rules, memo, steps, limits);
    if (next == current) break;
    current = next;
  }
  // The after-work runs also when the passes were stopped early.
  if (config.expand) limits.append_steps(steps);
  std::vector<SideCondition> facts = std::move(config.facts);
  append_domain_facts(pool, current, facts);
  if (!facts.empty()) {
    DerivationLog rebuilt = colored_rebuild(current, pool, facts);
    steps.insert(steps.end(), std::make_move_iterator(rebuilt.steps.begin()),
                 std::make_move_iterator(rebuilt.steps.end()));
    current = rebuilt.value;
  }
  return DerivationLog{current, std::move(steps)};
}

DerivationLog simplify(ExprId expr, ExprPool& pool) {
  return simplify_with_rules(expr, pool, shared_default_rules(false), SimplifyConfig{});
}

DerivationLog simplify_expanded(ExprId expr, ExprPool& pool) {
  SimplifyConfig config;
  config.expand = true;
  return simplify_with_rules(expr, pool, shared_default_rules(true), std::move(config));
}

Result<DerivationLog, BudgetExceeded> simplify_expanded_or_stop(ExprId expr, ExprPool& pool) {
  DerivationLog log = simplify_expanded(expr, pool);
  // The passes stop on these without failing, and each of them stays
  // reached once it was: asking afterwards finds the stop that ended them.
  if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(*stop);
  return log;
}

namespace {

DerivationLog simplify_with_algebra(ExprId expr, ExprPool& pool, RuleList algebra) {
  SimplifyConfig config;
  RuleList rules = default_rules(config);
  for (auto& r : algebra) rules.push_back(std::move(r));
  return simplify_with_rules(expr, pool, rules, std::move(config));
}

}  // namespace

DerivationLog simplify_pauli(ExprId expr, ExprPool& pool) { return simplify_with_algebra(expr, pool, pauli_rules()); }

DerivationLog simplify_clifford_orthogonal(ExprId expr, ExprPool& pool) {
  return simplify_with_algebra(expr, pool, clifford_orthogonal_rules());
}

DerivationLog simplify_trig(ExprId expr, ExprPool& pool) {
  RuleList rules = trig_rules();
  return simplify_with_rules(expr, pool, rules, SimplifyConfig{});
}

DerivationLog simplify_trig_normal_form(ExprId expr, ExprPool& pool) {
  SimplifyConfig config;
  config.expand = true;
  RuleList rules = trig_normal_form_rules();
  return simplify_with_rules(expr, pool, rules, std::move(config));
}

DerivationLog simplify_log_exp(ExprId expr, ExprPool& pool, const std::vector<SideCondition>& facts) {
  SimplifyConfig config;
  config.facts = facts;
  RuleList rules = log_exp_rules();
  return simplify_with_rules(expr, pool, rules, std::move(config));
}

}  // namespace veltrane
