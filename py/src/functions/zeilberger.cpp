// zeilberger(term, n, k, *, limits=None, max_order=4, max_degree=16,
// minimal=False): the creative-telescoping search, the telescoped G = R·F
// and the boundary verdict for the range, packed into a
// ZeilbergerCertificate. verify_wz_pair(f, g, n, k): whether (f, g) is a
// Wilf–Zeilberger pair.
//
// Every Expr argument passes the depth guard. Both run the engine on the
// signal-polling worker (binding/interruptible.hpp)
// without the interpreter lock, under the caller's budget. Every Expr
// argument must belong to the pool of the first one (PoolError otherwise),
// and n and k must be symbols (TypeError naming the argument).
// A search stopped by the budget raises BudgetExceededError, every other
// failure HolonomicError with its code.

#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/zeilberger_certificate_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "holonomic/boundary.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

namespace {

constexpr Param kZeilbergerParams[] = {
    Param::required("term"),
    Param::required("n"),
    Param::required("k"),
    Param::keyword_only("limits"),
    Param::keyword_only("max_order"),
    Param::keyword_only("max_degree"),
    Param::keyword_only("minimal"),
};

constexpr Param kWzParams[] = {Param::required("f"), Param::required("g"), Param::required("n"), Param::required("k")};

ExprId zeilberger_expr_in_pool(const char* name, PyObject* pool_object, PyObject* obj) {
  const ExprHandle h = convert_argument(name, [&] { return extract_expr_arg(obj); });
  require_same_pool(pool_object, h.pool.get());
  return h.id;
}

struct ZeilbergerOutcome {
  Result<ZeilbergerRelation, HolonomicError> relation;
  std::string derivation;
  ExprId boundary_term = 0;
  BoundaryAnalysis boundary;
};

}  // namespace

PyObject* py_zeilberger(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [term_arg, n_arg, k_arg, limits_arg, order_arg, degree_arg, minimal_arg] =
      match_arguments("zeilberger", kZeilbergerParams, args, kwargs);
  const ExprHandle term = convert_argument("term", [&] { return extract_expr_arg(term_arg); });
  PyObject* pool_object = term.pool.get();
  const ExprId n = zeilberger_expr_in_pool("n", pool_object, n_arg);
  const ExprId k = zeilberger_expr_in_pool("k", pool_object, k_arg);
  require_symbol(pool_object, "n", n);
  require_symbol(pool_object, "k", k);
  std::optional<std::pair<ExprId, ExprId>> limits;
  if (limits_arg != nullptr && limits_arg != Py_None) {
    if (!PyTuple_Check(limits_arg)) {
      convert_argument("limits", [&] { raise_conversion_error(limits_arg, "PyTuple"); });
    }
    if (PyTuple_Size(limits_arg) != 2) {
      PyErr_Format(PyExc_TypeError, "argument 'limits': expected a tuple of 2 items, got %zd",
                   PyTuple_Size(limits_arg));
      throw PythonError{};
    }
    const ExprId lo = expr_or_int_to_id(pool_object, PyTuple_GetItem(limits_arg, 0), "limits[0]");
    const ExprId hi = expr_or_int_to_id(pool_object, PyTuple_GetItem(limits_arg, 1), "limits[1]");
    limits.emplace(lo, hi);
  }
  ZeilbergerOpts opts;
  if (order_arg != nullptr) opts.max_order = unsigned_argument("max_order", [&] { return u64_from_py(order_arg); });
  if (degree_arg != nullptr) {
    opts.max_degree = unsigned_argument("max_degree", [&] { return u64_from_py(degree_arg); });
  }
  const bool minimal = minimal_arg != nullptr && convert_argument("minimal", [&] { return bool_from_py(minimal_arg); });
  std::optional<ZeilbergerOutcome> outcome;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    if (!limits) limits = zeilberger_zero_pair(n, pool);
    // The limits are rendered into the verdict's texts: nested deeper than
    // the guard allows, they are refused before anything walks them.
    if (std::optional<DepthLimitError> deep = check_depth_all(pool, {term.id, n, k, limits->first, limits->second})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    outcome.emplace(run_with_signal_polling([&] {
      ZeilbergerOutcome out{zeilberger(term.id, n, k, pool, opts, minimal), {}, 0, {}};
      if (!out.relation.ok()) return out;
      const ZeilbergerRelation& rel = *out.relation;
      out.derivation = fmt_derivation_log(rel.steps, pool);
      out.boundary_term = zeilberger_mul_simplify(rel, term.id, pool);
      out.boundary = zeilberger_boundary(rel, term.id, n, k, limits, pool);
      return out;
    }));
  }
  if (!outcome->relation.ok()) {
    const HolonomicError& e = outcome->relation.error();
    if (e.budget) set_last_budget_exceeded(e.budget);
    throw_exception(
        budget_first(e, [](const HolonomicError& x) { return engine_error_to_pyerr_as(ExcId::HolonomicError, x); }));
  }
  ZeilbergerCertificateValue value;
  value.pool = Ref::borrow(pool_object);
  value.term = term.id;
  value.n = n;
  value.k = k;
  value.k_lo = limits->first;
  value.k_hi = limits->second;
  value.relation = std::move(outcome->relation).value();
  value.boundary_term = outcome->boundary_term;
  value.derivation = std::move(outcome->derivation);
  value.boundary = std::move(outcome->boundary);
  return new_zeilberger_certificate_object(std::move(value));
}

PyObject* py_verify_wz_pair(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [f_arg, g_arg, n_arg, k_arg] = match_arguments("verify_wz_pair", kWzParams, args, kwargs);
  const ExprHandle f = convert_argument("f", [&] { return extract_expr_arg(f_arg); });
  PyObject* pool_object = f.pool.get();
  const ExprId g = zeilberger_expr_in_pool("g", pool_object, g_arg);
  const ExprId n = zeilberger_expr_in_pool("n", pool_object, n_arg);
  const ExprId k = zeilberger_expr_in_pool("k", pool_object, k_arg);
  require_symbol(pool_object, "n", n);
  require_symbol(pool_object, "k", k);
  bool answer = false;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    if (std::optional<DepthLimitError> deep = check_depth_all(pool, {f.id, g, n, k})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    answer = run_with_signal_polling([&] { return verify_wz_pair(f.id, g, n, k, pool); });
  }
  return PyBool_FromLong(answer ? 1 : 0);
}

}  // namespace veltrane::py
