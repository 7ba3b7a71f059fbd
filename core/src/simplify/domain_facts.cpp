// The domain facts the simplifier hands to the guarded rebuild: positive and
// non-zero for every Symbol of domain Positive, non-zero for every Symbol of
// domain NonZero, appended after the caller's facts in depth-first order of
// first discovery, each at most once.
//
// The walk visits each distinct node once, and duplicates are found through
// a hash set of the facts held, so an expression with many distinct Positive
// symbols costs time linear in its size.

#include <absl/container/flat_hash_set.h>

#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

std::uint64_t fact_key(const SideCondition& c) {
  return (static_cast<std::uint64_t>(c.expr) << 8) | static_cast<std::uint64_t>(c.kind);
}

}  // namespace

void append_domain_facts(const ExprPool& pool, ExprId root, std::vector<SideCondition>& facts) {
  absl::flat_hash_set<std::uint64_t, KeyedIntHash> held;
  for (const SideCondition& c : facts) {
    if (c.kind != SideCondition::InDomain) held.insert(fact_key(c));
  }
  absl::flat_hash_set<ExprId, KeyedIntHash> visited;
  std::vector<ExprId> stack{root};
  std::vector<SideCondition> found;
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    found.clear();
    collect_domain_facts_step(pool, id, found, stack);
    for (const SideCondition& c : found) {
      if (held.insert(fact_key(c)).second) facts.push_back(c);
    }
  }
}

}  // namespace veltrane
