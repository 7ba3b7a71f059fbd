// The source exporters for Python: horner, emit_c, emit_c_expr, emit_c_vec
// and to_stablehlo. Every variable and input must belong to the pool of the
// (first) expression (PoolError otherwise); the variable of horner and emit_c
// must be a symbol (TypeError naming the argument). The inputs of
// to_stablehlo and the variables of emit_c_expr and emit_c_vec may be any
// subexpressions, listed more than once too: each position is a parameter
// that stands for its expression, and a later position of the same
// expression is the one its uses refer to. A function or parameter name the
// target language cannot take is VeltraneError E-CODEGEN-001, a StableHLO
// text past its line limit E-CODEGEN-002, the other engine refusals are
// ValueError with the engine's text.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "codegen/lean_export.hpp"
#include "codegen/c_source.hpp"
#include "codegen/emit_names.hpp"
#include "codegen/stablehlo.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::py {

namespace {

[[noreturn]] void raise_text(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw PythonError{};
}

void guard_depth(const ExprPool& pool, ExprId id) {
  if (std::optional<PyException> deep = check_expr_depth(pool, id)) throw_exception(std::move(*deep));
}

std::string text_param(const char* name, PyObject* obj, const char* fallback) {
  if (obj == nullptr) return fallback;
  return convert_argument(name, [&] { return text_from_py(obj); });
}

// `vars`: an Expr (one variable) or a sequence of Exprs of the pool. A
// variable need not be a symbol: the C parameter then stands for that
// subexpression; one listed twice is read from its later parameter.
std::vector<ExprId> vars_from_py(PyObject* pool_object, PyObject* obj) {
  if (is_expr_object(obj)) return {expr_arg_in_pool(pool_object, obj)};
  if (PyUnicode_Check(obj) || PySequence_Check(obj) == 0)
    raise_text(PyExc_TypeError, "vars must be an Expr or a list of Expr");
  std::vector<Ref> items = sequence_items(obj);
  std::vector<ExprId> ids;
  for (const Ref& item : items) {
    if (!is_expr_object(item.get())) raise_text(PyExc_TypeError, "vars must be an Expr or a list of Expr");
    ids.push_back(expr_arg_in_pool(pool_object, item.get()));
  }
  return ids;
}

// `var_names`: None or absent (each variable's own name where C takes it,
// "_v<k>" otherwise, see c_parameter_names), a str, or a sequence of str.
std::vector<std::string> names_from_py(PyObject* obj, const std::vector<ExprId>& vars, bool with_out,
                                       const ExprPool& pool) {
  if (obj == nullptr || obj == Py_None) return c_parameter_names(vars, with_out, pool);
  std::vector<std::string> names;
  if (PyUnicode_Check(obj)) return {text_from_py(obj)};
  if (PySequence_Check(obj) == 0) raise_text(PyExc_TypeError, "var_names must be a str or list of str");
  for (const Ref& item : sequence_items(obj)) {
    if (!PyUnicode_Check(item.get())) raise_text(PyExc_TypeError, "var_names must be a str or list of str");
    names.push_back(text_from_py(item.get()));
  }
  return names;
}

void check_name_count(const std::vector<ExprId>& vars, const std::vector<std::string>& names) {
  if (vars.size() != names.size()) {
    raise_text(PyExc_ValueError, "vars and var_names must have the same length (got " + std::to_string(vars.size()) +
                                     " and " + std::to_string(names.size()) + ")");
  }
}

// A conversion stopped by the budget raises the budget's error; any other
// refusal a ValueError with its text.
[[noreturn]] void raise_conversion_refusal(const ConversionError& e) {
  if (e.budget) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.budget));
  raise_text(PyExc_ValueError, e.display());
}

template <class T>
T value_or_value_error(Result<T, ConversionError> r) {
  if (!r.ok()) raise_conversion_refusal(r.error());
  return std::move(r.value());
}

