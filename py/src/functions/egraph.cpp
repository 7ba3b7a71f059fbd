// simplify_egraph(expr) and simplify_egraph_with(expr, config): the
// equality-saturation simplifier with the default or the given option
// record, behind the plain depth guard, on the signal-polling worker.

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/egraph_config_object.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "functions/functions.hpp"
#include "simplify/egraph_simplify.hpp"

namespace veltrane::py {

namespace {

// Runs the equality-saturation simplifier on one expression and wraps its derivation log as a
// derived result. Both entry points convert their arguments first and then call run, which differs
// between them only in the configuration it receives. An expression that fails the depth check
// ends the call before the engine starts. The log is declared outside the block so that the pool
// borrow ends before the Python object is made, and the two zeros mark the result as having no
// differentiation variable.
PyObject* run(const ExprHandle& expr, const EgraphConfig& config) {
  DerivationLog log;
  {
    SharedPoolBorrow borrow(expr.pool.get());
    if (std::optional<PyException> e = check_expr_depth(borrow.pool(), expr.id)) return std::move(*e).raise();
    ExprPool& pool = borrow.pool();
    log = run_with_signal_polling([&] { return simplify_egraph_with(expr.id, pool, config); });
  }
  return new_derived_result_object(make_derived_result(std::move(log), expr.pool.get(), 0, 0));
}

}  // namespace

PyObject* py_simplify_egraph(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr")};
  auto [expr_arg] = match_arguments("simplify_egraph", kParams, args, kwargs);
  ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  return run(expr, EgraphConfig{});
}

PyObject* py_simplify_egraph_with(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("config")};
  auto [expr_arg, config_arg] = match_arguments("simplify_egraph_with", kParams, args, kwargs);
  ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  convert_argument("config", [&] {
    if (!is_egraph_config_object(config_arg)) raise_conversion_error(config_arg, "EgraphConfig");
  });
  // Held in a Ref for the whole call, because run takes the configuration by reference and the
  // worker reads it while the engine runs.
  Ref config = Ref::borrow(config_arg);
  return run(expr, egraph_config_of(config.get()));
}

}  // namespace veltrane::py
