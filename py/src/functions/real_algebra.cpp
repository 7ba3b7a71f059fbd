// decide, cad_project and cad_lift: the decision of quantified sentences
// over the reals, and the projection and lifting steps of the cylindrical
// algebraic decomposition, for Python. decide answers (truth, witness): the
// witness maps each bound symbol's name to its exact rational text ("1/3",
// "-1"), or is None (universal sentences, or a root that is not rational). Every element of `polys`
// must come from the pool of the variable (ValueError otherwise, before any
// engine work); cad_lift's main_var must be a symbol (TypeError naming it);
// the nesting depth of every argument is checked with the lock held; the engine call then runs on the signal-polling
// worker, so Ctrl-C, request_cancel and the budget stop it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/root_interval_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "real/cad.hpp"

namespace veltrane::py {

namespace {

struct CadArgs {
  PyObject* pool_object = nullptr;  // borrowed from the variable
  std::vector<ExprId> polys;
  ExprId var = 0;
};

CadArgs cad_args(const char* function, const char* var_name, PyObject* args, PyObject* kwargs) {
  const Param params[] = {Param::required("polys"), Param::required(var_name)};
  auto [polys_arg, var_arg] = match_arguments(function, params, args, kwargs);
  const std::vector<Ref> items = expr_items_argument("polys", polys_arg);
  const ExprHandle var = convert_argument(var_name, [&] { return extract_expr_arg(var_arg); });
  CadArgs out;
  out.pool_object = var.pool.get();
  out.var = var.id;
  for (const Ref& item : items) {
    if (expr_pool_object(item.get()) != out.pool_object) {
      const std::string message = std::string(function) + " expects all Expr in the same ExprPool";
      PyErr_SetString(PyExc_ValueError, message.c_str());
      throw PythonError{};
    }
    out.polys.push_back(expr_arg_in_pool(out.pool_object, item.get()));
  }
  return out;
}

void cad_check_depth(const ExprPool& pool, const CadArgs& a) {
  std::vector<ExprId> all = a.polys;
  all.push_back(a.var);
  if (std::optional<DepthLimitError> e = check_depth_all(pool, all)) throw_exception(depth_error_to_pyerr(*e));
}

}  // namespace

PyObject* py_cad_project(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  const CadArgs a = cad_args("cad_project", "elim_var", args, kwargs);
  std::optional<Result<std::vector<ExprId>, CadError>> result;
  {
    SharedPoolBorrow borrow(a.pool_object);
    cad_check_depth(borrow.pool(), a);
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return cad_project(a.polys, a.var, pool); }));
  }
  if (!result->ok()) throw_exception(cad_error_to_pyerr(result->error()));
  return ids_to_expr_list(a.pool_object, result->value());
}

PyObject* py_cad_lift(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  const CadArgs a = cad_args("cad_lift", "main_var", args, kwargs);
  // The projection refuses a non-symbol with its own E-RES-002; the lifting
  // would read the variable as a foreign symbol of the polynomials.
  require_symbol(a.pool_object, "main_var", a.var);
  std::optional<Result<std::vector<RootInterval>, CadError>> result;
  {
    SharedPoolBorrow borrow(a.pool_object);
    cad_check_depth(borrow.pool(), a);
    const ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return cad_lift(a.polys, a.var, pool); }));
  }
  if (!result->ok()) throw_exception(cad_error_to_pyerr(result->error()));
  return root_intervals_to_pylist(std::move(result->value()));
}

PyObject* py_decide(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  const Param params[] = {Param::required("formula")};
  auto [formula_arg] = match_arguments("decide", params, args, kwargs);
  const ExprHandle formula = convert_argument("formula", [&] { return extract_expr_arg(formula_arg); });
  PyObject* pool_object = formula.pool.get();
  std::optional<Result<CadDecision, CadError>> result;
  std::vector<std::pair<std::string, std::string>> witness;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    if (std::optional<DepthLimitError> e = check_depth_all(pool, {formula.id})) {
      throw_exception(depth_error_to_pyerr(*e));
    }
    result.emplace(run_with_signal_polling([&] { return cad_decide(formula.id, pool); }));
    if (result->ok() && result->value().witness) {
      for (const auto& [id, value] : *result->value().witness) {
        const std::optional<std::string> name = symbol_name(pool, id);
        if (!name) {
          PyErr_SetString(PyExc_TypeError, "CAD witness uses non-symbol ExprId (internal error)");
          throw PythonError{};
        }
        witness.emplace_back(*name, value.get_str());
      }
    }
  }
  if (!result->ok()) throw_exception(cad_error_to_pyerr(result->error()));
  Ref truth = Ref::borrow(result->value().truth ? Py_True : Py_False);
  Ref second = Ref::borrow(Py_None);
  if (result->value().witness) {
    second = Ref::steal(check(PyDict_New()));
    for (const auto& [name, text] : witness) {
      Ref value = Ref::steal(check(PyUnicode_FromString(text.c_str())));
      check_status(PyDict_SetItemString(second.get(), name.c_str(), value.get()));
    }
  }
  return check(PyTuple_Pack(2, truth.get(), second.get()));
}

}  // namespace veltrane::py
