// telescope2d(term, n, j, k, *, max_order=2, max_a_degree=2,
// max_cert_degree=3) and telescope_md(term, n, indices, *, max_order=2,
// max_a_degree=2, max_cert_degree=2): the multi-index creative-telescoping
// search, packed into a Telescoping2dCertificate or a
// TelescopingMdCertificate.
//
// Every Expr argument must belong to the pool of `term` (PoolError
// otherwise) and passes the depth guard. The search runs on the
// signal-polling worker (binding/interruptible.hpp) without the interpreter
// lock, under the caller's budget: a search stopped by the budget or by
// Ctrl-C raises BudgetExceededError, every other failure HolonomicError
// with its code.

#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/telescoping_certificate_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

namespace {

constexpr Param kTelescope2dParams[] = {
    Param::required("term"),
    Param::required("n"),
    Param::required("j"),
    Param::required("k"),
    Param::keyword_only("max_order"),
    Param::keyword_only("max_a_degree"),
    Param::keyword_only("max_cert_degree"),
};

constexpr Param kTelescopeMdParams[] = {
    Param::required("term"),
    Param::required("n"),
    Param::required("indices"),
    Param::keyword_only("max_order"),
    Param::keyword_only("max_a_degree"),
    Param::keyword_only("max_cert_degree"),
};

Telescoping2dOpts telescoping_opts(std::uint64_t cert_default, PyObject* order, PyObject* a_degree,
                                   PyObject* cert_degree) {
  Telescoping2dOpts opts{2, 2, cert_default};
  if (order != nullptr) opts.max_order = unsigned_argument("max_order", [&] { return u64_from_py(order); });
  if (a_degree != nullptr) {
    opts.max_a_degree = unsigned_argument("max_a_degree", [&] { return u64_from_py(a_degree); });
  }
  if (cert_degree != nullptr) {
    opts.max_cert_degree = unsigned_argument("max_cert_degree", [&] { return u64_from_py(cert_degree); });
  }
  return opts;
}

// The engine call on the worker, with the depth guard first; a failure is
// raised (budget first).
template <class T, class Call>
T telescoping_run(PyObject* pool_object, const std::vector<ExprId>& ids, Call&& call) {
  std::optional<Result<T, Telescoping2dError>> out;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    if (std::optional<DepthLimitError> deep = check_depth_all(pool, ids)) throw_exception(depth_error_to_pyerr(*deep));
    out.emplace(run_with_signal_polling([&] { return call(pool); }));
  }
  if (!out->ok()) {
    const Telescoping2dError& e = out->error();
    if (e.budget) set_last_budget_exceeded(e.budget);
    throw_exception(budget_first(e, [](const Telescoping2dError& x) {
      // The whole text: the refusal says which ceilings stopped the search.
      return coded_exception(ExcId::HolonomicError, x.code(), x.display(), x.remediation(), true);
    }));
  }
  return std::move(*out).value();
}

}  // namespace

PyObject* py_telescope2d(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [term_arg, n_arg, j_arg, k_arg, order_arg, a_arg, c_arg] =
      match_arguments("telescope2d", kTelescope2dParams, args, kwargs);
  const ExprHandle term = convert_argument("term", [&] { return extract_expr_arg(term_arg); });
  PyObject* pool_object = term.pool.get();
  const ExprId n = expr_param_in_pool("n", pool_object, n_arg);
  const ExprId j = expr_param_in_pool("j", pool_object, j_arg);
  const ExprId k = expr_param_in_pool("k", pool_object, k_arg);
  const Telescoping2dOpts opts = telescoping_opts(3, order_arg, a_arg, c_arg);
  Telescoping2dCertificateValue value;
  value.cert = telescoping_run<Telescoping2dCertificate>(
      pool_object, {term.id, n, j, k}, [&](ExprPool& pool) { return telescope2d(term.id, n, j, k, pool, opts); });
  value.pool = Ref::borrow(pool_object);
  value.term = term.id;
  value.n = n;
  value.j = j;
  value.k = k;
  return new_telescoping2d_certificate_object(std::move(value));
}

PyObject* py_telescope_md(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [term_arg, n_arg, indices_arg, order_arg, a_arg, c_arg] =
      match_arguments("telescope_md", kTelescopeMdParams, args, kwargs);
  const ExprHandle term = convert_argument("term", [&] { return extract_expr_arg(term_arg); });
  PyObject* pool_object = term.pool.get();
  const ExprId n = expr_param_in_pool("n", pool_object, n_arg);
  const std::vector<ExprId> indices =
      convert_argument("indices", [&] { return expr_sequence_in_pool(pool_object, indices_arg); });
  const Telescoping2dOpts opts = telescoping_opts(2, order_arg, a_arg, c_arg);
  std::vector<ExprId> ids{term.id, n};
  ids.insert(ids.end(), indices.begin(), indices.end());
  TelescopingMdCertificateValue value;
  value.cert = telescoping_run<TelescopingMdCertificate>(
      pool_object, ids, [&](ExprPool& pool) { return telescope_md(term.id, n, indices, pool, opts); });
  value.pool = Ref::borrow(pool_object);
  value.term = term.id;
  value.n = n;
  value.indices = indices;
  return new_telescoping_md_certificate_object(std::move(value));
}

}  // namespace veltrane::py
