// The simplification bindings: each extracts its arguments, borrows the
// expression's pool, guards the nesting depth, runs one engine entry on the
// signal-polling worker (binding/interruptible.hpp: the interpreter lock is
// released and Ctrl-C stops the engine) and packs the log as a
// DerivedResult. The
// simplify guard refuses a deep expression only when it holds a Positive or
// NonZero symbol (the guarded rebuild is the one part that needs the depth
// bound); simplify_log_exp always runs the plain guard. None of them fails
// on a budget or a cancellation: the engine stops and returns what it
// reached. simplify_expanded is the exception: it promises the expanded
// form, so a stopped run raises BudgetExceededError (Ctrl-C
// KeyboardInterrupt).
//
// The pool object stays borrowed while the engine runs, and the engine
// touches no Python object (the rules of simplify_with are copied out
// before). An exception of the engine is thrown again on the calling thread
// with the lock held, so the call guard converts it as before.

#include <memory>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "binding/ref.hpp"
#include "convert/assumptions_object.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_object.hpp"
#include "convert/rewrite_rule_object.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "pattern/pattern.hpp"
#include "simplify/parallel.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::py {

namespace {

constexpr Param kExprParams[] = {Param::required("expr")};

// The simplifiers guard the depth themselves (guard_depth below): a deep
// expression without Positive or NonZero symbols is simplified.
ExprHandle expr_param(PyObject* obj) {
  return convert_argument("expr", [&] { return extract_expr_operand(obj); });
}

enum class Guard { Simplify, Plain };

// Raises the DepthLimitError when the guard refuses the expression.
void guard_depth(Guard guard, const ExprPool& pool, ExprId id) {
  std::optional<DepthLimitError> e = guard == Guard::Plain ? check_depth(pool, id) : check_depth_simplify(pool, id);
  if (e) {
    depth_error_to_pyerr(*e).raise();
    throw PythonError{};
  }
}

// Borrow, guard, run, pack.
template <class Run>
PyObject* simplify_binding(const ExprHandle& expr, Guard guard, Run&& run) {
  DerivationLog log = [&] {
    SharedPoolBorrow borrow(expr.pool.get());
    guard_depth(guard, borrow.pool(), expr.id);
    ExprPool& pool = borrow.pool();
    return run_with_signal_polling([&] { return run(expr.id, pool); });
  }();
  return new_derived_result_object(make_derived_result(std::move(log), expr.pool.get(), 0, 0));
}

template <DerivationLog (*Engine)(ExprId, ExprPool&)>
PyObject* one_expr_binding(const char* name, PyObject* args, PyObject* kwargs) {
  auto [expr_arg] = match_arguments(name, kExprParams, args, kwargs);
  return simplify_binding(expr_param(expr_arg), Guard::Simplify, Engine);
}

}  // namespace

PyObject* py_simplify(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify>("simplify", args, kwargs);
}

PyObject* py_simplify_expanded(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg] = match_arguments("simplify_expanded", kExprParams, args, kwargs);
  const ExprHandle expr = expr_param(expr_arg);
  std::optional<Result<DerivationLog, BudgetExceeded>> r;
  {
    SharedPoolBorrow borrow(expr.pool.get());
    guard_depth(Guard::Simplify, borrow.pool(), expr.id);
    ExprPool& pool = borrow.pool();
    r.emplace(run_with_signal_polling([&] { return simplify_expanded_or_stop(expr.id, pool); }));
  }
  if (!r->ok()) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, r->error()));
  return new_derived_result_object(make_derived_result(std::move(r->value()), expr.pool.get(), 0, 0));
}

PyObject* py_simplify_trig_normal_form(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify_trig_normal_form>("simplify_trig_normal_form", args, kwargs);
}

PyObject* py_simplify_trig(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify_trig>("simplify_trig", args, kwargs);
}

PyObject* py_collect_like_terms(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify>("collect_like_terms", args, kwargs);
}

PyObject* py_simplify_pauli(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify_pauli>("simplify_pauli", args, kwargs);
}

PyObject* py_simplify_clifford_orthogonal(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify_clifford_orthogonal>("simplify_clifford_orthogonal", args, kwargs);
}

PyObject* py_simplify_with(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("rules")};
  auto [expr_arg, rules_arg] = match_arguments("simplify_with", kParams, args, kwargs);
  ExprHandle expr = expr_param(expr_arg);
  // The items stay referenced until the call ends.
  std::vector<Ref> items = convert_argument("rules", [&] {
    std::vector<Ref> out = sequence_items(rules_arg);
    for (const Ref& item : out) {
      if (!is_rewrite_rule_object(item.get())) raise_conversion_error(item.get(), "RewriteRule");
    }
    return out;
  });
  // A rule's ids name nodes of the pool it was made in.
  for (const Ref& item : items) require_same_pool(expr.pool.get(), rewrite_rule_pool(item.get()));
  RuleList rules;
  rules.reserve(items.size());
  for (const Ref& item : items) {
    const PatternRule& r = rewrite_rule_of(item.get());
    rules.push_back(std::make_unique<PatternRule>(r.lhs(), r.rhs()));
  }
  return simplify_binding(expr, Guard::Simplify, [&](ExprId id, ExprPool& pool) {
    return simplify_with_rules(id, pool, rules, SimplifyConfig{});
  });
}

PyObject* py_simplify_log_exp(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::optional("assumptions")};
  auto [expr_arg, assumptions_arg] = match_arguments("simplify_log_exp", kParams, args, kwargs);
  ExprHandle expr = expr_param(expr_arg);
  std::vector<SideCondition> facts;
  if (assumptions_arg != nullptr && assumptions_arg != Py_None) {
    PyObject* obj = convert_argument("assumptions", [&] { return extract_assumptions_arg(assumptions_arg); });
    SharedAssumptionsBorrow borrow(obj);
    require_same_pool(expr.pool.get(), borrow.value().pool.get());
    facts = borrow.value().record.facts();
  }
  return simplify_binding(expr, Guard::Plain,
                          [&](ExprId id, ExprPool& pool) { return veltrane::simplify_log_exp(id, pool, facts); });
}

PyObject* py_simplify_par(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify_par>("simplify_par", args, kwargs);
}

PyObject* py_simplify_redex(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify_redex>("simplify_redex", args, kwargs);
}

PyObject* py_simplify_auto(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_expr_binding<&veltrane::simplify_auto>("simplify_auto", args, kwargs);
}

PyObject* py_simplify_strategy(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg] = match_arguments("simplify_strategy", kExprParams, args, kwargs);
  ExprHandle expr = expr_param(expr_arg);
  {
    SharedPoolBorrow borrow(expr.pool.get());
    guard_depth(Guard::Simplify, borrow.pool(), expr.id);
  }
  SharedPoolBorrow borrow(expr.pool.get());
  const bool level_scheduled = veltrane::simplify_strategy(expr.id, borrow.pool());
  return check(PyUnicode_FromString(level_scheduled ? "level_scheduled" : "fork_join"));
}

}  // namespace veltrane::py
