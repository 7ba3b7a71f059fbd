// asymptotic_expand(f, var, n_terms): the first terms of f as var → +∞, most
// significant first, as a list of Expr; coefficient_asymptotics(gf, z, n):
// the growth of the coefficients of a rational generating function as an
// AsymptoticReport. The engine runs on the signal-polling
// worker (binding/interruptible.hpp) without the interpreter lock; every
// expression argument passes the depth guard first, and var, z and n must be
// symbols (TypeError naming the argument). A decline of the engine
// raises a plain ValueError with its text.

#include <optional>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "calculus/coefficient_asymptotics.hpp"
#include "calculus/limits.hpp"
#include "convert/asymptotic_report_object.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

namespace {

constexpr Param kAsymptoticExpandParams[] = {Param::required("f"), Param::required("var"), Param::required("n_terms")};
constexpr Param kCoefficientAsymptoticsParams[] = {Param::required("gf"), Param::required("z"), Param::required("n")};

}  // namespace

PyObject* py_asymptotic_expand(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [f_arg, var_arg, n_arg] = match_arguments("asymptotic_expand", kAsymptoticExpandParams, args, kwargs);
  const ExprHandle f = convert_argument("f", [&] { return extract_expr_arg(f_arg); });
  PyObject* pool_object = f.pool.get();
  const ExprHandle var = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
  require_same_pool(pool_object, var.pool.get());
  require_symbol(pool_object, "var", var.id);
  const std::uint64_t n_terms = unsigned_argument("n_terms", [&] { return u64_from_py(n_arg); });
  if (n_terms > kAsymptoticMaxOrder) {
    PyErr_Format(PyExc_ValueError, "argument 'n_terms': at most %u terms can be computed (got %llu)",
                 static_cast<unsigned>(kAsymptoticMaxOrder), static_cast<unsigned long long>(n_terms));
    throw PythonError{};
  }
  std::optional<Result<std::vector<ExprId>, AsymptoticError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {f.id, var.id})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return asymptotic_expand(f.id, var.id, n_terms, pool); }));
  }
  if (!result->ok()) raise_asymptotic_error(result->error());
  return ids_to_expr_list(pool_object, result->value());
}

PyObject* py_coefficient_asymptotics(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [gf_arg, z_arg, n_arg] = match_arguments("coefficient_asymptotics", kCoefficientAsymptoticsParams, args, kwargs);
  const ExprHandle gf = convert_argument("gf", [&] { return extract_expr_arg(gf_arg); });
  PyObject* pool_object = gf.pool.get();
  const ExprHandle z = convert_argument("z", [&] { return extract_expr_arg(z_arg); });
  const ExprHandle n = convert_argument("n", [&] { return extract_expr_arg(n_arg); });
  require_same_pool(pool_object, z.pool.get());
  require_same_pool(pool_object, n.pool.get());
  require_symbol(pool_object, "z", z.id);
  require_symbol(pool_object, "n", n.id);
  std::optional<Result<AsymptoticReport, AsymptoticError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {gf.id, z.id, n.id})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return coefficient_asymptotics(gf.id, z.id, n.id, pool); }));
  }
  if (!result->ok()) raise_asymptotic_error(result->error());
  return new_asymptotic_report_object(pool_object, std::move(result->value()));
}

}  // namespace veltrane::py
