// laplace_transform, inverse_laplace_transform, fourier_transform,
// inverse_fourier_transform, z_transform, inverse_z_transform and
// transform_side_conditions: the integral transforms for Python. Each
// transform reads its three Expr arguments (the second and third must
// belong to the pool of the first, PoolError otherwise, and be symbols, the
// transform's two variables: TypeError naming them), borrows that pool,
// runs the depth guard on all three, and makes the engine call on the
// signal-polling worker (binding/interruptible.hpp), so the lock is released
// and Ctrl-C stops it.
//
// The bindings keep, per thread, the rendered side conditions of the last
// transform that reached the engine (also when the engine then failed);
// z_transform leaves them as they were. transform_side_conditions returns a
// copy. The engine's own list lives on the thread that ran the engine, so
// the worker hands it back with the answer.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "transform/fourier.hpp"
#include "transform/laplace.hpp"
#include "transform/side_conditions.hpp"
#include "transform/ztransform.hpp"

namespace veltrane::py {

namespace {

thread_local std::vector<std::string> last_transform_side_conditions;

using TransformEngine = Result<ExprId, TransformError> (*)(ExprId, ExprId, ExprId, ExprPool&);

struct TransformCall {
  Result<ExprId, TransformError> result;
  std::vector<SideCondition> conditions;
};

PyObject* transform_with(const char* function, const Param (&params)[3], TransformEngine engine,
                         bool publishes_conditions, PyObject* args, PyObject* kwargs) {
  auto [first_arg, second_arg, third_arg] = match_arguments(function, params, args, kwargs);
  const ExprHandle first = convert_argument(params[0].name, [&] { return extract_expr_arg(first_arg); });
  PyObject* pool_object = first.pool.get();
  const ExprId second = convert_argument(params[1].name, [&] { return expr_arg_in_pool(pool_object, second_arg); });
  const ExprId third = convert_argument(params[2].name, [&] { return expr_arg_in_pool(pool_object, third_arg); });
  require_symbol(pool_object, params[1].name, second);
  require_symbol(pool_object, params[2].name, third);
  std::optional<TransformCall> call;
  {
    SharedPoolBorrow borrow(pool_object);
    for (ExprId id : {first.id, second, third}) {
      if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), id)) throw_exception(std::move(*deep));
    }
    ExprPool& pool = borrow.pool();
    call.emplace(run_with_signal_polling([&] {
      // The list of this engine thread starts empty, whichever thread runs the call.
      (void)take_transform_side_conditions();
      Result<ExprId, TransformError> r = engine(first.id, second, third, pool);
      return TransformCall{std::move(r), take_transform_side_conditions()};
    }));
    if (publishes_conditions) {
      std::vector<std::string> rendered;
      for (const SideCondition& c : call->conditions) rendered.push_back(format_side_condition(pool, c));
      last_transform_side_conditions = std::move(rendered);
    }
  }
  if (!call->result.ok()) {
    const TransformError& e = call->result.error();
    if (e.kind == TransformError::Kind::Budget) {
      throw_exception(
          budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget.value_or(BudgetExceeded::cancelled())));
    }
    PyErr_SetString(PyExc_ValueError, e.display().c_str());
    throw PythonError{};
  }
  return new_expr_object(pool_object, call->result.value());
}

constexpr Param kLaplaceParams[] = {Param::required("f"), Param::required("t"), Param::required("s")};
constexpr Param kInverseLaplaceParams[] = {Param::required("big_f"), Param::required("s"), Param::required("t")};
constexpr Param kFourierParams[] = {Param::required("f"), Param::required("x"), Param::required("xi")};
constexpr Param kInverseFourierParams[] = {Param::required("g"), Param::required("xi"), Param::required("x")};
constexpr Param kZParams[] = {Param::required("a"), Param::required("n"), Param::required("z")};
constexpr Param kInverseZParams[] = {Param::required("big_x"), Param::required("z"), Param::required("n")};

}  // namespace

PyObject* py_laplace_transform(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return transform_with("laplace_transform", kLaplaceParams, &laplace_transform, true, args, kwargs);
}

PyObject* py_inverse_laplace_transform(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return transform_with("inverse_laplace_transform", kInverseLaplaceParams, &inverse_laplace_transform, true, args,
                        kwargs);
}

PyObject* py_fourier_transform(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return transform_with("fourier_transform", kFourierParams, &fourier_transform, true, args, kwargs);
}

PyObject* py_inverse_fourier_transform(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return transform_with("inverse_fourier_transform", kInverseFourierParams, &inverse_fourier_transform, true, args,
                        kwargs);
}

PyObject* py_z_transform(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return transform_with("z_transform", kZParams, &z_transform, false, args, kwargs);
}

PyObject* py_inverse_z_transform(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return transform_with("inverse_z_transform", kInverseZParams, &inverse_z_transform, true, args, kwargs);
}

PyObject* py_transform_side_conditions(PyObject* /*module*/) { return texts_to_pylist(last_transform_side_conditions); }

}  // namespace veltrane::py
