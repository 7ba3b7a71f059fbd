// pantelides, dae_index_reduce, rosenfeld_groebner and the circuit
// component constructors resistor, capacitor and voltage_source.
//
// The three reductions borrow the DAE's pool, release the interpreter lock
// and run on the signal-polling worker: Ctrl-C and a budget frame of the
// calling thread stop them (BudgetExceededError, never a partial result).
// Their failures are plain ValueErrors with the engine's text and no code.
// The component constructors are cheap and hold the lock.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/dae_objects.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "ideal/diffalg.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

namespace {

// Turns Python arguments into engine calls and the engine's answers back into Python objects. Each
// reduction matches its arguments, reads the DAE value, converts the options and hands a lambda to
// dae_run, which gives back a Result. A failed Result goes to a raise function, a good one is
// moved into a new object made with the DAE's own pool. The component wrappers share one template,
// which builds under a short pool borrow and answers with a dict.
constexpr Param kPantelidesParams[] = {Param::required("dae")};
constexpr Param kIndexReduceParams[] = {Param::required("dae"), Param::optional("order")};
// The order must match the structured binding in py_rosenfeld_groebner, which takes the arguments
// by position.
constexpr Param kRgParams[] = {
    Param::required("dae"),    Param::optional("order"),     Param::optional("max_prolong_rounds"),
    Param::optional("params"), Param::optional("eliminate"), Param::optional("minimal")};

// The Python error is set before the throw because PythonError is thrown without any text: it
// stands for an error already pending in the interpreter.
[[noreturn]] void dae_value_error(const std::string& text) {
  PyErr_SetString(PyExc_ValueError, text.c_str());
  throw PythonError{};
}

[[noreturn]] void dae_budget_error(const BudgetExceeded& b) {
  throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, b));
}

// None: grevlex; a str through the order parser, an unknown name grevlex.
MonomialOrder dae_order_argument(PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return kGrevlex;
  const MonomialOrder order = parse_order_name(convert_argument("order", [&] { return text_from_py(obj); }));
  return order == kUnknownOrder ? kGrevlex : order;
}

// Runs the engine call on the worker with the DAE's pool borrowed, after
// the nesting-depth check of its equations.
template <class Run>
auto dae_run(const DaeValue& dae, Run&& run) {
  SharedPoolBorrow borrow(dae.pool.get());
  // Checked before the worker starts, so an equation nested too deeply ends as a depth error and
  // the engine does not walk it.
  if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), dae.dae.equations)) {
    throw_exception(depth_error_to_pyerr(*deep));
  }
  ExprPool& pool = borrow.pool();
  // The engine's Result passes through as it is; the caller raises its failure after the borrow
  // has ended.
  return run_with_signal_polling([&] { return run(pool); });
}

[[noreturn]] void raise_dae_failure(const DaeFailure& f) {
  // Budget exhaustion is tested first because it has an exception type of its own; std::get then
  // takes the DaeError and would throw std::bad_variant_access on another alternative.
  if (const auto* b = std::get_if<BudgetExceeded>(&f)) dae_budget_error(*b);
  dae_value_error(std::get<DaeError>(f).display());
}

// The same split as raise_dae_failure, used by both paths of py_rosenfeld_groebner.
[[noreturn]] void raise_diffalg_failure(const DiffAlgFailure& f) {
  if (const auto* b = std::get_if<BudgetExceeded>(&f)) dae_budget_error(*b);
  dae_value_error(std::get<DiffAlgError>(f).display());
}

// The ids of an optional list of distinct symbols of the DAE's pool
// (PoolError for another pool's, the errors of require_distinct_symbols).
std::vector<ExprId> dae_optional_ids(const char* name, PyObject* obj, PyObject* pool_object) {
  // Omitted and None both give an empty vector, which py_rosenfeld_groebner reads as the option
  // not being used.
  if (obj == nullptr || obj == Py_None) return {};
  std::vector<ExprId> ids = expr_item_ids(pool_object, expr_items_argument(name, obj));
  require_distinct_symbols(pool_object, name, ids);
  return ids;
}

// Build is the engine function for one kind of component. value_name is the Python name of the
// second parameter and also labels its conversion errors.
template <Component (*Build)(std::string, ExprId, ExprPool&)>
PyObject* component_constructor(const char* function, const char* value_name, PyObject* args, PyObject* kwargs) {
  const Param params[] = {Param::required("name"), Param::required(value_name)};
  auto [name_arg, value_arg] = match_arguments(function, params, args, kwargs);
  std::string name = convert_argument("name", [&] { return text_from_py(name_arg); });
  const ExprHandle value = convert_argument(value_name, [&] { return extract_expr_arg(value_arg); });
  PyObject* pool_object = value.pool.get();
  // The borrow covers the build alone and ends with the lambda, before the Python objects are
  // created.
  Component c = [&] {
    SharedPoolBorrow borrow(pool_object);
    return Build(std::move(name), value.id, borrow.pool());
  }();
  Ref dict = Ref::steal(check(PyDict_New()));
  // The name and both counts are read before c is moved into the component object below; after the
  // move they could no longer be relied on.
  Ref name_obj = Ref::steal(unicode_from_text(c.name));
  Ref n_eq = Ref::steal(check(PyLong_FromSize_t(c.equations.size())));
  Ref n_ports = Ref::steal(check(PyLong_FromSize_t(c.ports.size())));
  Ref component = Ref::steal(new_component_object(pool_object, std::move(c)));
  // PyDict_SetItemString takes a reference of its own, so each Ref still drops the one it holds.
  // If an insert fails, the throw lets the Refs free the partly filled dict.
  check_status(PyDict_SetItemString(dict.get(), "name", name_obj.get()));
  check_status(PyDict_SetItemString(dict.get(), "n_equations", n_eq.get()));
  check_status(PyDict_SetItemString(dict.get(), "n_ports", n_ports.get()));
  check_status(PyDict_SetItemString(dict.get(), "component", component.get()));
  return dict.release();
}

}  // namespace

