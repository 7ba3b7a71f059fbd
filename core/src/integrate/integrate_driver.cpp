#include "integrate/integrate_driver.hpp"

#include <string>
#include <utility>

#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_rules.hpp"
#include "integrate/risch_norman_entry.hpp"
#include "integrate/u_substitution.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// An opaque node (one the structural tests treat as a leaf) that holds var.
bool driver_opaque_holds_var(ExprId e, ExprId var, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args)
        if (driver_opaque_holds_var(a, var, pool)) return true;
      return false;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args)
        if (driver_opaque_holds_var(a, var, pool)) return true;
      return false;
    case NodeKind::Func:
      for (ExprId a : std::get<node::Func>(n).args)
        if (driver_opaque_holds_var(a, var, pool)) return true;
      return false;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      return driver_opaque_holds_var(p.base, var, pool) || driver_opaque_holds_var(p.exp, var, pool);
    }
    case NodeKind::Piecewise:
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
    case NodeKind::RootSum: return contains_var(e, var, pool);
    default: return false;
  }
}

// The heuristic tier on `expr`: rules, rational integration, substitution.
IntegrateResult driver_rule_tier(ExprId expr, ExprId var, ExprPool& pool) {
  return rational_or_u_substitution(expr, var, pool, 0);
}

}  // namespace

IntegrateResult integrate(ExprId expr, ExprId var, ExprPool& pool) {
  if (driver_opaque_holds_var(expr, var, pool)) {
    return err(IntegrateError::not_implemented("unsupported expression node"));
  }
  if (auto stop = integrate_budget_check()) return err(*stop);

  // The exact routes are not available yet: the radical route's decline is
  // the pending message, the Risch route never applies.
  std::optional<std::string> saved;
  bool rad = contains_radical(expr, pool);
  if (!rad) rad = contains_var_radical(expr, var, pool);
  if (rad && !contains_inverse_trig(expr, pool)) {
    saved = "\u222B " + display_plain(pool, expr) + " \u2014 the algebraic (radical) route is not available yet";
  }

  auto tier = driver_rule_tier(expr, var, pool);
  if (tier.ok()) return tier;
  if (is_budget_text(tier.error())) return tier;
  if (tier.error().kind != IntegrateError::Kind::NotImplemented) return tier;
  std::string tier_message = tier.error().text;

  // Unsimplified input (a zero slope kept as 0·x, a cancelling sum) may
  // decline only for its shape: the rules run again on the simplified form.
  const ExprId simplified = simplify(expr, pool).value;
  if (simplified != expr && !driver_opaque_holds_var(simplified, var, pool)) {
    auto again = driver_rule_tier(simplified, var, pool);
    if (again.ok()) {
      DerivationLog log{again.value().value, {}};
      log.push(DerivationStep{"simplify_integrand", expr, simplified, {}});
      log.extend(std::move(again.value()));
      return log;
    }
    if (is_budget_text(again.error())) return again;
  }

  if (auto stop = integrate_budget_check()) return err(*stop);
  if (std::optional<DerivationLog> rn = risch_norman_stage(expr, var, pool)) return std::move(*rn);
  if (auto stop = integrate_budget_check()) return err(*stop);
  return err(IntegrateError::not_implemented(saved ? *saved : tier_message));
}

}  // namespace veltrane
