// multilimit(f, x, y, a, b): the limit of f as (x, y) → (a, b) as a
// dictionary: {"status": "value", "value": Expr}, {"status": "dne",
// "path_a": {...}, "path_b": {...}} with two paths whose limits differ, or
// {"status": "undecided"}; a search the budget or Ctrl-C stopped raises
// BudgetExceededError (or KeyboardInterrupt). The engine runs on the
// signal-polling worker (binding/interruptible.hpp) without the interpreter
// lock. Every expression argument passes the depth guard first and must
// live in the pool of f.

#include <optional>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "calculus/multilimit.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

namespace {

constexpr Param kMultilimitParams[] = {Param::required("f"), Param::required("x"), Param::required("y"),
                                       Param::required("a"), Param::required("b")};

void multilimit_put(PyObject* dict, const char* key, PyObject* value) {
  Ref owned = Ref::steal(check(value));
  if (PyDict_SetItemString(dict, key, owned.get()) != 0) throw PythonError{};
}

PyObject* multilimit_path_dict(PyObject* pool_object, const PathValue& path) {
  Ref dict = Ref::steal(check(PyDict_New()));
  multilimit_put(dict.get(), "description", unicode_from_text(path.description));
  multilimit_put(dict.get(), "value", new_expr_object(pool_object, path.value));
  multilimit_put(dict.get(), "value_numeric", PyFloat_FromDouble(path.value_numeric));
  return dict.release();
}

}  // namespace

PyObject* py_multilimit(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [f_arg, x_arg, y_arg, a_arg, b_arg] = match_arguments("multilimit", kMultilimitParams, args, kwargs);
  const ExprHandle f = convert_argument("f", [&] { return extract_expr_arg(f_arg); });
  PyObject* pool_object = f.pool.get();
  const ExprHandle x{Ref::borrow(pool_object), symbol_argument(pool_object, "x", x_arg)};
  const ExprHandle y{Ref::borrow(pool_object), symbol_argument(pool_object, "y", y_arg)};
  const ExprHandle a{Ref::borrow(pool_object), value_argument(pool_object, "a", a_arg)};
  const ExprHandle b{Ref::borrow(pool_object), value_argument(pool_object, "b", b_arg)};
  std::optional<MultiLimitOutcome> outcome;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {f.id, x.id, y.id, a.id, b.id})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    outcome.emplace(run_with_signal_polling([&] { return multilimit(f.id, x.id, y.id, a.id, b.id, pool); }));
  }
  if (outcome->stop) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *outcome->stop));
  Ref dict = Ref::steal(check(PyDict_New()));
  switch (outcome->kind) {
    case MultiLimitOutcome::Kind::Value:
      multilimit_put(dict.get(), "status", PyUnicode_FromString("value"));
      multilimit_put(dict.get(), "value", new_expr_object(pool_object, outcome->value));
      break;
    case MultiLimitOutcome::Kind::Dne:
      multilimit_put(dict.get(), "status", PyUnicode_FromString("dne"));
      multilimit_put(dict.get(), "path_a", multilimit_path_dict(pool_object, outcome->path_a));
      multilimit_put(dict.get(), "path_b", multilimit_path_dict(pool_object, outcome->path_b));
      break;
    case MultiLimitOutcome::Kind::Undecided:
      multilimit_put(dict.get(), "status", PyUnicode_FromString("undecided"));
      break;
  }
  return dict.release();
}

}  // namespace veltrane::py
