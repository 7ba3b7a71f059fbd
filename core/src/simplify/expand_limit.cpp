// The per-thread list of expansions that expand_pow and expand_mul refused,
// and the steps the engine makes of them. At most 64 records, at most one per
// expression; later ones are dropped silently.
//
// No reference to the list leaves these functions, so accesses cannot
// overlap. A trivially destructible flag outlives the list's destructor, so
// a record made while the thread is being torn down (from another
// thread_local's destructor) is an invariant violation, not a write into a
// destroyed vector.

#include <algorithm>

#include "base/panic.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

thread_local bool t_hits_torn_down = false;

struct ThreadHits {
  std::vector<ExpansionLimitRecord> list;
  ~ThreadHits() { t_hits_torn_down = true; }
};

thread_local ThreadHits t_hits;

std::vector<ExpansionLimitRecord>& hits() {
  if (t_hits_torn_down) panic("expansion-limit list accessed while its thread is being torn down");
  return t_hits.list;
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
