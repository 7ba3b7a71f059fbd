// The quadratures of dsolve. Every closed-form method ends in one or two
// antiderivatives; dsolve_needs_integral asks the integration driver for the
// candidate forms in order and, when none closes, walks a fixed ladder of
// rewritten forms of each (powers of products expanded, the log/exp list,
// the trigonometric normal form). No integrand is integrated twice in one
// call and only the first failure text is kept. A budget stop inside the
// integrator ends the search at once and is handed to the driver through the
// context, so a stopped call is never reported as an integral that did not
// close.
//
// exp_folding_logs builds integrating factors: exp(2·log x + x) becomes
// x²·eˣ, so μ stays free of exp(log …) towers.

#include <string>
#include <vector>

#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::dsolve_detail {

namespace {

bool integrand_tried(const std::vector<ExprId>& tried, ExprId e) {
  for (ExprId t : tried) {
    if (t == e) return true;
  }
  return false;
}

void push_new_form(std::vector<ExprId>& list, ExprId e) {
  if (!integrand_tried(list, e)) list.push_back(e);
}

}  // namespace

ExprId expand_powers_of_products(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId exp = p->exp;
    ExprId base = expand_powers_of_products(p->base, pool);
    const auto* m = std::get_if<node::Mul>(&pool.get(base));
    if (pool.kind(exp) == NodeKind::Integer && m != nullptr) {
      std::vector<ExprId> factors(m->args.begin(), m->args.end());
      std::vector<ExprId> powers;
      powers.reserve(factors.size());
      for (ExprId f : factors) powers.push_back(pool.pow(f, exp));
      return pool.mul(std::move(powers));
    }
    return pool.pow(base, exp);
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::vector<ExprId> args(a->args.begin(), a->args.end());
    for (ExprId& x : args) x = expand_powers_of_products(x, pool);
    return pool.add(std::move(args));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::vector<ExprId> args(m->args.begin(), m->args.end());
    for (ExprId& x : args) x = expand_powers_of_products(x, pool);
    return pool.mul(std::move(args));
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    std::string name(f->name);
    std::vector<ExprId> args(f->args.begin(), f->args.end());
    for (ExprId& x : args) x = expand_powers_of_products(x, pool);
    return pool.func(name, std::move(args));
  }
  return e;
}

std::vector<ExprId> rewrite_ladder(ExprId e, ExprPool& pool) {
  std::vector<ExprId> ladder{e};
  const std::vector<SideCondition> no_facts;
  const ExprId expanded = expanded_value(expand_powers_of_products(e, pool), pool);
  push_new_form(ladder, expanded);
  const ExprId l1 = expanded_value(simplify_log_exp(e, pool, no_facts).value, pool);
  push_new_form(ladder, l1);
  if (contains_sin_or_cos(pool, l1))
    push_new_form(ladder, expanded_value(simplify_trig_normal_form(l1, pool).value, pool));
  const ExprId l2 = expanded_value(simplify_log_exp(expanded, pool, no_facts).value, pool);
  push_new_form(ladder, l2);
  if (contains_sin_or_cos(pool, l2))
    push_new_form(ladder, expanded_value(simplify_trig_normal_form(l2, pool).value, pool));
  return ladder;
}

ExprId last_rewrite(ExprId e, ExprPool& pool) { return rewrite_ladder(e, pool).back(); }

