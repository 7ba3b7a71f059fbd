// Union-find root lookup with path compression, over a hash map of parent
// links (the guarded rebuild keeps one map per layer of classes).

#include <absl/container/inlined_vector.h>

#include "simplify/simplify.hpp"

namespace veltrane {

ExprId union_find_root(ParentMap& parent, ExprId id) {
  absl::InlinedVector<ExprId, 8> passed;
  ExprId cur = id;
  while (true) {
    auto it = parent.find(cur);
    if (it == parent.end() || it->second == cur) break;
    passed.push_back(cur);
    cur = it->second;
  }
  // The last id passed already points at the root.
  if (passed.size() > 1) {
    for (ExprId p : passed) parent[p] = cur;
  }
  return cur;
}

}  // namespace veltrane
