// dsolve(equation, x, y, derivs, assumptions=None) for Python.
//
// The arguments are converted and checked with the interpreter lock held:
// every expression, the derivative symbols and an Assumptions object must
// belong to the pool of `equation` (PoolError otherwise), and an equation
// nested too deeply is refused. The engine then runs on the signal-polling
// worker with the pool borrowed and the lock released, so Ctrl-C and the
// caller's budget stop it (KeyboardInterrupt, BudgetExceededError). An
// engine refusal is a plain ValueError with the engine's text; an answer is
// a list with one dict per solution.

#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/assumptions_object.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "ode/dsolve/dsolve.hpp"

namespace veltrane::py {

namespace {

// Translates one ODE problem from Python into a DsolveProblem and the engine's solutions back into
// a list of dicts. Data moves from Python objects to handles, then to plain ids once the pools are
// known to match, since an id means something only within its own pool. The engine's Result and
// the formatted side conditions are stored outside the borrow's block, so the dicts are built
// after the pool is given back. The small helpers below pass on ownership of new references, and a
// failed Python call becomes a PythonError throw.
constexpr Param kDsolveParams[] = {Param::required("equation"), Param::required("x"), Param::required("y"),
                                   Param::required("derivs"), Param::optional("assumptions")};

ExprHandle dsolve_expr_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return extract_expr_arg(obj); });
}

// The derivative symbols as (pool object, id) pairs, pools checked later.
std::vector<ExprHandle> dsolve_derivs_param(PyObject* obj) {
  return convert_argument("derivs", [&] {
    std::vector<ExprHandle> out;
    for (const Ref& item : sequence_items(obj)) out.push_back(extract_expr_arg(item.get()));
    return out;
  });
}

// Takes over the caller's reference to value, even when the insert fails. A null value means the
// call that should have made it failed with a Python error set, so callers can pass such a call's
// result directly.
void set_item(PyObject* dict, const char* key, PyObject* value) {
  Ref owned = Ref::steal(value);
  if (!owned || PyDict_SetItemString(dict, key, owned.get()) != 0) throw PythonError{};
}

PyObject* string_list(const std::vector<std::string>& texts) {
  // The slots of a new list are null until filled; if a later step throws, the Ref frees the list
  // with the items stored so far.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) throw PythonError{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The explicit length keeps embedded null characters; text that is not valid UTF-8 gives null
    // and ends in the throw below.
    PyObject* s = PyUnicode_FromStringAndSize(texts[i].data(), static_cast<Py_ssize_t>(texts[i].size()));
    if (s == nullptr) throw PythonError{};
    // PyList_SetItem takes over the reference to s even on failure, so s needs no Ref.
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), s) != 0) throw PythonError{};
  }
  return list.release();
}

// The conditions and notes belong to the whole answer, not to one solution: with two solutions,
// both dicts carry the same texts, each in lists of its own.
PyObject* solution_dict(PyObject* pool_object, const OdeSolution& s, const std::vector<std::string>& conditions,
                        const std::vector<std::string>& notes) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) throw PythonError{};
  const bool explicit_form = s.form == SolutionForm::Explicit;
  auto expr_or_none = [&](bool present) {
    if (present) return new_expr_object(pool_object, s.expr);
    // set_item will drop one reference, so None needs an extra one here.
    Py_INCREF(Py_None);
    return Py_None;
  };
  // s.expr goes under exactly one of these two keys and the other holds None, so a caller can test
  // either key or read "form".
  set_item(dict.get(), "y_of_x", expr_or_none(explicit_form));
  set_item(dict.get(), "implicit_relation", expr_or_none(!explicit_form));
  set_item(dict.get(), "form", PyUnicode_FromString(explicit_form ? "explicit" : "implicit"));
  set_item(dict.get(), "constants", ids_to_expr_list(pool_object, s.constants));
  set_item(dict.get(), "method", PyUnicode_FromString(s.method));
  set_item(dict.get(), "side_conditions", string_list(conditions));
  set_item(dict.get(), "notes", string_list(notes));
  return dict.release();
}

[[noreturn]] void dsolve_failure_to_pyerr(const DsolveFailure& failure) {
  if (const auto* budget = std::get_if<BudgetExceeded>(&failure)) {
    throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *budget));
  }
  const std::string text = std::get<DsolveError>(failure).display();
  PyErr_SetString(PyExc_ValueError, text.c_str());
  throw PythonError{};
}

}  // namespace

PyObject* py_dsolve(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [equation_arg, x_arg, y_arg, derivs_arg, assumptions_arg] =
      match_arguments("dsolve", kDsolveParams, args, kwargs);
  const ExprHandle equation = dsolve_expr_param("equation", equation_arg);
  const ExprHandle x = dsolve_expr_param("x", x_arg);
  const ExprHandle y = dsolve_expr_param("y", y_arg);
  const std::vector<ExprHandle> derivs = dsolve_derivs_param(derivs_arg);
  PyObject* assumptions_obj = nullptr;
  if (assumptions_arg != nullptr && assumptions_arg != Py_None) {
    assumptions_obj = convert_argument("assumptions", [&] { return extract_assumptions_arg(assumptions_arg); });
  }

  PyObject* pool_object = equation.pool.get();
  require_same_pool(pool_object, x.pool.get());
  require_same_pool(pool_object, y.pool.get());
  for (const ExprHandle& d : derivs) require_same_pool(pool_object, d.pool.get());
  // Lives until the function returns, because facts below may refer into the borrowed record while
  // the engine runs.
  std::optional<SharedAssumptionsBorrow> assumptions;
  if (assumptions_obj != nullptr) {
    assumptions.emplace(assumptions_obj);
    require_same_pool(pool_object, assumptions->value().pool.get());
  }

  DsolveProblem problem;
  problem.x = x.id;
  problem.y = y.id;
  problem.equation = equation.id;
  for (const ExprHandle& d : derivs) problem.derivs.push_back(d.id);
  // Without assumptions the engine gets an empty fact list; this named vector gives the reference
  // below something to bind to.
  const std::vector<SideCondition> no_facts;
  const std::vector<SideCondition>& facts = assumptions ? assumptions->value().record.facts() : no_facts;

  std::optional<Result<DsolveResult, DsolveFailure>> result;
  std::vector<std::string> conditions;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    if (std::optional<DepthLimitError> deep = check_depth(pool, equation.id)) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    result.emplace(run_with_signal_polling([&] { return dsolve(problem, facts, pool); }));
    // Formatting needs the pool, so the conditions become strings while the borrow is still held.
    if (result->ok()) {
      for (const SideCondition& c : result->value().side_conditions)
        conditions.push_back(format_side_condition(pool, c));
    }
  }
  if (!result->ok()) dsolve_failure_to_pyerr(result->error());
  const DsolveResult& answer = result->value();
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(answer.solutions.size())));
  if (!list) throw PythonError{};
  // An answer without solutions gives an empty list, not an error. PyList_SetItem takes over each
  // dict, as in string_list.
  for (std::size_t i = 0; i < answer.solutions.size(); ++i) {
    PyObject* dict = solution_dict(pool_object, answer.solutions[i], conditions, answer.notes);
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict) != 0) throw PythonError{};
  }
  return list.release();
}

}  // namespace veltrane::py
