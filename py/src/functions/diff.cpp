// diff, diff_forward, grad, jacobian and subs: the differentiation and
// substitution engines for Python. Each wrapper reads its arguments, borrows
// the pool of the first expression, runs the depth guard on the expressions
// the engine will walk, makes one engine call on the signal-polling worker
// (binding/interruptible.hpp) and converts the answer.
// Every Expr argument must belong to the pool the engine works in
// (PoolError otherwise): an id of another pool would name an unrelated node.
// The variables of diff, diff_forward, grad and jacobian must be symbols
// (TypeError naming the argument): the engine differentiates with respect to
// a symbol, and any other node would read as a constant with derivative 0.

#include <optional>
#include <vector>

#include "base/excerpt.hpp"
#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/matrix_object.hpp"
#include "diff/diff.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/subs.hpp"

namespace veltrane::py {

namespace {

constexpr Param kDiffParams[] = {Param::required("expr"), Param::required("var")};
constexpr Param kGradParams[] = {Param::required("expr"), Param::required("vars")};
constexpr Param kJacobianParams[] = {Param::required("f_vec"), Param::required("x_vec")};
constexpr Param kSubsParams[] = {Param::required("expr"), Param::required("mapping")};

std::vector<ExprHandle> expr_sequence_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    std::vector<Ref> items = sequence_items(obj);
    std::vector<ExprHandle> out;
    out.reserve(items.size());
    for (const Ref& item : items) out.push_back(extract_expr_arg(item.get()));
    return out;
  });
}

// The ids of handles that must all live in `pool_object`.
std::vector<ExprId> ids_in_pool(PyObject* pool_object, const std::vector<ExprHandle>& handles) {
  std::vector<ExprId> ids;
  ids.reserve(handles.size());
  for (const ExprHandle& h : handles) {
    require_same_pool(pool_object, h.pool.get());
    ids.push_back(h.id);
  }
  return ids;
}

using DiffEngine = DiffResult (*)(ExprId, ExprId, ExprPool&);

PyObject* diff_with(const char* function, DiffEngine engine, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg] = match_arguments(function, kDiffParams, args, kwargs);
  const ExprHandle expr = expr_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  const ExprId var = symbol_argument(pool_object, "var", var_arg);
  std::optional<DiffResult> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return engine(expr.id, var, pool); }));
  }
  if (!result->ok()) throw_exception(diff_error_to_pyerr(result->error()));
  return new_derived_result_object(make_derived_result(std::move(*result).value(), pool_object, 1, var));
}

}  // namespace

PyObject* py_diff(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return diff_with("diff", &diff, args, kwargs);
}

PyObject* py_diff_forward(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return diff_with("diff_forward", &diff_forward, args, kwargs);
}

// One reverse sweep gives every partial derivative; an expression no rule
// can take through (an unknown function of a requested variable) raises
// DiffError rather than dropping that derivative.
PyObject* py_grad(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, vars_arg] = match_arguments("grad", kGradParams, args, kwargs);
  const ExprHandle expr = expr_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  const std::vector<ExprId> vars =
      convert_argument("vars", [&] { return expr_sequence_in_pool(pool_object, vars_arg); });
  for (ExprId v : vars) require_symbol(pool_object, "vars", v);
  std::optional<Result<std::vector<ExprId>, DiffError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return grad(expr.id, vars, pool); }));
  }
  if (!result->ok()) throw_exception(diff_error_to_pyerr(result->error()));
  return ids_to_expr_list(pool_object, result->value());
}

// A failed derivative is a plain ValueError with the engine's text.
PyObject* py_jacobian(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [f_arg, x_arg] = match_arguments("jacobian", kJacobianParams, args, kwargs);
  const std::vector<ExprHandle> f_handles = expr_sequence_param("f_vec", f_arg);
  const std::vector<ExprHandle> x_handles = expr_sequence_param("x_vec", x_arg);
  if (f_handles.empty() || x_handles.empty()) {
    PyErr_SetString(PyExc_ValueError, "f_vec and x_vec must be non-empty");
    throw PythonError{};
  }
  PyObject* pool_object = f_handles.front().pool.get();
  const std::vector<ExprId> fs = ids_in_pool(pool_object, f_handles);
  const std::vector<ExprId> xs = ids_in_pool(pool_object, x_handles);
  for (ExprId x : xs) require_symbol(pool_object, "x_vec", x);
  std::optional<Result<Matrix, DiffError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), fs)) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return jacobian(fs, xs, pool); }));
  }
  if (!result->ok()) {
    PyErr_SetString(PyExc_ValueError, excerpt(result->error().display()).c_str());
    throw PythonError{};
  }
  return new_matrix_object(pool_object, std::move(*result).value());
}

// The mapping is converted before the depth guard of `expr` (hence
// operand_param), so a bad key or value is reported even for an expression
// too deep to substitute into.
PyObject* py_subs(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, mapping_arg] = match_arguments("subs", kSubsParams, args, kwargs);
  const ExprHandle expr = operand_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  convert_argument("mapping", [&] {
    if (!PyDict_Check(mapping_arg)) raise_conversion_error(mapping_arg, "PyDict");
  });
  // The items are copied out first: converting a value may run Python code
  // (__index__, __float__, __str__) that changes the dict.
  const Ref items = Ref::steal(check(PyDict_Items(mapping_arg)));
  SubsMapping mapping;
  const Py_ssize_t n = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GetItem(items.get(), i);
    const ExprId from = expr_id_from_py(pool_object, PyTuple_GetItem(item, 0));
    const ExprId to = expr_id_from_py(pool_object, PyTuple_GetItem(item, 1));
    mapping.insert_or_assign(from, to);
  }
  ExprId out;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    ExprPool& pool = borrow.pool();
    out = run_with_signal_polling([&] { return fold_constant_predicates(subs(expr.id, mapping, pool), pool); });
  }
  return new_expr_object(pool_object, out);
}

}  // namespace veltrane::py
