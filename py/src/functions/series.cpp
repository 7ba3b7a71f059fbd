// series(expr, var, point, order): the truncated Taylor or Laurent expansion
// as a Series. The engine runs on the signal-polling worker (the interpreter
// lock released, Ctrl-C stops it) under the caller's budget; every
// expression argument passes the depth guard first. A failure raises SeriesError with its code, or BudgetExceededError
// when the budget stopped the expansion.

#include <optional>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "calculus/series.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/series_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

namespace {

constexpr Param kSeriesParams[] = {Param::required("expr"), Param::required("var"), Param::required("point"),
                                   Param::required("order")};

// The largest order a call may ask for.
constexpr std::uint32_t kMaxSeriesOrder = 1048576;

}  // namespace

PyObject* py_series(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg, point_arg, order_arg] = match_arguments("series", kSeriesParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  const ExprHandle var_handle{Ref::borrow(pool_object), symbol_argument(pool_object, "var", var_arg)};
  const std::uint32_t order = unsigned_argument("order", [&] { return u32_from_py(order_arg); });
  const ExprId point = value_argument(pool_object, "point", point_arg);
  std::optional<Result<ExprId, TaylorError>> result;
  std::optional<SeriesTruncation> report;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {expr.id, var_handle.id, point})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    if (order > kMaxSeriesOrder) {
      PyErr_Format(PyExc_ValueError, "series order must be at most %u (got %u)", kMaxSeriesOrder, order);
      throw PythonError{};
    }
    ExprPool& pool = borrow.pool();
    // The stop report is the worker's own: it is taken there.
    run_with_signal_polling([&] {
      result.emplace(series(expr.id, var_handle.id, point, order, pool));
      if (!result->ok()) report = take_series_stop_report();
    });
  }
  if (!result->ok()) throw_exception(series_error_to_pyerr(result->error(), report));
  return new_series_object(pool_object, result->value());
}

}  // namespace veltrane::py
