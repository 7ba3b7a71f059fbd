// integrate(expr, var) and residue(expr, var, point) for Python.
//
// integrate runs the engine on the signal-polling worker without the
// interpreter lock, under the caller's budget, and returns a DerivedResult
// that records the integrand and the variable; a budget stop raises
// BudgetExceededError, any other failure IntegrationError. residue holds the
// lock and returns a plain Expr. Both take the variable only as a Symbol.

#include <cmath>
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/walk.hpp"
#include "poly/residue.hpp"

namespace veltrane::py {

namespace {

constexpr Param kIntegrateParams[] = {Param::required("expr"), Param::required("var")};
constexpr Param kResidueParams[] = {Param::required("expr"), Param::required("var"), Param::required("point")};

// The returned handle owns the pool reference. Both entry points take pool_object from it as a
// bare pointer, so the handle must live until the result object is built.
ExprHandle integrate_expr_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return extract_expr_arg(obj); });
}

void integrate_require_symbol(const ExprHandle& var) { require_symbol(var.pool.get(), "var", var.id); }

// Only the exception class depends on whether the error is a budget stop; code, message and
// remediation are carried over in both cases.
PyException integration_error_to_pyerr(const IntegrateError& e) {
  const ExcId cls = is_budget_text(e) ? ExcId::BudgetExceededError : ExcId::IntegrationError;
  return coded_exception(cls, e.code(), e.display(), e.remediation());
}

constexpr const char* kResiduePointRemediation =
    "pass an int, a fractions.Fraction, a complex with integral parts, or a (re, im) pair of rationals. A symbolic "
    "Expr is not accepted \u2014 residue evaluates at one point, so substitute a value first";

// Drops any error still pending from a failed conversion, so that the coded error is the one
// Python sees.
[[noreturn]] void residue_point_refused(PyObject* point) {
  PyErr_Clear();
  throw_exception(residue_error_to_pyerr(
      "E-RESIDUE-005", "residue: the point must be an exact constant in \u211A(i), got " + py_type_name(point),
      kResiduePointRemediation));
}

// One exact rational part: a bool, an int of any size or a Fraction.
std::optional<BigRat> residue_rational_part(PyObject* obj) {
  // These types are turned away before the exact conversion is tried, so 0.5 or "1/2" gives none
  // whatever that conversion would accept.
  if (PyFloat_Check(obj) || PyUnicode_Check(obj) || PyComplex_Check(obj)) return std::nullopt;
  try {
    return exact_binding_to_rational(obj);
  } catch (const PythonError&) {
    PyErr_Clear();
    return std::nullopt;
  }
}

// A finite integral double as an exact integer (through a Python int, so no
// saturation); none for any other value.
std::optional<BigRat> residue_integral_double(double v, PyObject* point) {
  // PyLong_FromDouble cuts off fractions and fails on infinities and NaN, so both are excluded
  // first: 2.5 gives none instead of 2, while 1e20 becomes exactly 100000000000000000000.
  if (!std::isfinite(v) || v != std::floor(v)) return std::nullopt;
  Ref as_int = Ref::steal(PyLong_FromDouble(v));
  if (!as_int) residue_point_refused(point);
  return residue_rational_part(as_int.get());
}

// A pair may hold fractions, a complex needs integral parts, and a single rational gets imaginary
// part 0. So 2+1j gives re 2 and im 1, while 2.5+0j is refused. A tuple of any length but two
// leaves both parts empty and ends in the same refusal.
GaussRational residue_point(PyObject* point) {
  std::optional<BigRat> re;
  std::optional<BigRat> im;
  if (PyTuple_Check(point)) {
    if (PyTuple_Size(point) == 2) {
      re = residue_rational_part(PyTuple_GetItem(point, 0));
      im = residue_rational_part(PyTuple_GetItem(point, 1));
    }
  } else if (PyComplex_Check(point)) {
    re = residue_integral_double(PyComplex_RealAsDouble(point), point);
    im = residue_integral_double(PyComplex_ImagAsDouble(point), point);
  } else {
    re = residue_rational_part(point);
    im = BigRat(0);
  }
  if (!re || !im) residue_point_refused(point);
  return GaussRational{std::move(*re), std::move(*im)};
}

}  // namespace

PyObject* py_integrate(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg] = match_arguments("integrate", kIntegrateParams, args, kwargs);
  const ExprHandle expr = integrate_expr_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  const ExprHandle var = integrate_expr_param("var", var_arg);
  require_same_pool(pool_object, var.pool.get());
  integrate_require_symbol(var);
  std::optional<IntegrateResult> result;
  {
    // The borrow must cover the whole engine run, because the worker uses the pool by reference.
    // The result lives outside the block so that the borrow has ended before errors are raised or
    // Python objects are built.
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth(borrow.pool(), expr.id)) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return integrate(expr.id, var.id, pool); }));
  }
  if (!result->ok()) throw_exception(integration_error_to_pyerr(result->error()));
  DerivedResultValue value = make_derived_result(std::move(result->value()), pool_object, 0, 0);
  // Bare ids mean something only together with their pool, which is the pool_object given to
  // make_derived_result above.
  value.integral_record = IntegralRecord{expr.id, var.id};
  return new_derived_result_object(std::move(value));
}

PyObject* py_residue(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg, point_arg] = match_arguments("residue", kResidueParams, args, kwargs);
  const ExprHandle expr = integrate_expr_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  const ExprHandle var = integrate_expr_param("var", var_arg);
  require_same_pool(pool_object, var.pool.get());
  integrate_require_symbol(var);
  GaussRational point = residue_point(point_arg);
  std::optional<Result<ExprId, ResidueError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth(borrow.pool(), expr.id)) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    // The point is moved into the engine call, so this work can be run just once; a second run
    // would see a moved-from point.
    result.emplace(run_with_signal_polling([&] { return residue(expr.id, var.id, std::move(point), pool); }));
  }
  if (!result->ok()) {
    const ResidueError& e = result->error();
    // The budget stop is told apart by the error's kind here, where integration uses
    // is_budget_text. Other failures keep their code, and a missing remediation becomes empty
    // text.
    if (e.kind == ResidueError::Kind::Budget) {
      throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget));
    }
    throw_exception(residue_error_to_pyerr(e.code(), e.display(), e.remediation().value_or("")));
  }
  return new_expr_object(pool_object, result->value());
}

}  // namespace veltrane::py