Result<ExprId, DsolveError> dsolve_needs_integral(const std::vector<ExprId>& candidates, ExprId v, DsolveContext& ctx,
                                                  ExprPool& pool) {
  std::vector<ExprId> tried;
  std::optional<std::string> first_failure;
  // One integration; true when it closed (into `out`) or the budget stopped it.
  std::optional<ExprId> out;
  auto attempt = [&](ExprId integrand) {
    tried.push_back(integrand);
    IntegrateResult r = integrate(integrand, v, pool);
    if (r.ok()) {
      out = expanded_value(r.value().value, pool);
      return true;
    }
    if (is_budget_text(r.error())) {
      // The stop persists (the clock, the step count and the cancel flag
      // stay exceeded), so the full check reports it again with its
      // details; a memory stop whose bytes were freed meanwhile is reported
      // as the cancellation of the call.
      ctx.stop = check_budget();
      if (!ctx.stop) ctx.stop = BudgetExceeded::cancelled();
      if (!first_failure) first_failure = r.error().display();
      return true;
    }
    if (!first_failure) first_failure = r.error().display();
    return false;
  };
  for (ExprId c : candidates) {
    if (integrand_tried(tried, c)) continue;
    if (attempt(c)) break;
  }
  if (!out && !ctx.stop) {
    for (ExprId c : candidates) {
      bool done = false;
      for (ExprId form : rewrite_ladder(c, pool)) {
        if (integrand_tried(tried, form)) continue;
        if ((done = attempt(form))) break;
      }
      if (done) break;
    }
  }
  if (out) return *out;
  return err(DsolveError::unsupported("required integral did not close: " +
                                      (first_failure ? *first_failure : std::string("no candidate form"))));
}

ExprId exp_folding_logs(ExprId integral, ExprPool& pool) {
  const ExprId s = expanded_value(integral, pool);
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(s))) {
    terms.assign(a->args.begin(), a->args.end());
  } else {
    terms.push_back(s);
  }
  auto log_arg = [&](ExprId t) -> std::optional<ExprId> {
    const auto* f = std::get_if<node::Func>(&pool.get(t));
    if (f != nullptr && f->name == "log" && f->args.size() == 1) return f->args[0];
    return std::nullopt;
  };
  std::vector<ExprId> factors;
  std::vector<ExprId> rest;
  for (ExprId t : terms) {
    if (std::optional<ExprId> u = log_arg(t)) {
      factors.push_back(pool.pow(*u, pool.integer(1)));
      continue;
    }
    const auto* m = std::get_if<node::Mul>(&pool.get(t));
    if (m == nullptr) {
      rest.push_back(t);
      continue;
    }
    std::vector<ExprId> coefficients;
    std::optional<ExprId> u;
    bool ok = true;
    for (ExprId f : std::vector<ExprId>(m->args.begin(), m->args.end())) {
      const NodeKind k = pool.kind(f);
      if (k == NodeKind::Integer || k == NodeKind::Rational) {
        coefficients.push_back(f);
      } else if (std::optional<ExprId> arg = log_arg(f); arg && !u) {
        u = arg;
      } else {
        ok = false;
        break;
      }
    }
    if (!ok || !u) {
      rest.push_back(t);
      continue;
    }
    ExprId k = coefficients.empty()       ? pool.integer(1)
               : coefficients.size() == 1 ? expanded_value(coefficients[0], pool)
                                          : expanded_value(pool.mul(coefficients), pool);
    factors.push_back(pool.pow(*u, k));
  }
  if (!rest.empty()) factors.push_back(pool.func("exp", {rest.size() == 1 ? rest[0] : pool.add(rest)}));
  if (factors.empty()) return expanded_value(pool.func("exp", {integral}), pool);
  return expanded_value(factors.size() == 1 ? factors[0] : pool.mul(factors), pool);
}

DsolveError quadrature_failure(std::string text) {
  return DsolveError::unsupported(std::string(kQuadraturePrefix) + text);
}

DsolveError exact_quadrature_failure(const ExprPool& pool, ExprId e, DsolveError inner) {
  return quadrature_failure("exact needs \u222B (N \u2212 \u2202\u2093\u207B\u00B9) dy of `" + display_plain(pool, e) +
                            "`: " + inner.display());
}

ClassOutcome quadrature_failed(const char* tag, const char* label, ExprId integrand, const DsolveError& e,
                               const ExprPool& pool) {
  return ClassOutcome::failed(quadrature_failure(std::string(tag) + " needs " + label + " = \u222B `" +
                                                 display_plain(pool, integrand) + "`: " + e.display()));
}

}  // namespace veltrane::dsolve_detail
