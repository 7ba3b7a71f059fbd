// dsolve_system, series_solve, sensitivity_system and adjoint_system.
//
// Arguments are converted and their pools checked with the interpreter lock
// held: every expression and an Assumptions object must belong to the pool
// of the ODE (or of `x` for series_solve), else PoolError, and expressions
// nested too deeply are refused, as are a series_solve x that is not a
// symbol (TypeError naming x) and an x0 that is or holds NaN or an infinity
// (ValueError naming x0). The engine then runs on the
// signal-polling worker with the pool borrowed and the lock released, so
// Ctrl-C and the caller's budget stop it (KeyboardInterrupt,
// BudgetExceededError).
// dsolve_system and series_solve refusals are plain ValueErrors with the
// engine's text; the derivations raise OdeError.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/excerpt.hpp"
#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/assumptions_object.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "convert/ode_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "simplify/rule_helpers.hpp"
#include "ode/dsolve/dsolve.hpp"
#include "ode/ode.hpp"
#include "ode/series_solve.hpp"

namespace veltrane::py {

namespace {

// The entries stand in the order in which the structured binding after match_arguments unpacks
// them, so adding or moving one here means changing that binding too. An optional argument the
// caller left out arrives as a null pointer.
constexpr Param kDsolveSystemParams[] = {Param::required("ode"), Param::optional("assumptions")};
constexpr Param kSeriesSolveParams[] = {Param::required("x"), Param::required("p"),  Param::required("q"),
                                        Param::required("r"), Param::required("x0"), Param::required("order")};
constexpr Param kSensitivityParams[] = {Param::required("ode"), Param::required("params")};
constexpr Param kAdjointParams[] = {Param::required("ode"), Param::required("objective_grad")};

// The largest series order: the bound of the series bindings.
constexpr std::uint64_t kMaxSeriesSolveOrder = 1048576;

// Takes over the reference to value, even when the insertion fails. PyDict_SetItemString adds a
// reference of its own, so the one held here is dropped on return. A null value is taken as a
// Python error already set by the call that made it, which lets callers pass a constructor's
// result straight in.
void closed_form_set(PyObject* dict, const char* key, PyObject* value) {
  Ref owned = Ref::steal(value);
  if (!owned || PyDict_SetItemString(dict, key, owned.get()) != 0) throw PythonError{};
}

// PyList_SetItem takes over the reference to each new string, so nothing is released here. An
// empty vector gives an empty list.
PyObject* closed_form_strings(const std::vector<std::string>& texts) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(texts.size()))));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), unicode_from_text(texts[i])));
  }
  return list.release();
}

// PyErr_SetString makes its own Python string from the text, so callers may pass a temporary.
[[noreturn]] void closed_form_value_error(const std::string& text) {
  PyErr_SetString(PyExc_ValueError, text.c_str());
  throw PythonError{};
}

[[noreturn]] void closed_form_budget(const BudgetExceeded& stop) {
  throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, stop));
}

// Needs the pool borrowed by the caller. It throws before the engine is called, so a refused
// expression costs no solving.
void closed_form_depth(const ExprPool& pool, const std::vector<ExprId>& ids) {
  if (std::optional<DepthLimitError> deep = check_depth_all(pool, ids)) throw_exception(depth_error_to_pyerr(*deep));
}

// Gathers the expressions of the system for the depth check: the states, then their right-hand
// sides, then the time variable. Two states with two right-hand sides give 2 + 2 + 1 = 5 ids. The
// result is a copy, so callers can append their own ids without touching the ODE.
std::vector<ExprId> ode_ids(const ODE& ode) {
  std::vector<ExprId> ids = ode.state_vars;
  ids.insert(ids.end(), ode.rhs.begin(), ode.rhs.end());
  ids.push_back(ode.time_var);
  return ids;
}

