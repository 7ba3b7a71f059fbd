// integrate_definite(expr, var, lower, upper) for Python.
//
// Every expression argument passes the depth guard; the engine runs on the
// signal-polling worker without the interpreter lock, under the caller's
// budget. A success is a DerivedResult that records the integrand, the
// variable and both bounds; a budget stop raises BudgetExceededError, any
// other failure IntegrationError, as for integrate.

#include <optional>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "integrate/definite_integral.hpp"

namespace veltrane::py {

namespace {

constexpr Param kIntegrateDefiniteParams[] = {Param::required("expr"), Param::required("var"), Param::required("lower"),
                                              Param::required("upper")};

ExprHandle definite_expr_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return extract_expr_arg(obj); });
}

}  // namespace

PyObject* py_integrate_definite(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg, lower_arg, upper_arg] =
      match_arguments("integrate_definite", kIntegrateDefiniteParams, args, kwargs);
  const ExprHandle expr = definite_expr_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  const ExprHandle var = definite_expr_param("var", var_arg);
  require_same_pool(pool_object, var.pool.get());
  const ExprHandle lower{Ref::borrow(pool_object), value_argument(pool_object, "lower", lower_arg)};
  const ExprHandle upper{Ref::borrow(pool_object), value_argument(pool_object, "upper", upper_arg)};
  require_symbol(pool_object, "var", var.id);
  std::optional<IntegrateResult> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {expr.id, var.id, lower.id, upper.id})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(
        run_with_signal_polling([&] { return integrate_definite(expr.id, var.id, lower.id, upper.id, pool); }));
  }
  if (!result->ok()) {
    const IntegrateError& e = result->error();
    const ExcId cls = is_budget_text(e) ? ExcId::BudgetExceededError : ExcId::IntegrationError;
    throw_exception(coded_exception(cls, e.code(), e.display(), e.remediation()));
  }
  DerivedResultValue value = make_derived_result(std::move(result->value()), pool_object, 0, 0);
  value.definite_integral_record = DefiniteIntegralRecord{expr.id, var.id, lower.id, upper.id};
  return new_derived_result_object(std::move(value));
}

}  // namespace veltrane::py
