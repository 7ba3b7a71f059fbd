// sum_indefinite, sum_definite, product_indefinite and product_definite for
// Python.
//
// Every argument is an Expr of the pool of `expr` (the bounds may also be
// Python ints or Fractions); an Expr of another pool raises PoolError before
// the engine runs, and `k` must be a symbol. Only `expr` passes the depth
// guard. The engine runs on the signal-polling worker without the
// interpreter lock, under the caller's budget, so Ctrl-C and budgets stop a
// long search. A success is a DerivedResult with the engine's one step and
// the certificate record of the call: the sum record (none for a sum to
// infinity), the definite-product record, nothing for an indefinite product.
// A budget stop raises BudgetExceededError, other failures SumError or
// ProductError with their codes.

#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "sum/product.hpp"
#include "sum/sum_definite.hpp"
#include "sum/sum_indefinite.hpp"

namespace veltrane::py {

namespace {

constexpr Param kIndefiniteParams[] = {Param::required("expr"), Param::required("k")};
constexpr Param kDefiniteParams[] = {Param::required("expr"), Param::required("k"), Param::required("lo"),
                                     Param::required("hi")};

struct SumArgs {
  ExprHandle expr;
  ExprId k = 0;
  ExprId lo = 0;
  ExprId hi = 0;
};

SumArgs sum_args(PyObject* expr_arg, PyObject* k_arg, PyObject* lo_arg, PyObject* hi_arg) {
  SumArgs out{convert_argument("expr", [&] { return extract_expr_arg(expr_arg); })};
  PyObject* pool_object = out.expr.pool.get();
  const ExprHandle k = convert_argument("k", [&] { return extract_expr_arg(k_arg); });
  require_same_pool(pool_object, k.pool.get());
  require_symbol(pool_object, "k", k.id);
  out.k = k.id;
  if (lo_arg != nullptr) out.lo = value_argument(pool_object, "lo", lo_arg);
  if (hi_arg != nullptr) out.hi = value_argument(pool_object, "hi", hi_arg);
  return out;
}

// Runs the engine call on the worker after the depth guard on expr.
template <class Call>
auto run_engine(const SumArgs& a, Call&& call) {
  SharedPoolBorrow borrow(a.expr.pool.get());
  if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {a.expr.id})) {
    throw_exception(depth_error_to_pyerr(*deep));
  }
  ExprPool& pool = borrow.pool();
  return run_with_signal_polling([&] { return call(pool); });
}

template <class E>
[[noreturn]] void raise_engine_error(const E& e, ExcId cls) {
  if (e.budget) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.budget));
  throw_exception(coded_exception(cls, e.code(), e.display(), e.remediation()));
}

}  // namespace

PyObject* py_sum_indefinite(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, k_arg] = match_arguments("sum_indefinite", kIndefiniteParams, args, kwargs);
  const SumArgs a = sum_args(expr_arg, k_arg, nullptr, nullptr);
  Result<DerivationLog, SumError> r =
      run_engine(a, [&](ExprPool& pool) { return sum_indefinite(a.expr.id, a.k, pool); });
  if (!r.ok()) raise_engine_error(r.error(), ExcId::SumError);
  DerivedResultValue value = make_derived_result(std::move(r.value()), a.expr.pool.get(), 0, 0);
  value.sum_record = SumRecord{a.expr.id, a.k, std::nullopt};
  return new_derived_result_object(std::move(value));
}

PyObject* py_sum_definite(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, k_arg, lo_arg, hi_arg] = match_arguments("sum_definite", kDefiniteParams, args, kwargs);
  const SumArgs a = sum_args(expr_arg, k_arg, lo_arg, hi_arg);
  std::optional<ExprId> infinity;
  Result<DerivationLog, SumError> r = run_engine(a, [&](ExprPool& pool) {
    infinity = pool.pos_infinity();
    return sum_definite(a.expr.id, a.k, a.lo, a.hi, pool);
  });
  if (!r.ok()) raise_engine_error(r.error(), ExcId::SumError);
  DerivedResultValue value = make_derived_result(std::move(r.value()), a.expr.pool.get(), 0, 0);
  if (a.hi != infinity) value.sum_record = SumRecord{a.expr.id, a.k, std::make_pair(a.lo, a.hi)};
  return new_derived_result_object(std::move(value));
}

PyObject* py_product_indefinite(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, k_arg] = match_arguments("product_indefinite", kIndefiniteParams, args, kwargs);
  const SumArgs a = sum_args(expr_arg, k_arg, nullptr, nullptr);
  Result<DerivationLog, ProductError> r =
      run_engine(a, [&](ExprPool& pool) { return product_indefinite(a.expr.id, a.k, pool); });
  if (!r.ok()) raise_engine_error(r.error(), ExcId::ProductError);
  return new_derived_result_object(make_derived_result(std::move(r.value()), a.expr.pool.get(), 0, 0));
}

PyObject* py_product_definite(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, k_arg, lo_arg, hi_arg] = match_arguments("product_definite", kDefiniteParams, args, kwargs);
  const SumArgs a = sum_args(expr_arg, k_arg, lo_arg, hi_arg);
  Result<DerivationLog, ProductError> r =
      run_engine(a, [&](ExprPool& pool) { return product_definite(a.expr.id, a.k, a.lo, a.hi, pool); });
  if (!r.ok()) raise_engine_error(r.error(), ExcId::ProductError);
  DerivedResultValue value = make_derived_result(std::move(r.value()), a.expr.pool.get(), 0, 0);
  value.product_record = ProductRecord{a.expr.id, a.k, a.lo, a.hi};
  return new_derived_result_object(std::move(value));
}

}  // namespace veltrane::py