// A sequence of Exprs of the ODE's pool.
std::vector<ExprId> closed_form_expr_list(const char* name, PyObject* obj, PyObject* pool_object) {
  // Conversion runs inside convert_argument so that its errors are tied to the argument's name.
  // The pool check comes afterwards, outside it, and raises its own error.
  std::vector<ExprHandle> handles = convert_argument(name, [&] {
    std::vector<ExprHandle> out;
    for (const Ref& item : sequence_items(obj)) out.push_back(extract_expr_arg(item.get()));
    return out;
  });
  std::vector<ExprId> ids;
  for (const ExprHandle& h : handles) {
    // An id means something only together with its pool, so the pools are compared before the
    // handle is reduced to its bare id. An empty sequence passes and gives an empty vector.
    require_same_pool(pool_object, h.pool.get());
    ids.push_back(h.id);
  }
  return ids;
}

[[noreturn]] void derive_failure_to_pyerr(const OdeDeriveFailure& failure) {
  // closed_form_budget does not return, so the std::get below is reached only when the failure
  // holds an OdeSystemError.
  if (const auto* stop = std::get_if<BudgetExceeded>(&failure)) closed_form_budget(*stop);
  throw_exception(ode_system_error_to_pyerr(std::get<OdeSystemError>(failure)));
}

// Builds the Python form of one solution, with the interpreter lock held. expr must be an id of
// pool_object, already built from this same solution, because nothing here ties the two together.
PyObject* series_solution_dict(PyObject* pool_object, const SeriesSolution& s, ExprId expr) {
  Ref dict = Ref::steal(check(PyDict_New()));
  closed_form_set(dict.get(), "exponent", rational_to_py_fraction(s.exponent));
  Ref coeffs = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(s.coeffs.size()))));
  for (std::size_t i = 0; i < s.coeffs.size(); ++i) {
    check_status(PyList_SetItem(coeffs.get(), static_cast<Py_ssize_t>(i), rational_to_py_fraction(s.coeffs[i])));
  }
  // release() hands the list's only reference to closed_form_set. Passing get() instead would have
  // it dropped twice.
  closed_form_set(dict.get(), "coeffs", coeffs.release());
  // The log_coeff key is present in either case, with None for a solution without a logarithm.
  // has_log() guards the dereference of the optional.
  if (s.has_log()) {
    closed_form_set(dict.get(), "log_coeff", rational_to_py_fraction(*s.log_coeff));
  } else {
    // closed_form_set gives up one reference to its value, so None needs one added first.
    Py_INCREF(Py_None);
    closed_form_set(dict.get(), "log_coeff", Py_None);
  }
  closed_form_set(dict.get(), "expr", new_expr_object(pool_object, expr));
  return dict.release();
}

}  // namespace

