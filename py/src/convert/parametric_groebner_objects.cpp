// The parametric basis computation from expression arguments, the parameter
// points of specialisation and the errors of the parametric classes.

#include "convert/parametric_groebner_objects.hpp"

#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

namespace {

// Sets the Python error before throwing, because the PythonError thrown here carries no message of
// its own.
[[noreturn]] void raise_parametric_value_error(const std::string& message) {
  PyErr_SetString(PyExc_ValueError, message.c_str());
  throw PythonError{};
}

}  // namespace

PyObject* compute_parametric_basis(const std::vector<Ref>& polys, const std::vector<Ref>& vars,
                                   const std::vector<Ref>& params, MonomialOrder order) {
  // Must come before polys.front(), which is undefined on an empty vector. An empty params list
  // passes.
  if (polys.empty() || vars.empty()) {
    raise_parametric_value_error("a parametric Gröbner basis needs at least one polynomial and one variable");
  }
  PyObject* pool_object = expr_pool_object(polys.front().get());
  const std::vector<ExprId> poly_ids = expr_item_ids(pool_object, polys);
  std::vector<ExprId> var_ids = expr_item_ids(pool_object, vars);
  std::vector<ExprId> param_ids = expr_item_ids(pool_object, params);
  // Overlap is tested before duplicates, so vars [x] with params [x, x] reports the shared symbol
  // and not the repeated one.
  for (ExprId p : param_ids) {
    for (ExprId v : var_ids) {
      if (p == v)
        raise_parametric_value_error("a symbol cannot be both a ring variable and a coefficient-field parameter");
    }
  }
  require_distinct_symbols(pool_object, "vars", var_ids);
  require_distinct_symbols(pool_object, "params", param_ids);
  std::vector<ParametricGbPoly> converted;
  converted.reserve(poly_ids.size());
  {
    // The borrow covers only the depth check and the conversion; it ends with this block, so it is
    // not held during the long basis run.
    SharedPoolBorrow borrow(pool_object);
    // Every polynomial is checked before the first is converted, so one nested too deeply at the
    // end of the list is refused before any conversion work.
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), poly_ids)) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    for (ExprId id : poly_ids) {
      auto p = expr_to_parametric_gbpoly(id, var_ids, param_ids, borrow.pool());
      if (!p.ok()) raise_parametric_value_error(p.error().display());
      converted.push_back(std::move(p).value());
    }
  }
  // The run consumes `converted` through the reference capture, so nothing may read that vector
  // afterwards.
  auto basis = run_with_signal_polling([&] { return parametric_groebner(std::move(converted), order); });
  if (!basis.ok()) raise_param_gb_failure(basis.error());
  // The order follows the fields of ParametricGroebnerBasisValue. Both id lists have the same
  // type, so swapping them would still compile.
  return new_parametric_groebner_basis_object(
      {std::move(basis).value(), std::move(var_ids), std::move(param_ids), Ref::borrow(pool_object)});
}

std::vector<BigRat> parameter_point(PyObject* values, std::size_t n_params) {
  const std::vector<Ref> items = convert_argument("values", [&] { return sequence_items(values); });
  std::vector<BigRat> point;
  point.reserve(items.size());
  // Items are converted before they are counted: with n_params 2, three valid values give expected
  // 2, got 3, but an item that fails conversion raises its own error first.
  for (const Ref& item : items) point.push_back(exact_binding_to_rational(item.get()));
  if (point.size() != n_params) {
    ParamGroebnerError e;
    e.kind = ParamGroebnerError::Kind::ValueCount;
    e.expected_params = n_params;
    e.got_params = point.size();
    raise_param_groebner_error(e);
  }
  return point;
}

void raise_param_groebner_error(const ParamGroebnerError& e) {
  throw_exception(engine_error_to_pyerr_as(ExcId::ParamGroebnerError, e));
}

void raise_param_gb_failure(const ParamGbFailure& e) {
  // The budget stop is tested first; the std::get below relies on the failure then holding a
  // ParamGroebnerError.
  if (const auto* stop = std::get_if<BudgetExceeded>(&e)) {
    throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
  }
  raise_param_groebner_error(std::get<ParamGroebnerError>(e));
}

// Takes no borrow itself, since it receives the pool and not its Python object.
ExprId int_poly_expr_or_raise(const ParamIntPoly& p, const std::vector<ExprId>& param_ids, ExprPool& pool,
                              const char* failure) {
  std::optional<ExprId> e = int_poly_to_expr(p, param_ids, pool);
  if (!e) raise_parametric_value_error(failure);
  return *e;
}

}  // namespace veltrane::py
