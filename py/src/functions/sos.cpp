// sos_decompose and prove_nonneg: verified non-negativity certificates for
// Python. The arguments are converted with the lock held (every Expr must
// be of the target's pool: PoolError otherwise; the nesting depth of the
// target, the variables and the constraints is checked); the search runs on
// the signal-polling worker, which takes the search's budget-stop slot
// there, so that a failure after a budget stop raises BudgetExceededError.

#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/positivity_certificate_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "real/sos_budget.hpp"
#include "real/sos_decompose.hpp"

namespace veltrane::py {

namespace {

struct SosOutcome {
  Result<PositivityCertificate, SosError> result;
  std::optional<BudgetExceeded> stop;
};

// An integer 0 … 2³² − 1; a negative or larger one is OverflowError "out of
// range integral type conversion attempted".
std::uint32_t sos_u32_argument(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    Ref index = Ref::steal(check(PyNumber_Index(obj)));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw PythonError{};
    if (overflow != 0 || v < 0 || v > 0xFFFFFFFFLL) {
      PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
      throw PythonError{};
    }
    return static_cast<std::uint32_t>(v);
  });
}

PyObject* sos_run(PyObject* expr_arg, PyObject* vars_arg, PyObject* constraints_arg, PyObject* basis_arg,
                  PyObject* level_arg, bool constrained) {
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
  std::vector<Ref> constraints;
  if (constrained && constraints_arg != nullptr && constraints_arg != Py_None) {
    constraints = expr_items_argument("constraints", constraints_arg);
  }
  SosOptions options;
  if (basis_arg != nullptr && basis_arg != Py_None) options.basis_degree = sos_u32_argument("basis_degree", basis_arg);
  if (level_arg != nullptr) options.level = sos_u32_argument("level", level_arg);
  PyObject* pool_object = expr.pool.get();
  const std::vector<ExprId> var_ids = expr_item_ids(pool_object, vars);
  require_distinct_symbols(pool_object, "vars", var_ids);
  const std::vector<ExprId> constraint_ids = expr_item_ids(pool_object, constraints);
  std::optional<SosOutcome> outcome;
  {
    SharedPoolBorrow borrow(pool_object);
    const ExprPool& pool = borrow.pool();
    std::vector<ExprId> all{expr.id};
    all.insert(all.end(), var_ids.begin(), var_ids.end());
    all.insert(all.end(), constraint_ids.begin(), constraint_ids.end());
    if (std::optional<DepthLimitError> e = check_depth_all(pool, all)) throw_exception(depth_error_to_pyerr(*e));
    outcome.emplace(run_with_signal_polling([&] {
      Result<PositivityCertificate, SosError> r = constrained
                                                      ? prove_nonneg(expr.id, constraint_ids, var_ids, pool, options)
                                                      : sos_decompose(expr.id, var_ids, pool, options);
      return SosOutcome{std::move(r), take_budget_exceeded()};
    }));
  }
  if (!outcome->result.ok()) {
    set_last_budget_exceeded(outcome->stop);
    throw_exception(sos_error_to_pyerr(outcome->result.error()));
  }
  return new_positivity_certificate_object({std::move(outcome->result).value(), Ref::borrow(pool_object)});
}

}  // namespace

PyObject* py_sos_decompose(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("vars"), Param::keyword_only("basis_degree")};
  auto [expr_arg, vars_arg, basis_arg] = match_arguments("sos_decompose", kParams, args, kwargs);
  return sos_run(expr_arg, vars_arg, nullptr, basis_arg, nullptr, false);
}

PyObject* py_prove_nonneg(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("vars"), Param::keyword_only("constraints"),
                               Param::keyword_only("basis_degree"), Param::keyword_only("level")};
  auto [expr_arg, vars_arg, constraints_arg, basis_arg, level_arg] =
      match_arguments("prove_nonneg", kParams, args, kwargs);
  return sos_run(expr_arg, vars_arg, constraints_arg, basis_arg, level_arg, true);
}

}  // namespace veltrane::py
