// The chain rule of the differentiation engines through the function
// registry's reverse derivatives (see derivative_table.hpp).
#include "diff/derivative_table.hpp"

#include <cmath>

#include "primitive/registry.hpp"

namespace veltrane::diff_detail {

std::optional<ExprId> chain_rule_unary(std::string_view name, ExprId u, ExprId seed, ExprPool& pool) {
  const ExprId args[] = {u};
  std::optional<std::vector<ExprId>> r = global_registry_unprobed().call_diff_reverse(name, args, seed, pool);
  if (!r || r->size() != 1) return std::nullopt;
  return (*r)[0];
}

std::optional<std::vector<ExprId>> chain_rule_partials(std::string_view name, std::span<const ExprId> args, ExprId seed,
                                                       ExprPool& pool) {
  std::optional<std::vector<ExprId>> r = global_registry_unprobed().call_diff_reverse(name, args, seed, pool);
  if (!r || r->size() != args.size()) return std::nullopt;
  return r;
}

ExprId constant_derivative(ExprId constant, ExprPool& pool) {
  if (pool.holds_non_finite_float(constant)) return pool.float_(53, NAN);
  return pool.integer(0);
}

}  // namespace veltrane::diff_detail