// A refused name is the coded E-CODEGEN-001; the writer's own refusals are
// ValueErrors with their text.
[[noreturn]] void raise_emit_failure(const EmitNameError& e) {
  throw_exception(engine_error_to_pyerr_as(ExcId::VeltraneError, e));
}
[[noreturn]] void raise_emit_failure(const ConversionError& e) { raise_conversion_refusal(e); }
// A StableHLO text past its line limit is the coded E-CODEGEN-002, a walk
// the budget stopped the budget's error.
[[noreturn]] void raise_emit_failure(const StableHloLimitError& e) {
  throw_exception(engine_error_to_pyerr_as(ExcId::VeltraneError, e));
}
[[noreturn]] void raise_emit_failure(const BudgetExceeded& e) {
  throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, e));
}
template <class E>
[[noreturn]] void raise_emit_failure(const E& e) {
  raise_text(PyExc_ValueError, e.display());
}

template <class... E>
std::string text_or_raise(Result<std::string, std::variant<E...>> r) {
  if (!r.ok()) std::visit([](const auto& e) { raise_emit_failure(e); }, r.error());
  return std::move(r.value());
}

}  // namespace

PyObject* py_horner(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("var")};
  auto [expr_arg, var_arg] = match_arguments("horner", kParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  const ExprId var = convert_argument("var", [&] { return expr_arg_in_pool(pool_object, var_arg); });
  require_symbol(pool_object, "var", var);
  ExprId result;
  {
    SharedPoolBorrow borrow(pool_object);
    guard_depth(borrow.pool(), expr.id);
    ExprPool& pool = borrow.pool();
    result = value_or_value_error(run_with_signal_polling([&] { return horner(expr.id, var, pool); }));
  }
  return new_expr_object(pool_object, result);
}

PyObject* py_emit_c(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("var"), Param::optional("var_name"),
                               Param::optional("fn_name")};
  auto [expr_arg, var_arg, var_name_arg, fn_name_arg] = match_arguments("emit_c", kParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  const std::string var_name = text_param("var_name", var_name_arg, "x");
  const std::string fn_name = text_param("fn_name", fn_name_arg, "eval_poly");
  PyObject* pool_object = expr.pool.get();
  ExprId var = 0;
  if (is_expr_object(var_arg)) {
    var = expr_arg_in_pool(pool_object, var_arg);
  } else {
    const char* kNotVar =
        "var must be an Expr (the polynomial variable), or a one-element list/tuple containing one, e.g. "
        "emit_c(expr, x) or emit_c(expr, [x])";
    if (PyUnicode_Check(var_arg) || PySequence_Check(var_arg) == 0) raise_text(PyExc_TypeError, kNotVar);
    std::vector<Ref> items = sequence_items(var_arg);
    if (items.size() != 1) {
      raise_text(PyExc_TypeError, "var must be a single Expr (or a one-element list/tuple); got a sequence of length " +
                                      std::to_string(items.size()) + ". emit_c only supports univariate polynomials.");
    }
    if (!is_expr_object(items[0].get())) raise_text(PyExc_TypeError, kNotVar);
    var = expr_arg_in_pool(pool_object, items[0].get());
  }
  require_symbol(pool_object, "var", var);
  std::string text;
  {
    SharedPoolBorrow borrow(pool_object);
    guard_depth(borrow.pool(), expr.id);
    const ExprPool& pool = borrow.pool();
    text = text_or_raise(run_with_signal_polling([&] { return emit_c(expr.id, var, var_name, fn_name, pool); }));
  }
  return unicode_from_text(text);
}

