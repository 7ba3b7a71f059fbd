// Registry simplification: a Func node is handed to the registered function
// of its name, which may know a simpler equal expression (a factorial for
// gamma at a small positive integer, ...). The rule stands after constant
// folding, so the exact points that folding handles never reach the
// registry.
//
// The registry consulted is the process-wide one built without capability
// probing. The rule reads no capability flag, and both process-wide
// registries hold the same functions with the same simplify operations, so
// the answers are the same; the unprobed one is the cheaper to build.

#include "primitive/registry.hpp"
#include "simplify/rule_helpers.hpp"

namespace veltrane::rule {

std::optional<Rewrite> primitive_simplify::apply(ExprId expr, ExprPool& pool) const {
  const auto* f = std::get_if<node::Func>(&pool.get(expr));
  if (f == nullptr) return std::nullopt;
  const Primitive* primitive = global_registry_unprobed().find(f->name);
  if (primitive == nullptr) return std::nullopt;
  std::optional<ExprId> simpler = primitive->simplify(f->args, pool);
  if (!simpler || *simpler == expr) return std::nullopt;
  return single_step_rewrite(name(), expr, *simpler);
}

}  // namespace veltrane::rule
