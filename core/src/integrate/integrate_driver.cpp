#include "integrate/integrate_driver.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "integrate/algebraic/algebraic_routing.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/by_parts.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_rules.hpp"
#include "integrate/liouville_tests.hpp"
#include "integrate/log_derivative_rule.hpp"
#include "integrate/nonelementary_antiderivative.hpp"
#include "integrate/polynomial_antiderivative.hpp"
#include "integrate/risch/risch_route.hpp"
#include "integrate/risch_norman_entry.hpp"
#include "integrate/tower_generators.hpp"
#include "integrate/u_substitution.hpp"
#include "kernel/dag.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// An opaque node (one the structural tests treat as a leaf) that holds var,
// found through sums, products, powers and functions.
bool driver_opaque_holds_var(ExprId e, ExprId var, const ExprPool& pool) {
  return search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    switch (kind_of(n)) {
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Func:
      case NodeKind::Pow: return Search::Descend;
      case NodeKind::Piecewise:
      case NodeKind::Predicate:
      case NodeKind::Forall:
      case NodeKind::Exists:
      case NodeKind::BigO:
      case NodeKind::RootSum: return contains_var(id, var, pool) ? Search::Found : Search::Skip;
      default: return Search::Skip;
    }
  });
}

// The heuristic tier on `expr`: rules, rational integration, substitution.
IntegrateResult driver_rule_tier(ExprId expr, ExprId var, ExprPool& pool) {
  return rational_or_u_substitution(expr, var, pool, 0);
}

// The Risch route's answer, kept only when its derivative checks out.
IntegrateResult driver_verified_risch(ExprId expr, ExprId var, ExprPool& pool) {
  IntegrateResult r = risch_integrate(expr, var, pool);
  if (!r.ok()) return r;
  // The exponential case over a polynomial exponent answers polynomials
  // (or rational functions) times powers of exp(η): the expanded check
  // settles those at once, where simplification and sampling often fail.
  // The verification runs the same exact tests, so the result reports them.
  const std::vector<DerivationStep>& steps = r.value().steps;
  const bool exp_case = !steps.empty() && std::string_view(steps.back().rule) == "risch_exp";
  if (exp_case && derivative_equals_expanded(r.value().value, expr, var, pool)) return r;
  if (antiderivative_verification(r.value().value, expr, var, pool) == VerificationStatus::NotVerified) {
    if (auto stop = integrate_budget_check()) return err(*stop);
    return err(IntegrateError::not_implemented("internal check failed for the Risch answer"));
  }
  return r;
}

// The scope the next integrate calls on this thread are made in, and the
// one the integrate call running now was made in.
thread_local SubintegralsCheckedByCaller* t_subintegral_scope = nullptr;
thread_local SubintegralsCheckedByCaller* t_running_call_scope = nullptr;

// For one integrate call: its scope is the one it was made in; the calls it
// makes itself are in none until it opens one.
class DriverCallScope {
 public:
  DriverCallScope() : made_in_(t_subintegral_scope), running_(t_running_call_scope) {
    t_running_call_scope = t_subintegral_scope;
    t_subintegral_scope = nullptr;
  }
  ~DriverCallScope() {
    t_subintegral_scope = made_in_;
    t_running_call_scope = running_;
  }
  DriverCallScope(const DriverCallScope&) = delete;
  DriverCallScope& operator=(const DriverCallScope&) = delete;

 private:
  SubintegralsCheckedByCaller* made_in_;
  SubintegralsCheckedByCaller* running_;
};

}  // namespace

SubintegralsCheckedByCaller::SubintegralsCheckedByCaller() : saved_(t_subintegral_scope) { t_subintegral_scope = this; }

SubintegralsCheckedByCaller::~SubintegralsCheckedByCaller() { t_subintegral_scope = saved_; }

bool subintegral_checked_by_caller() {
  if (t_running_call_scope == nullptr) return false;
  ++t_running_call_scope->unchecked_;
  return true;
}

IntegrateResult special_function_fallback(IntegrateError error, ExprId expr, ExprId var, ExprPool& pool) {
  if (error.kind != IntegrateError::Kind::NonElementary) return err(std::move(error));
  if (auto stop = integrate_budget_check()) return err(*stop);
  if (auto answer = special_function_route(expr, var, pool)) return std::move(*answer);
  if (auto stop = integrate_budget_check()) return err(*stop);
  // A proof made after a stop of the budget may rest on work that the stop
  // cut short.
  if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(budget_error_text(*stop));
  return err(std::move(error));
}

namespace {

// c without its numeric factors when it is a product (-a is a).
ExprId driver_without_numeric_factors(ExprId c, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.get(c));
  if (m == nullptr) return c;
  std::vector<ExprId> kept;
  for (ExprId f : m->args) {
    const NodeKind kind = pool.kind(f);
    if (kind != NodeKind::Integer && kind != NodeKind::Rational && kind != NodeKind::Float) kept.push_back(f);
  }
  if (kept.empty()) return c;
  return kept.size() == 1 ? kept[0] : pool.mul(std::move(kept));
}

