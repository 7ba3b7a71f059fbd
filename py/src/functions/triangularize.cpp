// triangularize: the triangular decomposition of a polynomial system for
// Python, one RegularChain per component. The equations and variables are
// converted with the lock held (every Expr must be of the first equation's
// pool: PoolError otherwise; nesting depth checked); the decomposition runs
// on the signal-polling worker, which also takes the thread's refusal record
// there, so that a refusal maps to E-SOLVE-004 and any other "not a
// polynomial" failure to E-SOLVE-001.

#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/regular_chain_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "solver/triangularize.hpp"

namespace veltrane::py {

namespace {

struct TriangularizeOutcome {
  Result<std::vector<RegularChain>, SolverError> result;
  std::optional<TriangularizeError> refusal;
};

PyException triangularize_error_to_pyerr(const SolverError& e, const std::optional<TriangularizeError>& refusal) {
  if (e.kind == SolverError::Kind::NotPolynomial && refusal) {
    return engine_error_to_pyerr_as(ExcId::SolverError, *refusal);
  }
  return solve_error_to_pyerr_as(ExcId::SolverError, e);
}

}  // namespace

PyObject* py_triangularize(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("equations"), Param::required("vars")};
  auto [equations_arg, vars_arg] = match_arguments("triangularize", kParams, args, kwargs);
  const std::vector<Ref> equations = expr_items_argument("equations", equations_arg);
  const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
  if (equations.empty() || vars.empty()) {
    PyErr_SetString(PyExc_ValueError, "triangularize requires at least one equation and one variable");
    throw PythonError{};
  }
  PyObject* pool_object = expr_pool_object(equations.front().get());
  const std::vector<ExprId> equation_ids = expr_item_ids(pool_object, equations);
  std::vector<ExprId> var_ids = expr_item_ids(pool_object, vars);
  require_distinct_symbols(pool_object, "vars", var_ids);
  std::optional<TriangularizeOutcome> outcome;
  {
    SharedPoolBorrow borrow(pool_object);
    std::vector<ExprId> all = equation_ids;
    all.insert(all.end(), var_ids.begin(), var_ids.end());
    if (std::optional<DepthLimitError> e = check_depth_all(borrow.pool(), all)) {
      throw_exception(depth_error_to_pyerr(*e));
    }
    const ExprPool& pool = borrow.pool();
    outcome.emplace(run_with_signal_polling([&] {
      Result<std::vector<RegularChain>, SolverError> r = triangularize(equation_ids, var_ids, pool);
      std::optional<TriangularizeError> refusal = regular_chains_tls();
      return TriangularizeOutcome{std::move(r), std::move(refusal)};
    }));
  }
  if (!outcome->result.ok()) throw_exception(triangularize_error_to_pyerr(outcome->result.error(), outcome->refusal));
  std::vector<RegularChain>& chains = outcome->result.value();
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(chains.size()))));
  for (std::size_t i = 0; i < chains.size(); ++i) {
    PyObject* item = new_regular_chain_object({std::move(chains[i]), var_ids, Ref::borrow(pool_object)});
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
  }
  return list.release();
}

}  // namespace veltrane::py
