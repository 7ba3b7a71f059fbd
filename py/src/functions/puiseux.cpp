// puiseux_series(expr, var, point, order): the checked expansion in rational
// powers of var − point as a PuiseuxExpansion, the sibling of series for the
// expansions an ordinary series cannot represent. The engine runs on the
// signal-polling worker (binding/interruptible.hpp) without the interpreter
// lock, under the caller's budget; every expression argument passes the depth
// guard first, and var must be a symbol (TypeError naming it). A failure raises SeriesError with its code, or
// BudgetExceededError when the budget or an interrupt stopped the expansion.

#include <optional>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "calculus/puiseux.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/puiseux_expansion_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

namespace {

constexpr Param kPuiseuxParams[] = {Param::required("expr"), Param::required("var"), Param::required("point"),
                                    Param::required("order")};

// The largest order a call may ask for.
constexpr std::uint32_t kMaxPuiseuxOrder = 1048576;

}  // namespace

PyObject* py_puiseux_series(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg, point_arg, order_arg] = match_arguments("puiseux_series", kPuiseuxParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  const ExprHandle var = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
  require_same_pool(pool_object, var.pool.get());
  require_symbol(pool_object, "var", var.id);
  const std::uint32_t order = unsigned_argument("order", [&] { return u32_from_py(order_arg); });
  const ExprId point = expr_id_from_py(pool_object, point_arg);
  std::optional<Result<PuiseuxExpansion, PuiseuxError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {expr.id, var.id, point})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    if (order > kMaxPuiseuxOrder) {
      PyErr_Format(PyExc_ValueError, "puiseux order must be at most %u (got %u)", kMaxPuiseuxOrder, order);
      throw PythonError{};
    }
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return puiseux_series(expr.id, var.id, point, order, pool); }));
  }
  if (!result->ok()) throw_exception(puiseux_error_to_pyerr(result->error()));
  return new_puiseux_expansion_object(pool_object, std::move(result->value()));
}

}  // namespace veltrane::py