// The divisor an antiderivative's c^(−k) divides by, c free of var and
// holding a symbol other than π, with its numeric factors left out; none
// for another node.
std::optional<ExprId> driver_parameter_divisor(ExprId e, ExprId var, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.get(e));
  if (p == nullptr) return std::nullopt;
  const ExprNode& k = pool.get(p->exp);
  const bool negative = (std::holds_alternative<node::Integer>(k) && std::get<node::Integer>(k).value < 0) ||
                        (std::holds_alternative<node::Rational>(k) && std::get<node::Rational>(k).value < 0);
  if (!negative || !independent_of(p->base, var, pool)) return std::nullopt;
  std::vector<ExprId> symbols;
  collect_free_symbols(pool, p->base, symbols);
  const bool parameter = std::any_of(symbols.begin(), symbols.end(),
                                     [&](ExprId s) { return std::get<node::Symbol>(pool.get(s)).name != "pi"; });
  if (!parameter) return std::nullopt;
  return driver_without_numeric_factors(p->base, pool);
}

std::vector<ExprId> driver_parameter_divisors(ExprId e, ExprId var, ExprPool& pool) {
  std::vector<ExprId> powers;
  search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    if (std::holds_alternative<node::Pow>(n)) powers.push_back(id);
    return Search::Descend;
  });
  std::vector<ExprId> out;
  for (ExprId id : powers) {
    if (std::optional<ExprId> c = driver_parameter_divisor(id, var, pool)) {
      if (std::find(out.begin(), out.end(), *c) == out.end()) out.push_back(*c);
    }
  }
  return out;
}

// An antiderivative that divides by an expression in the parameters alone
// where the integrand does not (sin(a·x)·a⁻¹ for cos(a·x), found by a
// substitution) holds only where that expression is non-zero: each such
// divisor not yet stated becomes a side condition of the log's first step.
void driver_state_parameter_divisors(DerivationLog& log, ExprId expr, ExprId var, ExprPool& pool) {
  if (log.steps.empty()) return;
  const std::vector<ExprId> own = driver_parameter_divisors(expr, var, pool);
  for (ExprId c : driver_parameter_divisors(log.value, var, pool)) {
    if (std::find(own.begin(), own.end(), c) != own.end()) continue;
    const bool stated = std::any_of(log.steps.begin(), log.steps.end(), [&](const DerivationStep& step) {
      return std::any_of(step.side_conditions.begin(), step.side_conditions.end(), [&](const SideCondition& s) {
        return s.kind == SideCondition::NonZero && driver_without_numeric_factors(s.expr, pool) == c;
      });
    });
    if (!stated) log.steps.front().side_conditions.push_back(SideCondition::non_zero(c));
  }
}

// The derivatives of erf, erfc and the Fresnel integrals carry 53-bit Floats
// (±2/√π, π/2), which integration by parts and substitution carry into an
// answer: ∫erf(x) came back with the Float 1.1283791670955126 where 2/√π
// belongs. An answer to an integrand without such a Float takes the exact
// constant in its place, kept (with one step "int_exact_constants") only when
// it checks against the integrand.
void driver_exact_derivative_constants(DerivationLog& log, ExprId expr, ExprId var, ExprPool& pool) {
  const ExprId kept[] = {expr};
  const ExprId exact = with_exact_derivative_constants(log.value, kept, pool);
  if (exact == log.value) return;
  const ExprId candidate = simplify(exact, pool).value;
  if (check_antiderivative(candidate, expr, var, pool) == VerificationStatus::NotVerified) return;
  log.push(DerivationStep{"int_exact_constants", log.value, candidate, {}});
  log.value = candidate;
}

IntegrateResult integrate_routes(ExprId expr, ExprId var, ExprPool& pool);

}  // namespace

// The depth of the integrate calls running on this thread.
thread_local std::uint32_t t_integrate_depth = 0;

IntegrateResult integrate(ExprId expr, ExprId var, ExprPool& pool) {
  // An undefined constant (log 0, 0⁻¹) would be carried into the answer as
  // one more constant: x·log(0) came back as x²·log(0)/2, exactly verified.
  // The sub-integrals of the routes are made from a defined integrand. ∞
  // has its own refusal below, and a NaN or infinite Float is carried
  // through as the IEEE value it is.
  if (t_integrate_depth == 0 && !pool.holds_infinity(expr) && !pool.holds_non_finite_float(expr) &&
      holds_undefined_value(expr, pool)) {
    return err(IntegrateError::not_implemented("the integrand holds an undefined value, which is not a number"));
  }
  ++t_integrate_depth;
  struct DepthExit {
    ~DepthExit() { --t_integrate_depth; }
  } depth_exit;
  // Every candidate of this call is checked within it.
  const RuleCheckDeferral checked_here(false);
  const DriverCallScope call_scope;
  IntegrateResult r = integrate_routes(expr, var, pool);
  if (r.ok()) driver_exact_derivative_constants(r.value(), expr, var, pool);
  if (r.ok()) driver_state_parameter_divisors(r.value(), expr, var, pool);
  return r;
}

