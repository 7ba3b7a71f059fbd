// make_rule and match_pattern: user rewrite rules and the AC-aware pattern
// matcher. A rule keeps the two ids and their pool; simplify_with refuses a
// rule of a pool other than its expression's. Both functions read their two ids in
// one pool, so the two expressions must come from the same pool (PoolError
// otherwise: an id of another pool would name an unrelated node).

#include <string>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "binding/ref.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/rewrite_rule_object.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "functions/functions.hpp"
#include "pattern/pattern.hpp"

namespace veltrane::py {

namespace {

constexpr Param kMakeRuleParams[] = {Param::required("lhs"), Param::required("rhs")};
constexpr Param kMatchParams[] = {Param::required("pattern_expr"), Param::required("expr"),
                                  Param::keyword_only("wildcards")};

}  // namespace

PyObject* py_make_rule(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [lhs_arg, rhs_arg] = match_arguments("make_rule", kMakeRuleParams, args, kwargs);
  ExprHandle lhs = expr_param("lhs", lhs_arg);
  ExprHandle rhs = expr_param("rhs", rhs_arg);
  require_same_pool(lhs.pool.get(), rhs.pool.get());
  { SharedPoolBorrow borrow(lhs.pool.get()); }
  return new_rewrite_rule_object(PatternRule(lhs.id, rhs.id), lhs.pool.get());
}

PyObject* py_match_pattern(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [pattern_arg, expr_arg, wildcards_arg] = match_arguments("match_pattern", kMatchParams, args, kwargs);
  ExprHandle pattern = expr_param("pattern_expr", pattern_arg);
  ExprHandle expr = expr_param("expr", expr_arg);
  bool wildcards = true;
  if (wildcards_arg != nullptr) wildcards = convert_argument("wildcards", [&] { return bool_from_py(wildcards_arg); });
  require_same_pool(pattern.pool.get(), expr.pool.get());

  Result<std::vector<Bindings>, BudgetExceeded> matches = [&]() -> Result<std::vector<Bindings>, BudgetExceeded> {
    SharedPoolBorrow borrow(pattern.pool.get());
    for (ExprId id : {pattern.id, expr.id}) {
      if (std::optional<PyException> e = check_expr_depth(borrow.pool(), id)) {
        std::move(*e).raise();
        throw PythonError{};
      }
    }
    ExprPool& pool = borrow.pool();
    return run_with_signal_polling([&] { return match_pattern(pattern.id, expr.id, pool, wildcards); });
  }();
  if (!matches) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, matches.error()).raise();

  Ref list = Ref::steal(check(PyList_New(0)));
  std::size_t item = 0;
  for (const Bindings& b : matches.value()) {
    check_signals_at(item++);
    Ref dict = Ref::steal(check(PyDict_New()));
    for (const Bindings::Entry& entry : b.entries()) {
      Ref key = Ref::steal(unicode_from_text(entry.first));
      Ref value = Ref::steal(new_expr_object(pattern.pool.get(), entry.second));
      check_status(PyDict_SetItem(dict.get(), key.get(), value.get()));
    }
    check_status(PyList_Append(list.get(), dict.get()));
  }
  return list.release();
}

}  // namespace veltrane::py
