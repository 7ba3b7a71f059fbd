#include "integrate/free_symbols_except.hpp"

#include <algorithm>
#include <variant>

#include "kernel/dag.hpp"

namespace veltrane {

void collect_free_symbols_except(ExprId e, ExprId x1, ExprId x2, const ExprPool& pool, std::vector<ExprId>& out) {
  // Symbols in first-seen order; a node met again adds nothing new.
  search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    if (id == x1 || id == x2) return Search::Skip;
    if (std::holds_alternative<node::Symbol>(n)) {
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
      return Search::Skip;
    }
    return Search::Descend;
  });
}

}  // namespace veltrane
