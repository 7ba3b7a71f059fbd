// The domain facts the simplifier hands to the guarded rebuild: positive and
// non-zero for every Symbol of domain Positive, non-zero for every Symbol of
// domain NonZero, appended after the caller's facts in depth-first order of
// first discovery, each at most once.
//
// The walk visits each distinct node once, and duplicates are found through
// a set of the facts held, so an expression with many distinct Positive
// symbols costs time linear in its size. The sets are short lists searched
// in order until they grow past a few dozen entries, then hash sets: most
// expressions the simplifier ends with are small, and a hash set's set-up
// would cost more than their whole walk.

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <optional>

#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

std::uint64_t fact_key(const SideCondition& c) {
  return (static_cast<std::uint64_t>(c.expr) << 8) | static_cast<std::uint64_t>(c.kind);
}

// A set of keys: a list searched in order up to kListed keys, a hash set
// from then on.
class KeySet {
 public:
  // True when k was not in the set.
  bool insert(std::uint64_t k) {
    if (hashed_) return hashed_->insert(k).second;
    if (std::find(listed_.begin(), listed_.end(), k) != listed_.end()) return false;
    if (listed_.size() < kListed) {
      listed_.push_back(k);
      return true;
    }
    hashed_.emplace(listed_.begin(), listed_.end());
    hashed_->insert(k);
    return true;
  }

 private:
  static constexpr std::size_t kListed = 32;
  absl::InlinedVector<std::uint64_t, kListed> listed_;
  std::optional<absl::flat_hash_set<std::uint64_t, KeyedIntHash>> hashed_;
};

}  // namespace

void append_domain_facts(const ExprPool& pool, ExprId root, std::vector<SideCondition>& facts) {
  if (!pool.holds_domain_fact(root)) return;
  KeySet held;
  for (const SideCondition& c : facts) {
    if (c.kind != SideCondition::InDomain) held.insert(fact_key(c));
  }
  KeySet visited;
  std::vector<ExprId> stack{root};
  std::vector<SideCondition> found;
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id)) continue;
    found.clear();
    collect_domain_facts_step(pool, id, found, stack);
    for (const SideCondition& c : found) {
      if (held.insert(fact_key(c))) facts.push_back(c);
    }
  }
}

}  // namespace veltrane
