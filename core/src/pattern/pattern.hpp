#pragma once
// Pattern matching and user rewrite rules.
//
// A pattern is an ordinary expression of the pool in which wildcard symbols
// (names beginning with a lower-case letter, see views.hpp) stand for any
// sub-expression. Two services:
//   - match_pattern finds every position of an expression where a pattern
//     matches and reports what each wildcard stands for. Sums and products
//     of commuting factors match modulo argument order (AC matching, at
//     pattern depths 0 to 5), and a trailing wildcard can absorb several
//     arguments;
//   - a PatternRule rewrites a node matching its left-hand side into its
//     right-hand side with the wildcards filled in. Rule matching is purely
//     structural: arguments are matched in stored order, never permuted.
// Nodes are created only through the pool's constructors; nothing is kept
// between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "simplify/rule.hpp"

namespace veltrane {

// What the wildcards of one match stand for: wildcard name (compared byte
// for byte) → ExprId, each name bound at most once. Entries are kept in
// ascending name order, so equal bindings compare equal and list the same.
class Bindings {
 public:
  using Entry = std::pair<std::string, ExprId>;

  std::optional<ExprId> get(std::string_view name) const;
  // Binds `name` to `id`, or checks an earlier binding: false when the name
  // is bound to another expression (the bindings are then unchanged).
  bool bind(std::string_view name, ExprId id);

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool operator==(const Bindings&) const = default;

 private:
  std::vector<Entry> entries_;
};

inline bool bind_wildcard(Bindings& bindings, std::string_view name, ExprId id) { return bindings.bind(name, id); }

// --- matching -------------------------------------------------------------------

// Every match of `pattern` at every position of `expr`, in pre-order (a
// node before its sub-expressions, children left to right: the arguments
// of sums, products and functions, base then exponent; nothing inside other
// kinds). A sub-expression occurring several times is reported once per
// occurrence. With `wildcards` off every symbol of the pattern is literal.
// The AC searches check the budget as they go; a budget that stops them
// ends the whole search with its failure instead of a partial list.
Result<std::vector<Bindings>, BudgetExceeded> match_pattern(ExprId pattern, ExprId expr, ExprPool& pool,
                                                            bool wildcards);

// The AC-aware matcher at one position (top-level calls pass depth 0):
// the bindings extended by the match, or none. A failed attempt leaks no
// partial bindings. A budget stop answers none.
std::optional<Bindings> match_node(ExprId pattern, ExprId target, Bindings bindings, ExprPool& pool, unsigned depth,
                                   bool wildcards);

// --- rewrite rules ----------------------------------------------------------------

// The structural matcher of rewrite rules: wildcards always recognised,
// every argument list matched position by position.
std::optional<Bindings> rewrite_with_pattern(ExprId lhs, ExprId target, Bindings bindings, const ExprPool& pool);

// `rhs` with its bound wildcards replaced by their values (an unbound one
// stays the symbol); sums and products rebuilt by ExprPool::add / mul,
// powers and functions interned as they are; every other node unchanged.
ExprId instantiate_pattern(ExprId rhs, const Bindings& bindings, ExprPool& pool);

// The rewrite rule lhs → rhs. It holds two ids and no pool: the ids are read
// in the pool of the expression being rewritten, so both must come from it.
// It looks at the node it is offered only; the engine descends.
class PatternRule final : public SimplifyRule {
 public:
  PatternRule(ExprId lhs, ExprId rhs) : lhs_(lhs), rhs_(rhs) {}

  const char* name() const override { return "pattern_rule"; }
  // No rewrite when lhs does not match or the instantiated rhs is the node
  // itself; otherwise one step {"pattern_rule", node, result}.
  std::optional<Rewrite> apply(ExprId expr, ExprPool& pool) const override;
  std::uint16_t kind_mask() const override { return kind_bit::All; }

  ExprId lhs() const { return lhs_; }
  ExprId rhs() const { return rhs_; }
  bool operator==(const PatternRule& o) const { return lhs_ == o.lhs_ && rhs_ == o.rhs_; }

 private:
  ExprId lhs_;
  ExprId rhs_;
};

// One PatternRule per (lhs, rhs) pair, in order.
RuleList pattern_rules_from_pairs(const std::vector<std::pair<ExprId, ExprId>>& pairs);

// The simplifier with these rules only (no default rules), 100 passes, no
// facts beyond the domains of the result's symbols.
DerivationLog simplify_with(ExprId expr, ExprPool& pool, const std::vector<PatternRule>& rules);

}  // namespace veltrane