// Works in three stages: arguments and pools are checked, the engine runs while the pool is
// borrowed, and the Python result is built once that borrow has ended.
PyObject* py_dsolve_system(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [ode_arg, assumptions_arg] = match_arguments("dsolve_system", kDsolveSystemParams, args, kwargs);
  const OdeValue& ode = ode_param("ode", ode_arg);
  PyObject* assumptions_obj = nullptr;
  // An explicit None means the same as leaving the argument out.
  if (assumptions_arg != nullptr && assumptions_arg != Py_None) {
    assumptions_obj = convert_argument("assumptions", [&] { return extract_assumptions_arg(assumptions_arg); });
  }
  PyObject* pool_object = ode.pool.get();
  // Declared at function level because facts below may refer into the borrowed record, which has
  // to stay borrowed until the solve is over.
  std::optional<SharedAssumptionsBorrow> assumptions;
  if (assumptions_obj != nullptr) {
    assumptions.emplace(assumptions_obj);
    require_same_pool(pool_object, assumptions->value().pool.get());
  }
  // A named empty vector, so that facts has something to refer to for the whole call when no
  // assumptions were given.
  const std::vector<SideCondition> no_facts;
  const std::vector<SideCondition>& facts = assumptions ? assumptions->value().record.facts() : no_facts;

  // Both are declared outside the borrow's block because they are filled inside it and read after
  // it. The optional lets the result start out empty.
  std::optional<Result<DsolveSystemResult, DsolveSystemFailure>> result;
  std::vector<std::string> conditions;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    closed_form_depth(pool, ode_ids(ode.ode));
    result.emplace(run_with_signal_polling([&] { return dsolve_system(ode.ode, facts, pool); }));
    if (result->ok()) {
      // Formatting a condition reads the pool, so it is done before the borrow ends. Only the
      // finished strings are carried out of the block.
      for (const SideCondition& c : result->value().side_conditions) {
        conditions.push_back(format_side_condition(pool, c));
      }
    }
  }
  if (!result->ok()) {
    // A budget stop is told apart first. What remains is a refusal by the solver, raised as a
    // ValueError with its text.
    if (const auto* stop = std::get_if<BudgetExceeded>(&result->error())) closed_form_budget(*stop);
    closed_form_value_error(std::get<DsolveSystemError>(result->error()).display());
  }
  const DsolveSystemResult& answer = result->value();
  Ref dict = Ref::steal(check(PyDict_New()));
  closed_form_set(dict.get(), "state_vars", ids_to_expr_list(pool_object, answer.state_vars));
  closed_form_set(dict.get(), "y_of_t", ids_to_expr_list(pool_object, answer.y_of_t));
  closed_form_set(dict.get(), "constants", ids_to_expr_list(pool_object, answer.constants));
  Ref rows = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(answer.fundamental_matrix.size()))));
  for (std::size_t i = 0; i < answer.fundamental_matrix.size(); ++i) {
    check_status(PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(i),
                                ids_to_expr_list(pool_object, answer.fundamental_matrix[i])));
  }
  closed_form_set(dict.get(), "fundamental_matrix", rows.release());
  closed_form_set(dict.get(), "method", check(PyUnicode_FromString(answer.method)));
  closed_form_set(dict.get(), "side_conditions", closed_form_strings(conditions));
  closed_form_set(dict.get(), "notes", closed_form_strings(answer.notes));
  return dict.release();
}

PyObject* py_series_solve(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [x_arg, p_arg, q_arg, r_arg, x0_arg, order_arg] =
      match_arguments("series_solve", kSeriesSolveParams, args, kwargs);
  auto expr_param = [](const char* name, PyObject* obj) {
    return convert_argument(name, [&] { return extract_expr_arg(obj); });
  };
  const ExprHandle x = expr_param("x", x_arg);
  const ExprHandle p = expr_param("p", p_arg);
  const ExprHandle q = expr_param("q", q_arg);
  const ExprHandle r = expr_param("r", r_arg);
  const ExprHandle x0 = expr_param("x0", x0_arg);
  const std::uint64_t order = unsigned_argument("order", [&] { return u64_from_py(order_arg); });
  // An order of 1048576 is accepted and 1048577 is refused, before the pool is borrowed. The
  // message spells the limit out, so it must change together with kMaxSeriesSolveOrder.
  if (order > kMaxSeriesSolveOrder) {
    closed_form_value_error("series_solve order must be at most 1048576 (got " + std::to_string(order) + ")");
  }
  PyObject* pool_object = x.pool.get();
  // The pool of x is the reference for the other four expressions, and it is also the pool of the
  // returned ones.
  for (const ExprHandle* h : {&p, &q, &r, &x0}) require_same_pool(pool_object, h->pool.get());
  require_symbol(pool_object, "x", x.id);

  std::optional<Result<SeriesSolveResult, SeriesSolveFailure>> result;
  // Runs parallel to the solutions: exprs[i] is the expression of solutions[i]. It stays empty
  // when the solve fails.
  std::vector<ExprId> exprs;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    closed_form_depth(pool, {x.id, p.id, q.id, r.id, x0.id});
    // Comes after the depth check, so only an expression that passed it is searched and rendered.
    // The text for the message is made here because rendering needs the borrowed pool.
    if (holds_non_finite(pool, x0.id)) {
      const std::string text = excerpt(render_expr_guarded(pool, x0.id));
      closed_form_value_error("argument 'x0' must be a finite point, got " + text);
    }
    // The closed expressions are built in the same worker call as the solve, since they add to the
    // pool. This lambda runs without the interpreter lock, so it must not touch Python objects.
    result.emplace(run_with_signal_polling([&] {
      auto solved = series_solve(x.id, p.id, q.id, r.id, x0.id, order, pool);
      if (solved.ok()) {
        for (const SeriesSolution& s : solved.value().solutions) {
          exprs.push_back(series_solution_expr(s, x.id, x0.id, order, pool));
        }
      }
      return solved;
    }));
  }
  if (!result->ok()) {
    if (const auto* stop = std::get_if<BudgetExceeded>(&result->error())) closed_form_budget(*stop);
    closed_form_value_error(std::get<SeriesSolveError>(result->error()).display());
  }
  const SeriesSolveResult& answer = result->value();
  Ref dict = Ref::steal(check(PyDict_New()));
  closed_form_set(dict.get(), "kind",
                  check(PyUnicode_FromString(answer.regular_singular ? "regular_singular" : "ordinary")));
  // The order and x0 reported are those in the engine's answer, not the arguments as passed.
  closed_form_set(dict.get(), "order", check(PyLong_FromUnsignedLongLong(answer.order)));
  closed_form_set(dict.get(), "x0", new_expr_object(pool_object, answer.x0));
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(answer.solutions.size()))));
  for (std::size_t i = 0; i < answer.solutions.size(); ++i) {
    check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                                series_solution_dict(pool_object, answer.solutions[i], exprs[i])));
  }
  closed_form_set(dict.get(), "solutions", list.release());
  return dict.release();
}