// Keeps the dae member of the PantelidesResult for the new object and drops the rest.
PyObject* py_pantelides(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [dae_arg] = match_arguments("pantelides", kPantelidesParams, args, kwargs);
  const DaeValue& dae = dae_param("dae", dae_arg);
  Result<PantelidesResult, DaeFailure> r = dae_run(dae, [&](ExprPool& pool) { return pantelides(dae.dae, pool); });
  if (!r.ok()) raise_dae_failure(r.error());
  return new_dae_object(dae.pool.get(), std::move(r).value().dae);
}

PyObject* py_dae_index_reduce(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [dae_arg, order_arg] = match_arguments("dae_index_reduce", kIndexReduceParams, args, kwargs);
  const DaeValue& dae = dae_param("dae", dae_arg);
  const MonomialOrder order = dae_order_argument(order_arg);
  Result<DaeIndexReduction, DaeFailure> r =
      dae_run(dae, [&](ExprPool& pool) { return dae_index_reduce(dae.dae, pool, order); });
  if (!r.ok()) raise_dae_failure(r.error());
  return new_dae_index_reduction_object(dae.pool.get(), std::move(r).value());
}

// Serves two engine entry points with different result types: empty params leads to
// rosenfeld_groebner, a non-empty list to rosenfeld_groebner_parametric. All options are converted
// before the path is chosen, so a badly typed one is reported ahead of a bad combination.
PyObject* py_rosenfeld_groebner(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [dae_arg, order_arg, rounds_arg, params_arg, eliminate_arg, minimal_arg] =
      match_arguments("rosenfeld_groebner", kRgParams, args, kwargs);
  const DaeValue& dae = dae_param("dae", dae_arg);
  const MonomialOrder order = dae_order_argument(order_arg);
  std::uint64_t rounds = kDaeEliminationRounds;
  // None counts as omitted and leaves the default round limit in place.
  if (rounds_arg != nullptr && rounds_arg != Py_None) {
    rounds = unsigned_argument("max_prolong_rounds", [&] { return u64_from_py(rounds_arg); });
  }
  PyObject* pool_object = dae.pool.get();
  std::vector<ExprId> params = dae_optional_ids("params", params_arg, pool_object);
  std::vector<ExprId> eliminate = dae_optional_ids("eliminate", eliminate_arg, pool_object);
  const bool minimal = minimal_arg != nullptr && convert_argument("minimal", [&] { return bool_from_py(minimal_arg); });
  if (params.empty()) {
    // The call below has no place for these two options, so they are refused instead of being
    // silently ignored.
    if (minimal || !eliminate.empty()) {
      dae_value_error("eliminate= and minimal= are only available on the parametric path; pass params=[...] as well");
    }
    Result<RosenfeldGroebnerResult, DiffAlgFailure> r =
        dae_run(dae, [&](ExprPool& pool) { return rosenfeld_groebner(dae.dae, pool, order, rounds); });
    if (!r.ok()) raise_diffalg_failure(r.error());
    return new_rosenfeld_groebner_result_object(pool_object, std::move(r).value());
  }
  if (minimal && eliminate.empty()) {
    dae_value_error(
        "minimal=True needs eliminate=[...]: there is no notion of an informative prolongation round without "
        "knowing which variables are being eliminated");
  }
  RosenfeldGroebnerOptions options;
  options.eliminate = std::move(eliminate);
  options.max_prolong_rounds = rounds;
  options.order = order;
  options.minimal = minimal;
  Result<ParametricRosenfeldGroebnerResult, DiffAlgFailure> r =
      dae_run(dae, [&](ExprPool& pool) { return rosenfeld_groebner_parametric(dae.dae, pool, params, options); });
  if (!r.ok()) raise_diffalg_failure(r.error());
  ParametricRosenfeldGroebnerResult result = std::move(r).value();
  // Warns when fewer rounds would have been enough: 8 rounds run with a minimum of 3 warns, 5 with
  // a minimum of 5 does not, and neither does a result without a recorded minimum.
  if (!minimal && result.minimal_prolongation_rounds &&
      *result.minimal_prolongation_rounds < result.prolongation_rounds) {
    const std::string text = "rosenfeld_groebner prolonged " + std::to_string(result.prolongation_rounds) +
                             " rounds, but the elimination ideal was already non-empty after " +
                             std::to_string(*result.minimal_prolongation_rounds) +
                             "; the extra rounds are correct but can cost orders of magnitude. Pass minimal=True "
                             "to stop at the first informative round (see minimal_prolongation_rounds for its "
                             "scope).";
    // A nonzero return means a warning filter turned the warning into an exception, which is
    // already set; the computed result is then discarded.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) throw PythonError{};
  }
  // params is moved here and no earlier, because the engine call above reads it by reference.
  return new_parametric_rosenfeld_groebner_result_object(pool_object, std::move(result), std::move(params));
}

PyObject* py_resistor(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  // The second string is the keyword Python callers write, so changing it breaks calls that pass
  // resistance by name.
  return component_constructor<&resistor>("resistor", "resistance", args, kwargs);
}

PyObject* py_capacitor(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return component_constructor<&capacitor>("capacitor", "capacitance", args, kwargs);
}

PyObject* py_voltage_source(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return component_constructor<&voltage_source>("voltage_source", "voltage", args, kwargs);
}

}  // namespace veltrane::py
