// Occurrence test.
//
// occurs_in walks the expression depth-first with an explicit stack and
// stops at the first occurrence. Whether the needle occurs below a node
// depends on that node alone (a binder hides the needle only inside its own
// body), so a node that was searched once without success need not be
// searched again. Small expressions are walked as trees; once a walk has
// visited more than a few dozen nodes it starts remembering the
// nodes it has searched, so expressions with heavy sharing cost time linear
// in their distinct nodes rather than in their size as trees.

#include "kernel/occurs.hpp"

#include <absl/container/flat_hash_set.h>

#include <vector>

#include "base/siphash.hpp"
#include "kernel/children.hpp"

namespace veltrane {
namespace {

constexpr std::size_t kTreeWalkVisits = 32;

}  // namespace

bool occurs_in(const ExprPool& pool, ExprId haystack, ExprId needle) {
  std::vector<ExprId> stack{haystack};
  absl::flat_hash_set<ExprId, KeyedIntHash> searched;
  std::size_t visits = 0;

  while (!stack.empty()) {
    ExprId h = stack.back();
    stack.pop_back();
    if (h == needle) return true;
    if (++visits > kTreeWalkVisits && !searched.insert(h).second) continue;
    // Every child but a bound variable, left to right; not the body where
    // the needle is the bound variable (it hides the body's occurrences).
    const Children kids = children(pool, h);
    std::optional<ExprId> bound;
    for (const Child& c : kids)
      if (c.role == ChildRole::BoundVar) bound = c.id;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (it->role == ChildRole::BoundVar) continue;
      if (it->role == ChildRole::Body && bound == needle) continue;
      stack.push_back(it->id);
    }
  }
  return false;
}

bool contains_noncommutative(const ExprPool& pool, ExprId id) { return !pool.is_commutative(id); }

}  // namespace veltrane
