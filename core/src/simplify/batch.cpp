// Batch simplification: several expressions share each sweep's memo, so a
// sub-expression common to several inputs is rewritten once per sweep.

#include "budget/budget.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

std::vector<DerivationLog> simplify_batch(const std::vector<ExprId>& exprs, ExprPool& pool) {
  constexpr int kMaxSweeps = 100;
  const RuleList& rules = shared_default_rules(false);
  std::vector<DerivationLog> results;
  results.reserve(exprs.size());
  for (ExprId e : exprs) results.push_back(DerivationLog{e, {}});
  std::vector<bool> done(exprs.size(), false);
  // The default rules expand nothing, so nothing is ever recorded here.
  ExpansionLimits unreported;

  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    if (is_cancelled()) break;
    if (check_time_and_steps()) break;
    RewriteMemo memo;
    bool changed = false;
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (done[i]) continue;
      ExprId current = results[i].value;
      ExprId next;
      if (const ExprId* known = memo.find(current)) {
        next = *known;  // rewritten earlier in this sweep: no steps again
      } else {
        next = run_on_big_stack(current, pool, rules, memo, results[i].steps, unreported);
        memo.emplace(current, next);
      }
      if (next == current) {
        done[i] = true;
      } else {
        results[i].value = next;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return results;
}

}  // namespace veltrane