PyObject* py_emit_c_expr(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("vars"), Param::optional("var_names"),
                               Param::optional("fn_name")};
  auto [expr_arg, vars_arg, names_arg, fn_name_arg] = match_arguments("emit_c_expr", kParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  const std::string fn_name = text_param("fn_name", fn_name_arg, "f");
  PyObject* pool_object = expr.pool.get();
  const std::vector<ExprId> vars = vars_from_py(pool_object, vars_arg);
  std::string text;
  {
    SharedPoolBorrow borrow(pool_object);
    guard_depth(borrow.pool(), expr.id);
    const std::vector<std::string> names = names_from_py(names_arg, vars, false, borrow.pool());
    check_name_count(vars, names);
    text = text_or_raise(emit_c_expr(expr.id, vars, names, fn_name, borrow.pool()));
  }
  return unicode_from_text(text);
}

PyObject* py_emit_c_vec(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("exprs"), Param::required("vars"), Param::optional("var_names"),
                               Param::optional("fn_name")};
  auto [exprs_arg, vars_arg, names_arg, fn_name_arg] = match_arguments("emit_c_vec", kParams, args, kwargs);
  std::vector<ExprHandle> handles = convert_argument("exprs", [&] {
    std::vector<ExprHandle> out;
    for (const Ref& item : sequence_items(exprs_arg)) out.push_back(extract_expr_arg(item.get()));
    return out;
  });
  const std::string fn_name = text_param("fn_name", fn_name_arg, "eval_vec");
  if (handles.empty()) raise_text(PyExc_ValueError, "emit_c_vec requires at least one expression");
  PyObject* pool_object = handles[0].pool.get();
  std::vector<ExprId> ids;
  for (const ExprHandle& h : handles) {
    require_same_pool(pool_object, h.pool.get());
    ids.push_back(h.id);
  }
  std::string text;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), ids)) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    const std::vector<ExprId> vars = vars_from_py(pool_object, vars_arg);
    const std::vector<std::string> names = names_from_py(names_arg, vars, true, borrow.pool());
    check_name_count(vars, names);
    text = text_or_raise(emit_c_vec(ids, vars, names, fn_name, borrow.pool()));
  }
  return unicode_from_text(text);
}

PyObject* py_to_stablehlo(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("inputs"), Param::optional("fn_name")};
  auto [expr_arg, inputs_arg, fn_name_arg] = match_arguments("to_stablehlo", kParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  const std::vector<ExprId> inputs =
      convert_argument("inputs", [&] { return expr_sequence_in_pool(pool_object, inputs_arg); });
  const std::string fn_name = text_param("fn_name", fn_name_arg, "veltrane_fn");
  std::string text;
  {
    SharedPoolBorrow borrow(pool_object);
    guard_depth(borrow.pool(), expr.id);
    const ExprPool& pool = borrow.pool();
    text = text_or_raise(run_with_signal_polling([&] { return to_stablehlo(expr.id, inputs, fn_name, pool); }));
  }
  return unicode_from_text(text);
}

PyObject* py_to_lean(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("arg")};
  auto [arg] = match_arguments("to_lean", kParams, args, kwargs);
  if (is_derived_result_object(arg)) {
    const DerivedResultValue& r = derived_result_value(arg);
    {
      SharedPoolBorrow borrow(r.pool.get());
      if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), r.value)) {
        throw_exception(std::move(*deep));
      }
    }
    std::optional<BudgetExceeded> stop;
    std::string text = derived_result_lean_text(r, true, &stop);
    if (stop) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
    return unicode_from_text(text);
  }
  if (!is_expr_object(arg)) raise_text(PyExc_TypeError, "to_lean() expects an Expr or DerivedResult");
  const ExprHandle expr = convert_argument("arg", [&] { return extract_expr_arg(arg); });
  std::string text;
  {
    SharedPoolBorrow borrow(expr.pool.get());
    guard_depth(borrow.pool(), expr.id);
    ExprPool& pool = borrow.pool();
    std::optional<BudgetExceeded> stop;
    text = run_with_signal_polling([&]() -> std::string {
      DerivationLog log = simplify(expr.id, pool);
      std::string t = log.steps.empty() ? std::string() : to_lean(log, pool);
      stop = budget_stop_reached();
      return t;
    });
    if (stop) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
  }
  return unicode_from_text(text);
}

}  // namespace veltrane::py
