#pragma once
// A walk over the distinct nodes of an expression, for the searches of the
// series and limit engines that look for one kind of node: derivatives
// share their subtrees, so a walk that visited every path would repeat them
// many times over.

#include <absl/container/flat_hash_set.h>

#include <vector>

#include "kernel/children.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// What a visit makes of a node: the search ends with it, goes on into its
// children, or passes over them.
enum class NodeVisit : std::uint8_t { Found, Enter, Skip };

// True when visit answers Found for a node reached from e through children
// that it entered; each distinct node is visited once. visit may intern
// nodes (the children are read after it returns).
template <class Visit>
bool find_distinct_node(ExprId e, const ExprPool& pool, Visit&& visit) {
  // Room for a small expression from the start: most searches are over a
  // few nodes, which would otherwise regrow both several times.
  absl::flat_hash_set<ExprId> seen;
  seen.reserve(16);
  std::vector<ExprId> stack;
  stack.reserve(16);
  stack.push_back(e);
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const NodeVisit v = visit(id);
    if (v == NodeVisit::Found) return true;
    if (v == NodeVisit::Skip) continue;
    for (const Child& c : children(pool, id)) stack.push_back(c.id);
  }
  return false;
}

}  // namespace veltrane
