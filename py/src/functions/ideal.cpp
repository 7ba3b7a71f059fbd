// radical and primary_decomposition: the certified ideal computations for
// Python. The polynomials are converted over the variables, which must be
// distinct symbols, with the interpreter lock held (their nesting depth
// checked first, expressions of another pool refused with PoolError); the engine then runs in lex on the
// signal-polling worker without the lock, so Ctrl-C, request_cancel and the
// budget stop it (BudgetExceededError). A refusal comes back as
// VeltraneError E-IDEAL-005 or E-IDEAL-006 with the engine's note, taken on
// the worker thread where the engine left it.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/ideal_objects.hpp"
#include "errors/errors.hpp"
#include "errors/ideal_errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "poly/resultant.hpp"

namespace veltrane::py {

namespace {

constexpr Param kRadicalParams[] = {Param::required("polys"), Param::optional("vars")};
constexpr Param kPrimaryDecompositionParams[] = {Param::required("polys"), Param::required("vars")};

[[noreturn]] void ideal_raise_value_error(const char* message) {
  PyErr_SetString(PyExc_ValueError, message);
  throw PythonError{};
}

// An engine answer with the refusal note its failure left on the worker.
template <class T>
struct IdealOutcome {
  Result<T, IdealFailure> result;
  std::optional<IdealRefusal> note;
};

template <class Work>
auto run_ideal_work(Work work) {
  auto outcome = run_with_signal_polling([&] {
    auto r = work();
    std::optional<IdealRefusal> note;
    if (!r.ok()) note = take_ideal_refusal();
    return IdealOutcome<std::decay_t<decltype(r.value())>>{std::move(r), std::move(note)};
  });
  if (!outcome.result.ok()) throw_exception(ideal_failure_to_pyerr(outcome.result.error(), outcome.note));
  return std::move(outcome.result).value();
}

// The free symbols of every polynomial, without duplicates, ascending by id.
std::vector<ExprId> radical_default_vars(PyObject* pool_object, const std::vector<ExprId>& polys) {
  SharedPoolBorrow borrow(pool_object);
  if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), polys)) {
    throw_exception(depth_error_to_pyerr(*deep));
  }
  std::vector<ExprId> vars;
  for (ExprId id : polys) {
    for (ExprId v : default_poly_vars(id, borrow.pool())) vars.push_back(v);
  }
  std::sort(vars.begin(), vars.end());
  vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
  return vars;
}

}  // namespace

PyObject* py_radical(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [polys_arg, vars_arg] = match_arguments("radical", kRadicalParams, args, kwargs);
  const std::vector<Ref> polys = expr_items_argument("polys", polys_arg);
  std::optional<std::vector<Ref>> vars;
  if (vars_arg != nullptr && vars_arg != Py_None) vars = expr_items_argument("vars", vars_arg);
  if (polys.empty()) ideal_raise_value_error("radical requires at least one polynomial");
  PyObject* pool_object = expr_pool_object(polys.front().get());
  const std::vector<ExprId> poly_ids = expr_item_ids(pool_object, polys);
  std::vector<ExprId> var_ids;
  if (!vars) {
    var_ids = radical_default_vars(pool_object, poly_ids);
    if (var_ids.empty()) ideal_raise_value_error("radical: no free symbols found to use as variables");
  } else {
    if (vars->empty()) ideal_raise_value_error("radical requires at least one variable");
    var_ids = expr_item_ids(pool_object, *vars);
  }
  std::vector<GbPoly> converted = exprs_to_gbpolys(pool_object, poly_ids, var_ids);
  GroebnerBasis basis = run_ideal_work([&] { return radical(std::move(converted), kLex); });
  const std::size_t n_vars = var_ids.size();
  return new_groebner_basis_object({std::move(basis), n_vars, std::move(var_ids), Ref::borrow(pool_object)});
}

PyObject* py_primary_decomposition(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [polys_arg, vars_arg] = match_arguments("primary_decomposition", kPrimaryDecompositionParams, args, kwargs);
  const std::vector<Ref> polys = expr_items_argument("polys", polys_arg);
  const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
  if (polys.empty() || vars.empty()) {
    ideal_raise_value_error("primary_decomposition requires at least one polynomial and one variable");
  }
  PyObject* pool_object = expr_pool_object(polys.front().get());
  const std::vector<ExprId> poly_ids = expr_item_ids(pool_object, polys);
  const std::vector<ExprId> var_ids = expr_item_ids(pool_object, vars);
  std::vector<GbPoly> converted = exprs_to_gbpolys(pool_object, poly_ids, var_ids);
  std::vector<PrimaryComponent> comps =
      run_ideal_work([&] { return primary_decomposition(std::move(converted), kLex); });
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(comps.size()))));
  for (std::size_t k = 0; k < comps.size(); ++k) {
    PyObject* item = new_primary_component_object({std::move(comps[k]), var_ids, Ref::borrow(pool_object)});
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item) != 0) throw PythonError{};
  }
  return list.release();
}

}  // namespace veltrane::py
