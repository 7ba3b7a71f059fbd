// apart, apart_side_conditions, cancel, together and poly_normal: the
// rational-expression functions. Each wrapper converts its arguments,
// borrows the pool of `expr`, runs the depth guard, makes one engine call and
// converts the answer. `var` and `vars` must be expressions of the pool of
// `expr` (PoolError otherwise): an id of another pool would name an
// unrelated node.
//
// apart keeps, per thread, the rendered side conditions of its last call
// that reached the engine (also when the engine then failed);
// apart_side_conditions returns a copy.
//
// apart, cancel, together and poly_normal run on the signal-polling worker,
// so Ctrl-C stops them. The engine records apart's side conditions on the
// thread that ran it, so the worker takes them with the answer and the
// calling thread fills its own slot from what came back.

#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "poly/apart_param.hpp"
#include "poly/cancel.hpp"
#include "poly/resultant.hpp"

namespace veltrane::py {

namespace {

constexpr Param kRationalApartParams[] = {Param::required("expr"), Param::required("var")};
constexpr Param kRationalCancelParams[] = {Param::required("expr"), Param::optional("vars")};
constexpr Param kRationalPolyNormalParams[] = {Param::required("expr"), Param::required("vars")};

thread_local std::vector<std::string> last_apart_side_conditions;

// A ConversionError; one that carries a budget stop raises that stop.
[[noreturn]] void raise_rational_conversion_error(const ConversionError& e) {
  if (e.budget) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.budget));
  throw_exception(conversion_error_to_pyerr(e));
}

using RationalCancelEngine = Result<ExprId, ConversionError> (*)(ExprId, const std::vector<ExprId>&, ExprPool&);

PyObject* rational_cancel_with(const char* function, RationalCancelEngine engine, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, vars_arg] = match_arguments(function, kRationalCancelParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  std::optional<std::vector<ExprId>> vars;
  if (vars_arg != nullptr && vars_arg != Py_None) {
    vars = symbol_list_argument(pool_object, "vars", vars_arg);
  }
  std::optional<Result<ExprId, ConversionError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    ExprPool& pool = borrow.pool();
    if (!vars) vars = default_poly_vars(expr.id, pool);
    result.emplace(run_with_signal_polling([&] { return engine(expr.id, *vars, pool); }));
  }
  if (!result->ok()) raise_rational_conversion_error(result->error());
  return new_expr_object(pool_object, result->value());
}

}  // namespace

// Engine failures are a plain ValueError with the engine's text (no code);
// a budget stop is BudgetExceededError.
PyObject* py_apart(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg] = match_arguments("apart", kRationalApartParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  const ExprId var = symbol_argument(pool_object, "var", var_arg);
  std::optional<Result<ExprId, ApartError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    ExprPool& pool = borrow.pool();
    std::vector<SideCondition> conditions;
    result.emplace(run_with_signal_polling([&] {
      Result<ExprId, ApartError> r = apart(expr.id, var, pool);
      conditions = take_apart_side_conditions();
      return r;
    }));
    std::vector<std::string> rendered;
    for (const SideCondition& c : conditions) rendered.push_back(format_side_condition(pool, c));
    last_apart_side_conditions = std::move(rendered);
  }
  if (!result->ok()) {
    const ApartError& e = result->error();
    if (e.budget) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.budget));
    PyErr_SetString(PyExc_ValueError, e.display().c_str());
    throw PythonError{};
  }
  return new_expr_object(pool_object, result->value());
}

PyObject* py_apart_side_conditions(PyObject* /*module*/) { return texts_to_pylist(last_apart_side_conditions); }

PyObject* py_cancel(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return rational_cancel_with("cancel", &cancel, args, kwargs);
}

PyObject* py_together(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return rational_cancel_with("together", &together, args, kwargs);
}

PyObject* py_poly_normal(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, vars_arg] = match_arguments("poly_normal", kRationalPolyNormalParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  const std::vector<ExprId> vars = symbol_list_argument(pool_object, "vars", vars_arg);
  std::optional<Result<ExprId, ConversionError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return poly_normal(expr.id, vars, pool); }));
  }
  if (!result->ok()) raise_rational_conversion_error(result->error());
  return new_expr_object(pool_object, result->value());
}

}  // namespace veltrane::py
