// The boolean side of the expression language for Python: the binary
// connective and quantifier constructors (And, Or, Not, Forall, Exists), the
// satisfiability decision and the SMT-LIB 2 exporter of the logic engine.
//
// The constructors intern exactly the node asked for: And(a, b) is neither
// flattened with a nested And nor reordered, and any expressions of one pool
// are accepted (predicate-ness is the engine's business when a formula is
// decided or exported). Two arguments from different pools are refused with
// ValueError before anything is interned.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "logic/formula.hpp"
#include "logic/smtlib.hpp"

namespace veltrane::py {

namespace {

constexpr Param kPairParams[] = {Param::required("a"), Param::required("b")};
constexpr Param kNotParams[] = {Param::required("a")};
constexpr Param kQuantifierParams[] = {Param::required("var"), Param::required("body")};
constexpr Param kSatParams[] = {Param::required("formula")};
constexpr Param kSmtParams[] = {Param::required("formula"), Param::optional("logic"), Param::keyword_only("check_sat"),
                                Param::keyword_only("get_model")};

// The two operands of a connective or quantifier, which must share a pool;
// the second is named in a wrong-type error, the pool mismatch is the
// same-ExprPool ValueError. Building a node takes deep operands.
std::pair<ExprHandle, ExprHandle> expr_pair(const char* first, PyObject* a, const char* second, PyObject* b) {
  ExprHandle x = operand_param(first, a);
  ExprHandle y = operand_param(second, b);
  if (x.pool.get() != y.pool.get()) {
    PyErr_SetString(PyExc_ValueError, "expressions must belong to the same ExprPool");
    throw PythonError{};
  }
  return {std::move(x), std::move(y)};
}

template <typename Build>
PyObject* intern_in_pool(PyObject* pool_object, Build build) {
  ExprId id;
  {
    SharedPoolBorrow borrow(pool_object);
    id = build(borrow.pool());
  }
  return new_expr_object(pool_object, id);
}

void require_shallow(const ExprPool& pool, ExprId id) {
  if (std::optional<PyException> deep = check_expr_depth(pool, id)) throw_exception(std::move(*deep));
}

bool flag_param(const char* name, PyObject* obj, bool fallback) {
  if (obj == nullptr) return fallback;
  return convert_argument(name, [&] { return bool_from_py(obj); });
}

}  // namespace

PyObject* py_and(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [a_arg, b_arg] = match_arguments("And", kPairParams, args, kwargs);
  auto [a, b] = expr_pair("a", a_arg, "b", b_arg);
  return intern_in_pool(a.pool.get(), [&](ExprPool& pool) { return pool.pred_and({a.id, b.id}); });
}

PyObject* py_or(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [a_arg, b_arg] = match_arguments("Or", kPairParams, args, kwargs);
  auto [a, b] = expr_pair("a", a_arg, "b", b_arg);
  return intern_in_pool(a.pool.get(), [&](ExprPool& pool) { return pool.pred_or({a.id, b.id}); });
}

PyObject* py_not(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [a_arg] = match_arguments("Not", kNotParams, args, kwargs);
  const ExprHandle a = operand_param("a", a_arg);
  return intern_in_pool(a.pool.get(), [&](ExprPool& pool) { return pool.pred_not(a.id); });
}

PyObject* py_forall(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [var_arg, body_arg] = match_arguments("Forall", kQuantifierParams, args, kwargs);
  auto [var, body] = expr_pair("var", var_arg, "body", body_arg);
  return intern_in_pool(var.pool.get(), [&](ExprPool& pool) { return pool.forall(var.id, body.id); });
}

PyObject* py_exists(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [var_arg, body_arg] = match_arguments("Exists", kQuantifierParams, args, kwargs);
  auto [var, body] = expr_pair("var", var_arg, "body", body_arg);
  return intern_in_pool(var.pool.get(), [&](ExprPool& pool) { return pool.exists(var.id, body.id); });
}

// False, True (empty witness), a dict of name → value text, or None when the
// engine cannot decide the formula.
PyObject* py_satisfiable(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [formula_arg] = match_arguments("satisfiable", kSatParams, args, kwargs);
  const ExprHandle formula = convert_argument("formula", [&] { return extract_expr_arg(formula_arg); });
  SatOutcome outcome;
  {
    SharedPoolBorrow borrow(formula.pool.get());
    require_shallow(borrow.pool(), formula.id);
    outcome = satisfiable(formula.id, borrow.pool());
  }
  switch (outcome.kind) {
    case SatOutcome::Kind::Unsatisfiable: Py_RETURN_FALSE;
    case SatOutcome::Kind::Unknown: Py_RETURN_NONE;
    case SatOutcome::Kind::Satisfiable: break;
  }
  if (outcome.witness.empty()) Py_RETURN_TRUE;
  Ref dict = Ref::steal(check(PyDict_New()));
  for (const auto& [name, value] : outcome.witness) {
    Ref key = Ref::steal(unicode_from_text(name));
    Ref text = Ref::steal(unicode_from_text(value));
    check_status(PyDict_SetItem(dict.get(), key.get(), text.get()));
  }
  return dict.release();
}

PyObject* py_to_smtlib(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [formula_arg, logic_arg, check_arg, model_arg] = match_arguments("to_smtlib", kSmtParams, args, kwargs);
  const ExprHandle formula = convert_argument("formula", [&] { return extract_expr_arg(formula_arg); });
  SmtlibOptions options;
  if (logic_arg != nullptr) {
    std::string logic = convert_argument("logic", [&] { return text_from_py(logic_arg); });
    if (logic != "auto") options.logic = std::move(logic);
  }
  options.check_sat = flag_param("check_sat", check_arg, true);
  options.get_model = flag_param("get_model", model_arg, true);
  Result<std::string, SmtlibError> script = [&] {
    SharedPoolBorrow borrow(formula.pool.get());
    require_shallow(borrow.pool(), formula.id);
    // The script writes every symbol occurrence of the formula out.
    if (std::optional<TextLimitError> e = check_written_text_length(borrow.pool(), formula.id)) {
      throw_exception(text_limit_error_to_pyerr(*e));
    }
    const ExprPool& pool = borrow.pool();
    return run_with_signal_polling([&] { return to_smtlib(formula.id, pool, options); });
  }();
  if (!script) throw_exception(smtlib_error_to_pyerr(script.error()));
  return unicode_from_text(*script);
}

}  // namespace veltrane::py
