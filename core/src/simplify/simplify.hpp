#pragma once
// The simplifier's public entry points and the steps of its rewrite engine.
//
// The engine rewrites an expression bottom-up under an ordered rule list,
// tries the rules at every node until none fires, and repeats whole passes
// until a pass changes nothing. Every rewrite is one DerivationStep; the
// steps of sub-expressions come before those of their parent, and a node met
// again in the same pass (a shared sub-expression) is taken from the pass's
// memo without steps. After the passes, the domain facts of the result's
// symbols join the caller's facts, and when there are any the
// assumption-guarded rebuild runs on the result.
//
// No entry point fails (except simplify_expanded_or_stop): cancellation and
// an exhausted budget end the passes early, and the expression reached so
// far is returned as a normal result with the steps made so far.

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "simplify/expand_limit.hpp"
#include "simplify/rule.hpp"

namespace veltrane {

// --- entry points -------------------------------------------------------------------

// The default simplification: default rules, 100 passes, no facts, no
// expansion.
DerivationLog simplify(ExprId expr, ExprPool& pool);
// The default rules with expand_pow and expand_mul; refused expansions are
// reported as "expand_pow_limit_reached" steps.
DerivationLog simplify_expanded(ExprId expr, ExprPool& pool);
// As simplify_expanded, except that a run cut short by the cancellation
// flag or the budget is that stop instead of the expression reached: the
// Python simplify_expanded promises the expanded form, not part of it.
Result<DerivationLog, BudgetExceeded> simplify_expanded_or_stop(ExprId expr, ExprPool& pool);
// The default rules followed by pauli_rules / clifford_orthogonal_rules.
DerivationLog simplify_pauli(ExprId expr, ExprPool& pool);
DerivationLog simplify_clifford_orthogonal(ExprId expr, ExprPool& pool);
// The trigonometric list (trig_rules), no facts, no expansion.
DerivationLog simplify_trig(ExprId expr, ExprPool& pool);
// trig_normal_form_rules with expansion: refused expansions are reported as
// steps.
DerivationLog simplify_trig_normal_form(ExprId expr, ExprPool& pool);
// The log/exp list, with the given conditions as facts (copied), so that
// the guarded log/exp identities of the rebuild apply under them.
DerivationLog simplify_log_exp(ExprId expr, ExprPool& pool, const std::vector<SideCondition>& facts);
// Simplifies a list together with the default rules: at most 100 sweeps, one
// memo per sweep shared by all expressions, an expression that stops
// changing is not visited again. One result per input, in input order. No
// domain facts, no guarded rebuild, no expansion steps.
std::vector<DerivationLog> simplify_batch(const std::vector<ExprId>& exprs, ExprPool& pool);

// --- fixed points remembered across runs -------------------------------------------
//
// While a FixedPointScope for a pool is alive on a thread, the runs on that
// thread with one of the shared default rule lists (simplify,
// simplify_expanded, simplify_batch) remember the nodes they found to be
// fixed points of the list: a node whose visit in a pass gave the node
// itself, made no step, and whose children are such nodes themselves, met
// while the run had refused no expansion. A later pass in the scope takes
// such a node as it is without visiting its subtree, which is what visiting
// it again would give: the rules at a node are a function of the node (they
// keep no state and read no assumptions), except that an expansion may be
// refused once the run has built too many products, and a refusal is always
// recorded, so a run that has none recorded has refused nothing. Steps,
// budget checks and results are therefore those of the runs without the
// scope, and so is the pool: the nodes a skipped visit would intern were
// interned by the first one. A scope also remembers the results whose walk
// for domain facts found none (a property of the node alone), and any run on
// its pool skips that walk for them. Scopes nest: an inner scope for the
// pool of the innermost one adds nothing of its own and shares its
// knowledge. Work on stack segments (other threads) neither reads nor adds
// to it.
class FixedPointScope {
 public:
  explicit FixedPointScope(const ExprPool& pool);
  ~FixedPointScope();
  FixedPointScope(const FixedPointScope&) = delete;
  FixedPointScope& operator=(const FixedPointScope&) = delete;

  struct Known;

