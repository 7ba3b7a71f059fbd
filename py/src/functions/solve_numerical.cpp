// solve_numerical: the real solutions of a square polynomial system by
// homotopy continuation, one CertifiedSolution each. Arguments are read with
// the lock held (every Expr must be of the first equation's pool: PoolError
// otherwise; nesting depth checked; the precision must be a valid ball
// precision); the continuation runs on the signal-polling worker, so Ctrl-C,
// request_cancel and the budget stop it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/certified_solution_object.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "solver/homotopy_solve.hpp"

namespace veltrane::py {

namespace {

// An unsigned 32-bit precision; a negative value is out of range as well.
std::uint32_t solve_numerical_prec(PyObject* obj) {
  try {
    return u32_from_py(obj);
  } catch (const PythonError&) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError) != 0) {
      PyErr_Clear();
      PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    throw;
  }
}

}  // namespace

PyObject* py_solve_numerical(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("equations"), Param::required("vars"),
                               Param::keyword_only("max_bezout_paths"), Param::keyword_only("certify_prec_bits")};
  auto [equations_arg, vars_arg, paths_arg, prec_arg] = match_arguments("solve_numerical", kParams, args, kwargs);
  const std::vector<Ref> equations = expr_items_argument("equations", equations_arg);
  const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
  HomotopyOpts opts;
  if (paths_arg != nullptr && paths_arg != Py_None) {
    opts.max_bezout_paths = convert_argument("max_bezout_paths", [&] { return u64_from_py(paths_arg); });
  }
  if (prec_arg != nullptr && prec_arg != Py_None) {
    opts.certify_prec_bits = convert_argument("certify_prec_bits", [&] { return solve_numerical_prec(prec_arg); });
  }
  if (equations.empty() || vars.empty()) {
    PyErr_SetString(PyExc_ValueError, "solve_numerical requires at least one equation and one variable");
    throw PythonError{};
  }
  check_precision_bits(opts.certify_prec_bits);
  PyObject* pool_object = expr_pool_object(equations.front().get());
  const std::vector<ExprId> equation_ids = expr_item_ids(pool_object, equations);
  std::vector<ExprId> var_ids = expr_item_ids(pool_object, vars);
  require_distinct_symbols(pool_object, "vars", var_ids);
  std::optional<Result<HomotopySolutions, HomotopyError>> outcome;
  {
    SharedPoolBorrow borrow(pool_object);
    std::vector<ExprId> all = equation_ids;
    all.insert(all.end(), var_ids.begin(), var_ids.end());
    if (std::optional<DepthLimitError> e = check_depth_all(borrow.pool(), all)) {
      throw_exception(depth_error_to_pyerr(*e));
    }
    const ExprPool& pool = borrow.pool();
    outcome.emplace(run_with_signal_polling([&] { return homotopy_solve(equation_ids, var_ids, pool, opts); }));
  }
  if (!outcome->ok()) throw_exception(homotopy_error_to_pyerr(outcome->error()));
  warn_homotopy_incomplete(outcome->value().paths_given_up, outcome->value().paths,
                           outcome->value().finiteness_unproven, outcome->value().out_of_range);
  std::vector<CertifiedSolution>& sols = outcome->value().solutions;
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(sols.size()))));
  for (std::size_t i = 0; i < sols.size(); ++i) {
    PyObject* item = new_certified_solution_object({std::move(sols[i]), var_ids, Ref::borrow(pool_object)});
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
  }
  return list.release();
}

}  // namespace veltrane::py
