// lower_to_first_order, ode_integrate_rk4 and ode_integrate_rk45.
//
// The integrators hold no Python object while they run: they borrow the
// ODE's pool, release the interpreter lock and run on the signal-polling
// worker, so Ctrl-C stops them (at their next budget check, every 1,024
// steps) and a budget frame of the calling thread bounds them. Arguments
// that would make the step control meaningless are refused before the
// engine is called: a non-finite fixed step (a NaN step would cross the
// whole interval in one step), NaN step bounds or tolerances, negative
// tolerances, and h_min above h_max.

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/ode_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "ode/ode.hpp"

namespace veltrane::py {

namespace {

// The highest order lower_to_first_order lowers, as series_solve's.
constexpr std::uint64_t kMaxLoweredOrder = 1048576;

constexpr Param kLowerParams[] = {Param::required("var"), Param::required("rhs"), Param::required("order"),
                                  Param::required("time_var")};
constexpr Param kRk4Params[] = {Param::required("ode"),   Param::required("y0"), Param::required("t_start"),
                                Param::required("t_end"), Param::optional("h"),  Param::optional("max_steps")};
constexpr Param kRk45Params[] = {Param::required("ode"),      Param::required("y0"),     Param::required("t_start"),
                                 Param::required("t_end"),    Param::optional("h_init"), Param::optional("h_min"),
                                 Param::optional("h_max"),    Param::optional("rtol"),   Param::optional("atol"),
                                 Param::optional("max_steps")};

double ode_f64_param(const char* name, PyObject* obj, double fallback) {
  if (obj == nullptr) return fallback;
  return convert_argument(name, [&] { return f64_from_py(obj); });
}

std::uint64_t ode_steps_param(PyObject* obj, std::uint64_t fallback) {
  if (obj == nullptr) return fallback;
  return unsigned_argument("max_steps", [&] { return u64_from_py(obj); });
}

std::vector<double> ode_y0_param(PyObject* obj) {
  return convert_argument("y0", [&] {
    std::vector<double> out;
    for (const Ref& item : sequence_items(obj)) out.push_back(f64_from_py(item.get()));
    return out;
  });
}

[[noreturn]] void ode_value_error(const char* text) {
  PyErr_SetString(PyExc_ValueError, text);
  throw PythonError{};
}

// The integration on the signal-polling worker, with the pool borrowed.
template <class Run>
PyObject* run_integration(const OdeValue& ode, Run&& run) {
  std::optional<Result<OdeTrajectory, OdeIntegrateError>> result;
  {
    SharedPoolBorrow borrow(ode.pool.get());
    const ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return run(pool); }));
  }
  if (!result->ok()) throw_exception(ode_integrate_error_to_pyerr(result->error()));
  return new_ode_trajectory_object(std::move(*result).value());
}

}  // namespace

PyObject* py_lower_to_first_order(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [var_arg, rhs_arg, order_arg, time_arg] = match_arguments("lower_to_first_order", kLowerParams, args, kwargs);
  const ExprHandle var = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
  const ExprHandle rhs = convert_argument("rhs", [&] { return extract_expr_arg(rhs_arg); });
  const std::uint64_t order = unsigned_argument("order", [&] { return u64_from_py(order_arg); });
  const ExprHandle time = convert_argument("time_var", [&] { return extract_expr_arg(time_arg); });
  PyObject* pool_object = var.pool.get();
  require_same_pool(pool_object, rhs.pool.get());
  require_same_pool(pool_object, time.pool.get());
  // var may be any expression (with order 1 it is the state itself); the
  // time variable of the system must be a symbol, as for ODE.
  require_symbol(pool_object, "time_var", time.id);
  // Each order makes a state and its derivative symbol: an order past the
  // ceiling asks for more symbols than a system is built with.
  if (order > kMaxLoweredOrder) {
    PyErr_Format(PyExc_ValueError, "lower_to_first_order order must be at most %llu (got %llu)",
                 static_cast<unsigned long long>(kMaxLoweredOrder), static_cast<unsigned long long>(order));
    throw PythonError{};
  }
  Result<ODE, OdeSystemError> ode = [&] {
    SharedPoolBorrow borrow(pool_object);
    return lower_to_first_order(var.id, rhs.id, order, time.id, borrow.pool());
  }();
  if (!ode.ok()) throw_exception(ode_system_error_to_pyerr(ode.error()));
  return new_ode_object(pool_object, std::move(ode).value());
}

PyObject* py_ode_integrate_rk4(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [ode_arg, y0_arg, t0_arg, t1_arg, h_arg, steps_arg] =
      match_arguments("ode_integrate_rk4", kRk4Params, args, kwargs);
  const OdeValue& ode = ode_param("ode", ode_arg);
  const std::vector<double> y0 = ode_y0_param(y0_arg);
  const double t_start = ode_f64_param("t_start", t0_arg, 0.0);
  const double t_end = ode_f64_param("t_end", t1_arg, 0.0);
  Rk4Options options;
  options.h = ode_f64_param("h", h_arg, options.h);
  options.max_steps = ode_steps_param(steps_arg, options.max_steps);
  // The steps go forward from t_start, so a step that is not positive never
  // reaches t_end.
  if (!std::isfinite(options.h) || options.h <= 0.0) {
    PyErr_Format(PyExc_ValueError, "argument 'h' must be a positive finite step size (got %R)", h_arg);
    throw PythonError{};
  }
  return run_integration(
      ode, [&](const ExprPool& pool) { return ode_integrate_rk4(ode.ode, y0, t_start, t_end, options, pool); });
}

PyObject* py_ode_integrate_rk45(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [ode_arg, y0_arg, t0_arg, t1_arg, h_init_arg, h_min_arg, h_max_arg, rtol_arg, atol_arg, steps_arg] =
      match_arguments("ode_integrate_rk45", kRk45Params, args, kwargs);
  const OdeValue& ode = ode_param("ode", ode_arg);
  const std::vector<double> y0 = ode_y0_param(y0_arg);
  const double t_start = ode_f64_param("t_start", t0_arg, 0.0);
  const double t_end = ode_f64_param("t_end", t1_arg, 0.0);
  Rk45Options options;
  options.h_init = ode_f64_param("h_init", h_init_arg, options.h_init);
  options.h_min = ode_f64_param("h_min", h_min_arg, options.h_min);
  options.h_max = ode_f64_param("h_max", h_max_arg, options.h_max);
  options.rtol = ode_f64_param("rtol", rtol_arg, options.rtol);
  options.atol = ode_f64_param("atol", atol_arg, options.atol);
  options.max_steps = ode_steps_param(steps_arg, options.max_steps);
  if (std::isnan(options.h_min)) ode_value_error("argument 'h_min' must not be NaN");
  if (std::isnan(options.h_max)) ode_value_error("argument 'h_max' must not be NaN");
  if (options.h_min > options.h_max) ode_value_error("argument 'h_min' must not be greater than h_max");
  if (std::isnan(options.rtol)) ode_value_error("argument 'rtol' must not be NaN");
  if (options.rtol < 0) ode_value_error("argument 'rtol' must not be negative");
  if (std::isnan(options.atol)) ode_value_error("argument 'atol' must not be NaN");
  if (options.atol < 0) ode_value_error("argument 'atol' must not be negative");
  return run_integration(
      ode, [&](const ExprPool& pool) { return ode_integrate_rk45(ode.ode, y0, t_start, t_end, options, pool); });
}

}  // namespace veltrane::py