 private:
  std::unique_ptr<Known> own_;  // null when the enclosing scope serves
  Known* saved_;
};

// The engine: the passes, the expansion-limit steps, the domain facts and the
// guarded rebuild. Takes the configuration by value (the facts grow). With
// expansion on, the expansions refused during the passes (at most 64, one
// per expression, in the order the passes met them) follow the steps of the
// passes as "expand_pow_limit_reached" steps.
DerivationLog simplify_with_rules(ExprId expr, ExprPool& pool, const RuleList& rules, SimplifyConfig config);

// --- steps of a pass ------------------------------------------------------------------
//
// Each returns the node's rewritten id, appends its steps to `steps` and
// records the expansions its rules refused in the call's `limits`.

// The memo of one pass: node reached in this pass → its rewritten form. Most
// passes meet a handful of nodes, for which a hash table's set-up, growth and
// hashing cost more than a search: the first entries are kept in a short
// list searched in order, and the table takes over when it fills.
class RewriteMemo {
 public:
  // The form stored for `expr`, or null.
  const ExprId* find(ExprId expr) const {
    if (table_) {
      auto it = table_->find(expr);
      return it == table_->end() ? nullptr : &it->second;
    }
    for (std::size_t k = 0; k < listed_; ++k) {
      if (list_[k].first == expr) return &list_[k].second;
    }
    return nullptr;
  }
  // Stores expr → form unless expr is stored already.
  void emplace(ExprId expr, ExprId form) {
    if (!table_ && listed_ < kListed) {
      if (find(expr) == nullptr) list_[listed_++] = {expr, form};
      return;
    }
    if (!table_) {
      table_.emplace();
      table_->reserve(2 * kListed);
      for (std::size_t k = 0; k < listed_; ++k) table_->emplace(list_[k].first, list_[k].second);
    }
    table_->emplace(expr, form);
  }

 private:
  static constexpr std::size_t kListed = 16;
  std::size_t listed_ = 0;
  std::pair<ExprId, ExprId> list_[kListed];
  std::optional<absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>> table_;
};

// The rewrites at one node per pass are capped, so that rules that undo each
// other (or a rule that keeps growing its own match) cannot hang the engine.
inline constexpr std::size_t MAX_REWRITES_PER_NODE = 10000;

// One node of a pass through the memo: a memo hit returns the stored id and
// adds no steps; otherwise run_on_big_stack, and the result is stored.
ExprId rewrite_memoized(ExprId expr, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                        std::vector<DerivationStep>& steps, ExpansionLimits& limits);
// The work on one node (its children, then its own rules), in place or on a
// stack segment as the thread's StackTracker decides.
ExprId run_on_big_stack(ExprId expr, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                        std::vector<DerivationStep>& steps, ExpansionLimits& limits);
// Rewrites the children of one node through the memo and rebuilds it when a
// child changed (or, for a sum or product, when its argument ids are out of
// ascending order). The children visited are the engine's own: Piecewise
// values but not conditions, quantifier bodies but not bound variables,
// nothing inside a RootSum.
ExprId rewrite_bottom_up(ExprId expr, const ExprNode& node, ExprPool& pool, const RuleList& rules, RewriteMemo& memo,
                         std::vector<DerivationStep>& steps, ExpansionLimits& limits);
// Tries the rules, in list order, at one node; the first rewrite wins and the
// scan starts again on the new node, until no rule fires. At most
// MAX_REWRITES_PER_NODE rewrites; the cancellation flag and the light budget
// check are consulted after each rewrite, and a stop returns the node reached.
ExprId apply_rules_at_node(ExprId expr, ExprPool& pool, const RuleList& rules, std::vector<DerivationStep>& steps,
                           ExpansionLimits& limits);

// The number of products an expansion with exponent 5 or more may build:
// the expansion limit of the simplifier. diff's polynomial shortcut takes no
// polynomial with more terms.
inline constexpr std::uint64_t MAX_EXPANSION_TERMS = 4096;

// --- the assumption-guarded rebuild ---------------------------------------------------------

// Applies the guarded identities whose conditions are among `facts` to every
// sub-expression and rebuilds the expression: sqrt(b²) = b and |x| = x for
// positive b and x; log(f₁⋯fₙ) = Σ log fᵢ, exp(log x) = x, Σ log xᵢ =
// log(Πxᵢ), log(bᵉ) = e·log b and log of a quotient for positive factors;
// b⁰ = 1 and c·c⁻¹ = 1 for non-zero b and c. A condition is satisfied only
// by a fact on exactly that node (a fact x > 0 does not authorise 2·x > 0).
// Each accepted rewrite is one step carrying its conditions; when no rewrite
// is accepted but rebuilding changed the expression (a sum or product out of
// canonical order), the result carries the single step "colored_rebuild".
// Never fails and never recurses: any depth is followed.
DerivationLog colored_rebuild(ExprId expr, ExprPool& pool, const std::vector<SideCondition>& facts);

// Appends the facts the domains of the expression's symbols state (positive
// and non-zero for a Positive symbol, non-zero for a NonZero one) that are
// not among `facts` yet, in depth-first order of first discovery.
void append_domain_facts(const ExprPool& pool, ExprId root, std::vector<SideCondition>& facts);

// A union-find parent map: an id that is absent, or mapped to itself, is a
// root.
using ParentMap = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;
// The root of id's class; every id passed on the way is then mapped
// directly to the root.
ExprId union_find_root(ParentMap& parent, ExprId id);
// log(f) for each f, in order, each interned as Func "log" [f] without
// rewriting.
std::vector<ExprId> log_of_each_factor(ExprPool& pool, const std::vector<ExprId>& factors);

}  // namespace veltrane
