#pragma once
// A walk over the distinct nodes of an expression, for the searches of the
// series and limit engines that look for one kind of node: derivatives
// share their subtrees, so a walk that visited every path would repeat them
// many times over.

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>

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
  // Most searches are over a few nodes: their ids are told apart by a scan
  // of a short list on the stack, and only a search past it fills a hash
  // set (with the list's ids first), so a small one allocates nothing.
  constexpr std::size_t kScanned = 16;
  absl::InlinedVector<ExprId, kScanned> few;
  absl::flat_hash_set<ExprId> seen;
  auto first_visit = [&](ExprId id) {
    if (seen.empty()) {
      if (std::find(few.begin(), few.end(), id) != few.end()) return false;
      if (few.size() < kScanned) {
        few.push_back(id);
        return true;
      }
      seen.reserve(4 * kScanned);
      seen.insert(few.begin(), few.end());
    }
    return seen.insert(id).second;
  };
  absl::InlinedVector<ExprId, kScanned> stack;
  stack.push_back(e);
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!first_visit(id)) continue;
    const NodeVisit v = visit(id);
    if (v == NodeVisit::Found) return true;
    if (v == NodeVisit::Skip) continue;
    for (const Child& c : children(pool, id)) stack.push_back(c.id);
  }
  return false;
}

}  // namespace veltrane
