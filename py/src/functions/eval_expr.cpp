// eval_expr(expr, bindings): plain f64 evaluation of one expression under a
// dict of symbol values, returning a finite Python float. The expression may
// be a DerivedResult, which stands for its value. Keys must be Exprs of the
// expression's pool (PoolError otherwise); a key bound twice (equal ids)
// keeps the later value.

#include <optional>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "eval/eval_f64.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

namespace {

constexpr Param kEvalExprParams[] = {Param::required("expr"), Param::required("bindings")};

}  // namespace

PyObject* py_eval_expr(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, bindings_arg] = match_arguments("eval_expr", kEvalExprParams, args, kwargs);
  convert_argument("bindings", [&] {
    if (!PyDict_Check(bindings_arg)) raise_conversion_error(bindings_arg, "PyDict");
  });
  const ExprHandle expr = convert_argument("expr", [&] {
    if (is_derived_result_object(expr_arg)) {
      const DerivedResultValue& dr = derived_result_value(expr_arg);
      return ExprHandle{dr.pool, dr.value};
    }
    return extract_expr_arg(expr_arg);
  });
  PyObject* pool_object = expr.pool.get();

  SharedPoolBorrow borrow(pool_object);
  if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) throw_exception(std::move(*deep));
  // The items are copied out first: a value's __float__ may change the dict.
  const Ref items = Ref::steal(check(PyDict_Items(bindings_arg)));
  F64Bindings bindings;
  const Py_ssize_t n = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GetItem(items.get(), i);
    const ExprId key = expr_arg_in_pool(pool_object, PyTuple_GetItem(item, 0));
    const double value = PyFloat_AsDouble(PyTuple_GetItem(item, 1));
    if (value == -1.0 && PyErr_Occurred() != nullptr) throw PythonError{};
    bindings.insert_or_assign(key, value);
  }
  const ExprPool& pool = borrow.pool();
  Result<double, EvalExprError> result = run_with_signal_polling([&] { return eval_expr(expr.id, bindings, pool); });
  if (!result.ok()) throw_exception(eval_expr_error_to_pyerr(result.error()));
  return check(PyFloat_FromDouble(result.value()));
}

}  // namespace veltrane::py
