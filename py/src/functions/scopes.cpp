// The per-thread scope functions and the process-wide state behind them:
// budgets (push_budget, pop_budget and the queries of the innermost frame),
// assumption scopes (push_assumptions, pop_assumptions),
// the cancellation flag, the live exact-arithmetic byte count and the count
// of open context frames of the package layer.
//
// A pop is allowed only when this thread's binding-side record holds a push
// made from Python (module/thread_scopes.hpp), whatever the engine stacks
// hold. Every function here runs with the interpreter lock held and first
// releases the pool references left behind by exited threads.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "assume/assume.hpp"
#include "budget/budget.hpp"
#include "convert/assumptions_object.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "functions/functions.hpp"
#include "module/context_frames.hpp"
#include "module/thread_scopes.hpp"

namespace veltrane::py {

namespace {

// 100 years of 365 days: longer limits are taken as this one.
constexpr double MAX_WALL_SECONDS = 3.1536e9;

std::optional<std::uint64_t> optional_u64(const char* name, PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return std::nullopt;
  return convert_argument(name, [&] { return u64_from_py(obj); });
}

// Milliseconds → a duration of whole nanoseconds, rounded to nearest.
Duration wall_limit(double wall_ms) {
  const double seconds = std::fmin(wall_ms / 1000.0, MAX_WALL_SECONDS);
  double whole = std::floor(seconds);
  auto nanos = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
  if (nanos >= 1000000000) {
    whole += 1;
    nanos -= 1000000000;
  }
  return std::chrono::seconds(static_cast<std::int64_t>(whole)) + Duration(nanos);
}

PyObject* none() { Py_RETURN_NONE; }

PyObject* py_bool(bool b) { return PyBool_FromLong(b ? 1 : 0); }

constexpr Param kPushBudgetParams[] = {Param::optional("wall_ms"), Param::optional("max_steps"),
                                       Param::optional("seed"), Param::optional("max_bytes")};

}  // namespace

PyObject* py_push_budget(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  drain_released_pools();
  auto [wall_arg, steps_arg, seed_arg, bytes_arg] = match_arguments("push_budget", kPushBudgetParams, args, kwargs);
  std::optional<double> wall_ms;
  if (wall_arg != nullptr && wall_arg != Py_None) {
    wall_ms = convert_argument("wall_ms", [&] { return f64_from_py(wall_arg); });
  }
  BudgetLimits limits;
  limits.max_steps = optional_u64("max_steps", steps_arg);
  limits.seed = optional_u64("seed", seed_arg);
  limits.max_bytes = optional_u64("max_bytes", bytes_arg);
  if (wall_ms) {
    if (!std::isfinite(*wall_ms) || *wall_ms < 0) {
      PyErr_SetString(PyExc_ValueError, "wall_ms must be a finite, non-negative number of milliseconds");
      throw PythonError{};
    }
    limits.wall_clock = wall_limit(*wall_ms);
  }
  veltrane::push_budget(limits);
  note_budget_pushed();
  return none();
}

PyObject* py_pop_budget(PyObject* /*module*/) {
  drain_released_pools();
  if (!pop_counted_budget()) {
    PyErr_SetString(PyExc_RuntimeError, "pop_budget() called with no active budget on this thread");
    throw PythonError{};
  }
  return none();
}

PyObject* py_is_budget_active(PyObject* /*module*/) { return py_bool(veltrane::is_budget_active()); }

PyObject* py_budget_seed(PyObject* /*module*/) {
  std::optional<std::uint64_t> seed = veltrane::budget_seed();
  if (!seed) return none();
  return check(PyLong_FromUnsignedLongLong(*seed));
}

PyObject* py_budget_bytes_used(PyObject* /*module*/) {
  return check(PyLong_FromUnsignedLongLong(veltrane::budget_bytes_used()));
}

PyObject* py_gmp_live_bytes(PyObject* /*module*/) {
  return check(PyLong_FromUnsignedLongLong(veltrane::gmp_live_bytes()));
}

PyObject* py_request_cancel(PyObject* /*module*/) {
  veltrane::request_cancel();
  return none();
}

PyObject* py_clear_cancel(PyObject* /*module*/) {
  veltrane::clear_cancel();
  return none();
}

PyObject* py_is_cancelled(PyObject* /*module*/) { return py_bool(veltrane::is_cancelled()); }

constexpr Param kPushAssumptionsParams[] = {Param::required("assumptions")};

PyObject* py_push_assumptions(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  drain_released_pools();
  auto [arg] = match_arguments("push_assumptions", kPushAssumptionsParams, args, kwargs);
  PyObject* obj = convert_argument("assumptions", [&] { return extract_assumptions_arg(arg); });
  SharedAssumptionsBorrow borrow(obj);
  Ref pool_object = borrow.value().pool;
  {
    SharedPoolBorrow pool(pool_object.get());
    veltrane::push_assumptions(borrow.value().record.predicates(), pool.pool());
  }
  note_assumptions_pushed(std::move(pool_object));
  return none();
}

PyObject* py_pop_assumptions(PyObject* /*module*/) {
  drain_released_pools();
  if (!pop_counted_assumptions()) {
    PyErr_SetString(PyExc_RuntimeError, "pop_assumptions() called with no active assumption scope on this thread");
    throw PythonError{};
  }
  return none();
}

PyObject* py_note_context_push(PyObject* /*module*/) {
  drain_released_pools();
  ACTIVE_CONTEXT_FRAMES.fetch_add(1, std::memory_order_release);
  return none();
}

PyObject* py_note_context_pop(PyObject* /*module*/) {
  drain_released_pools();
  std::uint64_t current = ACTIVE_CONTEXT_FRAMES.load(std::memory_order_acquire);
  // An unbalanced pop leaves 0 rather than wrapping round to 2^64 - 1.
  while (!ACTIVE_CONTEXT_FRAMES.compare_exchange_weak(current, current == 0 ? 0 : current - 1,
                                                      std::memory_order_acq_rel, std::memory_order_acquire)) {
  }
  return none();
}

}  // namespace veltrane::py
