// diophantine: the integer solutions of one equation in two variables. The
// variables must be two distinct symbols of the equation's pool (TypeError,
// ValueError or PoolError naming them otherwise); the
// depth guard runs on every argument; the engine call runs on the
// signal-polling worker, so Ctrl-C, request_cancel and the budget stop it.

#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/interruptible.hpp"
#include "convert/diophantine_object.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

PyObject* py_diophantine(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("equation"), Param::required("vars")};
  auto [eq_arg, vars_arg] = match_arguments("diophantine", kParams, args, kwargs);
  const ExprHandle eq = convert_argument("equation", [&] { return extract_expr_arg(eq_arg); });
  const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
  if (vars.size() != 2) {
    PyErr_SetString(PyExc_ValueError, "diophantine requires exactly two Expr variables");
    throw PythonError{};
  }
  PyObject* pool_object = eq.pool.get();
  const std::vector<ExprId> ids = expr_item_ids(pool_object, vars);
  require_distinct_symbols(pool_object, "vars", ids);
  std::optional<Result<DiophantineSolution, DiophantineError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    if (std::optional<DepthLimitError> e = check_depth_all(pool, {eq.id, ids[0], ids[1]})) {
      throw_exception(depth_error_to_pyerr(*e));
    }
    result.emplace(run_with_signal_polling([&] { return diophantine(pool, eq.id, ids); }));
  }
  if (!result->ok()) throw_exception(diophantine_error_to_pyerr(result->error()));
  return new_diophantine_solution_object(pool_object, std::move(*result).value());
}

}  // namespace veltrane::py
