#pragma once
// The equality-saturation strategy of the simplifier.
//
// egraph_simplify writes the expression as a term of a small term language
// (numbers, opaque leaves, binary sums, products and powers, five named
// functions and other one-argument functions), assembles a complete program
// for the e-graph engine (egraph/egraph.hpp): the term, shrinking,
// constant-folding and exploring rule sets, a phased run schedule and an
// extraction; then reads the extracted term back into the pool and cleans it
// up with three deterministic passes. Every trouble (an engine error, an
// unreadable answer, a term text too long to hand over) ends in the input
// being the candidate of the clean-up; the call never fails.
//
// Leaves the term language has no constructor for (symbols, rationals,
// floats, big integers, other functions, piecewise, predicates, …) are
// written as (Var "a<k>") and come back as the very same node.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/siphash.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The option record of the strategy; positional order is that of the
// Python constructor: shrink_iters, explore_iters, const_fold_iters,
// node_limit, iter_limit, include_trig_rules, include_log_exp_rules,
// disjoint_schedule.
struct EgraphConfig {
  std::uint64_t shrink_iters = 5;
  std::uint64_t explore_iters = 3;
  std::uint64_t const_fold_iters = 3;
  // The largest number of distinct nodes accepted; a larger input comes back
  // unchanged with one "egraph_node_limit_exceeded" step.
  std::optional<std::uint64_t> node_limit;
  // Written into the program as the engine's iteration limit.
  std::optional<std::uint64_t> iter_limit;
  bool include_trig_rules = true;
  // Adds the run of the (empty) explore-log rule set, disjoint schedule only.
  bool include_log_exp_rules = true;
  bool disjoint_schedule = true;
  bool operator==(const EgraphConfig&) const = default;
};

// egraph_simplify with the default record.
DerivationLog simplify_egraph(ExprId expr, ExprPool& pool);
// egraph_simplify with the caller's record.
DerivationLog simplify_egraph_with(ExprId expr, ExprPool& pool, const EgraphConfig& config);
// The strategy; the log holds at most one step.
DerivationLog egraph_simplify(ExprId expr, ExprPool& pool, const EgraphConfig& config);

// --- conversion ---------------------------------------------------------------------------

using LeafNames = absl::flat_hash_map<ExprId, std::string, KeyedIntHash>;
using LeafIds = absl::flat_hash_map<std::string, ExprId, KeyedTextHash>;

// The conversion state of one call, shared by both directions.
struct EgraphTermContext {
  explicit EgraphTermContext(ExprPool& p) : pool(p) {}
  ExprPool& pool;
  LeafNames leaf_names;
  LeafIds leaf_ids;
};

// The term text of expr. Shared sub-expressions are written at every use;
// only leaf names are shared ("a0", "a1", … in order of first meeting).
std::string expr_to_egraph_term(EgraphTermContext& ctx, ExprId expr);
// The same, or nothing when the text would exceed max_bytes.
std::optional<std::string> expr_to_egraph_term_bounded(EgraphTermContext& ctx, ExprId expr, std::size_t max_bytes);
// The left fold of the remaining arguments onto acc: "(Add <acc> <arg>)" per
// argument, in order; the product twin writes "(Mul …)".
std::string egraph_sum_term(const std::vector<ExprId>& remaining, std::string acc, EgraphTermContext& ctx);
std::string egraph_product_term(const std::vector<ExprId>& remaining, std::string acc, EgraphTermContext& ctx);
// Reads a term text back; nothing when it is not a term of the language or
// names a leaf that is not in leaf_ids.
std::optional<ExprId> egraph_term_to_expr(std::string_view text, ExprPool& pool, const LeafIds& leaf_ids);

// The program text the strategy hands to the engine for a term text.
std::string egraph_program_text(const EgraphConfig& config, std::string_view term);

// Inserts every node reachable from expr (all children of every kind,
// Piecewise conditions, bound variables and RootSum parts included).
void collect_distinct_nodes(ExprId expr, const ExprPool& pool, absl::flat_hash_set<ExprId, KeyedIntHash>& nodes);

// Summands of nested sums, flattened in order; [expr] for a non-sum.
std::vector<ExprId> summands_of(ExprId expr, const ExprPool& pool);
// Factors of nested products, flattened in order; [expr] for a non-product.
std::vector<ExprId> factors_of(ExprId expr, const ExprPool& pool);

// --- clean-up passes ----------------------------------------------------------------------
//
// Each rebuilds bottom-up through Add, Mul, Pow and Func nodes (every other
// node is returned as it is) and shares its work on repeated sub-expressions.

// Exact integer powers (2^100, (-1)^k, 1^k, 0^0 = 1) and integer square
// roots. A power whose exponent is negative or above 2^32 - 1, or whose
// exact value would exceed 2^26 bits, stays a power.
ExprId egraph_fold_powers(ExprId expr, ExprPool& pool);
// Adds the integer multiples of each symbol inside sums (x + 2·x = 3·x).
ExprId egraph_collect_like_terms(ExprId expr, ExprPool& pool);
// Flattens nested sums and products, then applies the identity and
// constant-folding rules at the root until none applies.
ExprId egraph_structural_cleanup(ExprId expr, ExprPool& pool);

}  // namespace veltrane