namespace {

IntegrateResult integrate_routes(ExprId expr, ExprId var, ExprPool& pool) {
  // ∞ would be integrated as one more constant, and x + ∞ − ∞ as x.
  if (pool.holds_infinity(expr)) {
    return err(IntegrateError::not_implemented("the integrand holds \u221E, which is not a number"));
  }
  if (driver_opaque_holds_var(expr, var, pool)) {
    return err(IntegrateError::not_implemented("unsupported expression node"));
  }
  if (auto stop = integrate_budget_check()) return err(*stop);

  // The exact routes. The Risch route goes first when it applies; its
  // answer is returned once antiderivative_verification accepts it, its
  // refusal becomes the pending message. An integrand with a radical (and no
  // inverse trigonometric function) then runs the algebraic route, whose
  // errors are dropped after a Risch refusal.
  std::optional<std::string> saved;
  bool rad = contains_radical(expr, pool);
  if (!rad) rad = contains_var_radical(expr, var, pool);
  const bool risch = risch_applicable(expr, var, pool);
  const bool algebraic_first = rad && !contains_inverse_trig(expr, pool);
  if (risch) {
    IntegrateResult r = driver_verified_risch(expr, var, pool);
    if (r.ok()) return r;
    if (is_budget_text(r.error())) return r;
    if (r.error().kind != IntegrateError::Kind::NotImplemented) {
      // A proof of the exponential or logarithmic case: an answer in special
      // functions, directly or, with a logarithm present, by parts
      // (eˣ·log x = (eˣ·log x − Ei(x))′).
      IntegrateResult s = special_function_fallback(std::move(r.error()), expr, var, pool);
      if (s.ok() || is_budget_text(s.error())) return s;
      bool has_log = false;
      for (const TowerGenerator& g : exp_log_generators(expr, var, pool))
        has_log = has_log || g.kind == TowerGenerator::Log;
      if (!has_log) return s;
      DerivationLog log{0, {}};
      if (auto v = int_by_parts(expr, var, pool, log)) {
        DerivationLog simplified_v = simplify(*v, pool);
        log.value = simplified_v.value;
        log.extend(std::move(simplified_v));
        return log;
      }
      if (auto stop = integrate_budget_check()) return err(*stop);
      return s;
    }
    saved = std::move(r.error().text);
  }
  if (algebraic_first) {
    auto algebraic = integrate_algebraic(expr, var, pool);
    if (algebraic.ok()) return algebraic;
    if (is_budget_text(algebraic.error())) return algebraic;
    if (!risch) {
      if (algebraic.error().kind != IntegrateError::Kind::NotImplemented) {
        return special_function_fallback(std::move(algebraic.error()), expr, var, pool);
      }
      saved = std::move(algebraic.error().text);
    }
  }

  // The structural stages ask about the simplified integrand, so that a
  // slope or a denominator that only looks non-zero (0·x, x − x + 1) can
  // neither pick a rule nor make a false finding; `expr` stays the log's
  // "before".
  const ExprId simplified = simplify(expr, pool).value;
  if (auto log = log_derivative_rule(simplified, expr, var, pool)) return std::move(*log);
  if (auto li = li_not_elementary(simplified, var, pool)) {
    return special_function_fallback(IntegrateError::non_elementary(std::move(li->first)), expr, var, pool);
  }
  if (auto finding = liouville_product_test(simplified, var, pool)) {
    return special_function_fallback(IntegrateError::non_elementary(std::move(*finding)), expr, var, pool);
  }

  auto tier = driver_rule_tier(expr, var, pool);
  if (tier.ok()) return tier;
  if (is_budget_text(tier.error())) return tier;
  if (tier.error().kind != IntegrateError::Kind::NotImplemented) {
    return special_function_fallback(std::move(tier.error()), expr, var, pool);
  }
  std::string tier_message = tier.error().text;

  // Unsimplified input (a zero slope kept as 0·x, a cancelling sum) may
  // decline only for its shape: the rules run again on the simplified form.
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
  if (auto answer = special_function_route(expr, var, pool)) return std::move(*answer);

  if (auto stop = integrate_budget_check()) return err(*stop);
  {
    DerivationLog log{0, {}};
    if (auto v = int_by_parts(expr, var, pool, log)) {
      DerivationLog simplified_v = simplify(*v, pool);
      log.value = simplified_v.value;
      log.extend(std::move(simplified_v));
      return log;
    }
  }

  if (auto stop = integrate_budget_check()) return err(*stop);
  {
    auto poly = polynomial_antiderivative(expr, var, pool);
    if (!poly.ok()) return err(poly.error());
    if (const std::optional<ExprId> F = poly.value()) {
      DerivationLog log{*F, {}};
      log.push(DerivationStep{"int_expanded_polynomial", expr, *F, {}});
      return log;
    }
  }

  if (auto stop = integrate_budget_check()) return err(*stop);
  // Every route declined; when the budget stopped one of them (a step
  // refused ahead of time, or a stop the route met and declined on, such as
  // a live-byte stop whose bytes are freed again), the budget is what
  // stopped the integral.
  if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(budget_error_text(*stop));
  return err(IntegrateError::not_implemented(saved ? *saved : tier_message));
}

}  // namespace

}  // namespace veltrane
