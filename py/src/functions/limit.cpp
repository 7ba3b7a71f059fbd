// limit(expr, var, point, dir=None): the limit engine for Python, as a
// DerivedResult whose derivation is empty unless the value was computed in
// each sign case of a parameter. The engine runs on the
// signal-polling worker (binding/interruptible.hpp) without the interpreter
// lock, under the caller's budget; every expression argument passes the depth
// guard first (a deep point would be substituted into expr). The budget stop
// and the sign note of the computation travel back in its answer.
// var must be a symbol (TypeError naming it).

#include <optional>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "calculus/limits.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

namespace {

constexpr Param kLimitParams[] = {Param::required("expr"), Param::required("var"), Param::required("point"),
                                  Param::optional("dir")};

ExprHandle limit_expr_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return extract_expr_arg(obj); });
}

// "+" is Plus and "-" Minus after trimming white space; None, an omitted
// dir and any other text are two-sided.
LimitDirection limit_direction_from_py(PyObject* dir) {
  if (dir == nullptr || dir == Py_None) return LimitDirection::TwoSided;
  if (!PyUnicode_Check(dir)) {
    convert_argument("dir", [&] { raise_conversion_error(dir, "PyString"); });
  }
  Ref trimmed = Ref::steal(check(PyObject_CallMethod(dir, "strip", nullptr)));
  if (PyUnicode_CompareWithASCIIString(trimmed.get(), "+") == 0) return LimitDirection::Plus;
  if (PyUnicode_CompareWithASCIIString(trimmed.get(), "-") == 0) return LimitDirection::Minus;
  return LimitDirection::TwoSided;
}

}  // namespace

PyObject* py_limit(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg, point_arg, dir_arg] = match_arguments("limit", kLimitParams, args, kwargs);
  const ExprHandle expr = limit_expr_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  const ExprHandle var = limit_expr_param("var", var_arg);
  require_same_pool(pool_object, var.pool.get());
  require_symbol(pool_object, "var", var.id);
  const ExprHandle point{Ref::borrow(pool_object), value_argument(pool_object, "point", point_arg)};
  const LimitDirection direction = limit_direction_from_py(dir_arg);
  std::optional<LimitAnswer> answer;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {expr.id, var.id, point.id})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    answer.emplace(
        run_with_signal_polling([&] { return limit_with_notes(expr.id, var.id, point.id, direction, pool); }));
  }
  if (!answer->result.ok())
    throw_exception(limit_error_to_pyerr(answer->result.error(), answer->report, answer->sign_note));
  // A value computed case by case says so: one step per parameter, from the
  // parameter to the value it had in every sign case.
  DerivationLog log{answer->result.value(), {}};
  for (ExprId p : answer->sign_cases) {
    log.push(DerivationStep{
        "limit: the same value for parameter > 0, parameter < 0 and parameter = 0", p, answer->result.value(), {}});
  }
  DerivedResultValue value = make_derived_result(std::move(log), pool_object, 0, 0);
  value.limit_record = LimitRecord{expr.id,
                                   var.id,
                                   point.id,
                                   answer->result.value(),
                                   static_cast<std::uint8_t>(direction),
                                   answer->numerically_confirmed};
  return new_derived_result_object(std::move(value));
}

}  // namespace veltrane::py
