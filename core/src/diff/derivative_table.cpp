// The chain rule of the differentiation engines through the function
// registry's reverse derivatives (see derivative_table.hpp).
#include "diff/derivative_table.hpp"

#include <absl/container/flat_hash_set.h>

#include <cmath>

#include "kernel/children.hpp"
#include "primitive/registry.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::diff_detail {

// Builds derivatives of named functions by handing arguments and a seed to the function registry,
// and handles the constants that can spoil such a derivative. The chain-rule helpers return none
// unless the registry's answer has the expected number of partials. The remaining functions search
// an expression for undefined constants, so that callers can differentiate a simplified expression
// instead, and add the moving-root term of a RootSum.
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

namespace {

// Whether some node of root (each distinct node once) satisfies `hit`.
template <class Hit>
bool holds_node(ExprId root, const ExprPool& pool, Hit hit) {
  std::vector<ExprId> stack{root};
  absl::flat_hash_set<ExprId> seen{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (hit(id)) return true;
    // Marking a node as seen when it is pushed, not when popped, keeps a shared subexpression from
    // being queued twice.
    for (const Child& c : children(pool, id))
      if (seen.insert(c.id).second) stack.push_back(c.id);
  }
  return false;
}

// 0 to a negative power or the logarithm of 0: a constant without a value.
bool holds_undefined_constant(ExprId root, const ExprPool& pool) {
  return holds_node(root, pool, [&](ExprId id) {
    if (is_zero_to_negative_power(pool, id)) return true;
    const auto* f = std::get_if<node::Func>(&pool.get(id));
    return f != nullptr && f->name == "log" && f->args.size() == 1 && is_integer_zero(pool, f->args[0]);
  });
}

}  // namespace

std::optional<ExprId> root_sum_moving_roots_body(ExprId poly, ExprId bound, ExprId body, ExprId dbody, ExprId var,
                                                 ExprPool& pool) {
  const std::optional<ExprId> dp_dvar = diff_unsimplified_value(poly, var, pool);
  const std::optional<ExprId> dp_dt = diff_unsimplified_value(poly, bound, pool);
  const std::optional<ExprId> dbody_dt = diff_unsimplified_value(body, bound, pool);
  if (!dp_dvar || !dp_dt || !dbody_dt) return std::nullopt;
  const ExprId minus_one = pool.integer(-1);
  // The bound variable stays free in this term, so the caller must put the sum back under the same
  // RootSum. For P = t^2 - v and body t, the factors -1, 1, -1 and (2t)^-1 give 1/(2t), the
  // derivative of a root.
  const ExprId moved = pool.mul({minus_one, *dbody_dt, *dp_dvar, pool.pow(*dp_dt, minus_one)});
  return pool.add({dbody, moved});
}

// Narrower than holds_undefined_constant: a log of 0 does not count here, so it alone does not
// trigger a second differentiation.
bool holds_zero_to_negative_power(ExprId root, const ExprPool& pool) {
  return holds_node(root, pool, [&](ExprId id) { return is_zero_to_negative_power(pool, id); });
}

std::optional<DerivationLog> constant_parts_folded(ExprId expr, ExprPool& pool) {
  // Tested before simplifying, so an expression already undefined as written costs no
  // simplification; the second test catches constants that only simplification brings out.
  if (holds_undefined_constant(expr, pool)) return std::nullopt;
  DerivationLog simplified = simplify(expr, pool);
  if (holds_undefined_constant(simplified.value, pool)) return std::nullopt;
  return simplified;
}

}  // namespace veltrane::diff_detail
