// q_zeilberger(term, q, n, k, *, max_order=3, max_degree=6, minimal=False,
// n_min=0): the q-Zeilberger search, its boundary verdict and the
// certificate record, packed into a QZeilbergerCertificate.
//
// q, n and k must be symbols (TypeError naming the argument otherwise) of
// the pool of term (PoolError otherwise). The engine runs on the
// signal-polling worker (binding/interruptible.hpp) without the interpreter
// lock, under the caller's budget; its budget checks make Ctrl-C and budgets
// stop it. A stop raises
// BudgetExceededError, every other failure HolonomicError with its code.

#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/q_zeilberger_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

namespace {

constexpr Param kQZeilbergerParams[] = {
    Param::required("term"),
    Param::required("q"),
    Param::required("n"),
    Param::required("k"),
    Param::keyword_only("max_order"),
    Param::keyword_only("max_degree"),
    Param::keyword_only("minimal"),
    Param::keyword_only("n_min"),
};

struct QZeilbergerOutcome {
  Result<qzeil::QZeilbergerCertificate, QHolonomicError> cert;
  std::string derivation;
  std::optional<BudgetExceeded> stop;
};

}  // namespace

PyObject* py_q_zeilberger(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [term_arg, q_arg, n_arg, k_arg, order_arg, degree_arg, minimal_arg, n_min_arg] =
      match_arguments("q_zeilberger", kQZeilbergerParams, args, kwargs);
  const ExprHandle term = convert_argument("term", [&] { return extract_expr_arg(term_arg); });
  PyObject* pool_object = term.pool.get();
  const ExprId q = symbol_argument(pool_object, "q", q_arg);
  const ExprId n = symbol_argument(pool_object, "n", n_arg);
  const ExprId k = symbol_argument(pool_object, "k", k_arg);
  qzeil::QZeilbergerOptions opts;
  if (order_arg != nullptr) opts.max_order = unsigned_argument("max_order", [&] { return u64_from_py(order_arg); });
  if (degree_arg != nullptr) {
    opts.max_degree = unsigned_argument("max_degree", [&] { return u64_from_py(degree_arg); });
  }
  if (minimal_arg != nullptr) opts.minimal = convert_argument("minimal", [&] { return bool_from_py(minimal_arg); });
  if (n_min_arg != nullptr) opts.n_min = unsigned_argument("n_min", [&] { return q_i64_from_py(n_min_arg); });
  std::optional<QZeilbergerOutcome> outcome;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    outcome.emplace(run_with_signal_polling([&] {
      QZeilbergerOutcome out{qzeil::q_zeilberger_certificate(term.id, q, n, k, pool, opts), {}, std::nullopt};
      if (out.cert.ok()) {
        out.derivation = fmt_derivation_log(out.cert->derivation, pool);
      } else {
        out.stop = qzeil::q_last_budget_exceeded();
      }
      return out;
    }));
  }
  if (!outcome->cert.ok()) {
    if (outcome->stop) set_last_budget_exceeded(outcome->stop);
    throw_exception(budget_first(outcome->cert.error(), [](const QHolonomicError& x) {
      return engine_error_to_pyerr_as(ExcId::HolonomicError, x);
    }));
  }
  QZeilbergerCertificateValue value;
  value.pool = Ref::borrow(pool_object);
  value.q = q;
  value.derivation = std::move(outcome->derivation);
  value.cert = std::move(outcome->cert).value();
  return new_q_zeilberger_certificate_object(std::move(value));
}

}  // namespace veltrane::py
