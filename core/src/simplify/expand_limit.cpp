// The per-thread list of expansions that expand_pow and expand_mul refused,
// and the steps the engine makes of them. At most 64 records, at most one per
// expression; later ones are dropped silently.

#include <algorithm>

#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

std::vector<ExpansionLimitRecord>& hits() {
  thread_local std::vector<ExpansionLimitRecord> list;
  return list;
}

}  // namespace

void record_expansion_limit_hit(ExprId expr, std::uint32_t exponent, std::uint64_t term_count) {
  auto& list = hits();
  if (list.size() >= MAX_EXPANSION_LIMIT_RECORDS) return;
  if (std::any_of(list.begin(), list.end(), [&](const ExpansionLimitRecord& r) { return r.expr == expr; })) return;
  list.push_back(ExpansionLimitRecord{expr, exponent, term_count});
}

void clear_expansion_limit_hits() { hits().clear(); }

std::vector<DerivationStep> expand_limit_steps() {
  std::vector<ExpansionLimitRecord> taken;
  taken.swap(hits());
  std::vector<DerivationStep> steps;
  steps.reserve(taken.size());
  for (const ExpansionLimitRecord& r : taken) steps.push_back(DerivationStep{"expand_pow_limit_reached", r.expr, r.expr, {}});
  return steps;
}

void append_expand_limit_steps(std::vector<DerivationStep>& steps, bool flag) {
  if (!flag) return;
  std::vector<DerivationStep> more = expand_limit_steps();
  steps.insert(steps.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace veltrane
