// integrate_parallel_risch(expr, var) for Python: one Risch–Norman attempt
// outside the integrate driver.
//
// The arguments are read as integrate reads them (both Expr of one pool,
// var a Symbol, the depth guard on expr). The engine runs on the
// signal-polling worker without the interpreter lock, under the caller's
// budget; a decline is not raised but returned as a declined
// ParallelRischResult whose reason is the engine's text, except an attempt
// cut short by the budget or the cancellation flag, which raises
// BudgetExceededError (Ctrl-C KeyboardInterrupt).

#include <optional>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/parallel_risch_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "integrate/risch_norman_entry.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

namespace {

constexpr Param kParallelRischParams[] = {Param::required("expr"), Param::required("var")};

ExprHandle parallel_risch_expr_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return extract_expr_arg(obj); });
}

}  // namespace

PyObject* py_integrate_parallel_risch(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg] = match_arguments("integrate_parallel_risch", kParallelRischParams, args, kwargs);
  const ExprHandle expr = parallel_risch_expr_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  const ExprHandle var = parallel_risch_expr_param("var", var_arg);
  require_same_pool(pool_object, var.pool.get());
  require_symbol(pool_object, "var", var.id);
  std::optional<RischNormanAnswer> answer;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth(borrow.pool(), expr.id)) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    answer.emplace(run_with_signal_polling([&] { return integrate_parallel_risch(expr.id, var.id, pool); }));
  }
  if (!answer->ok() && answer->error().kind == RischNormanError::Kind::Stopped) {
    throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, answer->error().budget));
  }
  ParallelRischValue value{Ref::borrow(pool_object), std::nullopt, nullptr, std::nullopt};
  if (answer->ok()) {
    value.antiderivative = answer->value().antiderivative;
    value.verification = answer->value().verification == RischNormanVerification::Exact ? "exact" : "numeric";
  } else {
    value.reason = answer->error().display();
  }
  return new_parallel_risch_object(std::move(value));
}

}  // namespace veltrane::py
