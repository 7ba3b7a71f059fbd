#include "convert/expr_text.hpp"

#include <optional>

#include "binding/guard.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

void require_renderable_depth(const ExprPool& pool, ExprId id) {
  if (std::optional<PyException> e = check_expr_depth(pool, id)) {
    std::move(*e).raise();
    throw PythonError{};
  }
}

std::string expr_plain_text(PyObject* pool_object, ExprId id) {
  SharedPoolBorrow borrow(pool_object);
  require_renderable_depth(borrow.pool(), id);
  return display_plain(borrow.pool(), id);
}

std::string render_expr_guarded(const ExprPool& pool, ExprId id) {
  if (std::optional<DepthLimitError> e = check_depth(pool, id)) {
    return "<expression too deep to render: depth " + std::to_string(e->depth) + ">";
  }
  return display_plain(pool, id);
}

std::string format_side_condition(const ExprPool& pool, const SideCondition& c) {
  std::string out = render_expr_guarded(pool, c.expr);
  switch (c.kind) {
    case SideCondition::NonZero: out += " \u2260 0"; break;
    case SideCondition::Positive: out += " > 0"; break;
    case SideCondition::InDomain:
      out += " \u2208 ";
      out += domain_text(c.domain);
      break;
  }
  return out;
}

}  // namespace veltrane::py
