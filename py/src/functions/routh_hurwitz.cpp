// routh_hurwitz: the Routh–Hurwitz stability condition of a polynomial in
// var. poly and var must share one pool (PoolError otherwise) and var must
// be a symbol (TypeError naming it); the depth guard runs on both; the
// engine call runs on the signal-polling worker.

#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/interruptible.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "module/exceptions.hpp"
#include "real/routh_hurwitz.hpp"

namespace veltrane::py {

PyObject* py_routh_hurwitz(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("poly"), Param::required("var")};
  auto [poly_arg, var_arg] = match_arguments("routh_hurwitz", kParams, args, kwargs);
  const ExprHandle poly = convert_argument("poly", [&] { return extract_expr_arg(poly_arg); });
  const ExprHandle var = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
  if (poly.pool.get() != var.pool.get()) {
    // The mixed-pool PoolError (a ValueError) with this function's own text.
    PyObject* type = exception_type(ExcId::PoolError);
    if (type != nullptr) PyErr_SetString(type, "routh_hurwitz expects poly and var in the same ExprPool");
    throw PythonError{};
  }
  PyObject* pool_object = poly.pool.get();
  require_symbol(pool_object, "var", var.id);
  std::optional<Result<RouthResult, CadError>> result;
  ExprId condition = 0;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    if (std::optional<DepthLimitError> e = check_depth_all(pool, {poly.id, var.id})) {
      throw_exception(depth_error_to_pyerr(*e));
    }
    result.emplace(run_with_signal_polling([&] { return routh_hurwitz(poly.id, var.id, pool); }));
    if (result->ok()) condition = routh_condition_expr(result->value(), pool);
  }
  if (!result->ok()) throw_exception(cad_error_to_pyerr(result->error()));
  const RouthResult& r = result->value();
  Ref dict = Ref::steal(check(PyDict_New()));
  Ref degree = Ref::steal(check(PyLong_FromSize_t(r.degree)));
  Ref column = Ref::steal(ids_to_expr_list(pool_object, r.first_column));
  Ref cond = Ref::steal(new_expr_object(pool_object, condition));
  check_status(PyDict_SetItemString(dict.get(), "degree", degree.get()));
  check_status(PyDict_SetItemString(dict.get(), "first_column", column.get()));
  check_status(PyDict_SetItemString(dict.get(), "condition", cond.get()));
  return dict.release();
}

}  // namespace veltrane::py
