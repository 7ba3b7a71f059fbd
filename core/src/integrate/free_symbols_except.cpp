#include "integrate/free_symbols_except.hpp"

#include <algorithm>
#include <variant>

namespace veltrane {

void collect_free_symbols_except(ExprId e, ExprId x1, ExprId x2, const ExprPool& pool, std::vector<ExprId>& out) {
  if (e == x1 || e == x2) return;
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Symbol>(n)) {
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    return;
  }
  const IdList* args = nullptr;
  if (const auto* a = std::get_if<node::Add>(&n)) args = &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) args = &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) args = &f->args;
  if (args != nullptr) {
    for (ExprId c : *args) collect_free_symbols_except(c, x1, x2, pool, out);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    collect_free_symbols_except(p->base, x1, x2, pool, out);
    collect_free_symbols_except(p->exp, x1, x2, pool, out);
  }
}

}  // namespace veltrane