PyObject* py_sensitivity_system(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [ode_arg, params_arg] = match_arguments("sensitivity_system", kSensitivityParams, args, kwargs);
  const OdeValue& ode = ode_param("ode", ode_arg);
  PyObject* pool_object = ode.pool.get();
  // Reading the sequence can run Python code, so it is finished before the pool is borrowed and
  // the worker started.
  const std::vector<ExprId> params = closed_form_expr_list("params", params_arg, pool_object);
  std::optional<Result<SensitivitySystem, OdeDeriveFailure>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    std::vector<ExprId> ids = ode_ids(ode.ode);
    // The parameters come from the caller, not from the ODE, so they are added to the ids whose
    // depth is checked.
    ids.insert(ids.end(), params.begin(), params.end());
    closed_form_depth(pool, ids);
    result.emplace(run_with_signal_polling([&] { return sensitivity_system(ode.ode, params, pool); }));
  }
  if (!result->ok()) derive_failure_to_pyerr(result->error());
  // The system is moved out of the result, which must not be read after this line.
  return new_sensitivity_system_object(pool_object, std::move(*result).value());
}

PyObject* py_adjoint_system(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [ode_arg, grad_arg] = match_arguments("adjoint_system", kAdjointParams, args, kwargs);
  const OdeValue& ode = ode_param("ode", ode_arg);
  PyObject* pool_object = ode.pool.get();
  const std::vector<ExprId> grad = closed_form_expr_list("objective_grad", grad_arg, pool_object);
  std::optional<Result<AdjointSystem, OdeDeriveFailure>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    std::vector<ExprId> ids = ode_ids(ode.ode);
    ids.insert(ids.end(), grad.begin(), grad.end());
    closed_form_depth(pool, ids);
    result.emplace(run_with_signal_polling([&] { return adjoint_system(ode.ode, grad, pool); }));
  }
  if (!result->ok()) derive_failure_to_pyerr(result->error());
  // Only the ode member of the adjoint system is kept, so the caller gets an ordinary ODE object
  // in the same pool.
  return new_ode_object(pool_object, std::move(std::move(*result).value().ode));
}

}  // namespace veltrane::py
