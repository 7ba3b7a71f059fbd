// _derived_result_context_simplify(dr): the package layer's post-processing
// of a result under context(simplify=True). The default simplifier runs on
// the result's value; a value it leaves alone gives a copy of the result, and
// a simplified value gives a result whose log continues the input's with one
// "context_simplify" step (old value → new value) and then the simplifier's
// own steps. The recorded operation carries over unchanged.

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_object.hpp"
#include "functions/functions.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::py {

namespace {

constexpr Param kDerivedResultParams[] = {Param::required("dr")};

}  // namespace

PyObject* py_derived_result_context_simplify(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [dr_arg] = match_arguments("_derived_result_context_simplify", kDerivedResultParams, args, kwargs);
  convert_argument("dr", [&] {
    if (!is_derived_result_object(dr_arg)) raise_conversion_error(dr_arg, "DerivedResult");
  });
  const DerivedResultValue& dr = derived_result_value(dr_arg);
  PyObject* pool_object = dr.pool.get();

  DerivationLog simplified = [&] {
    SharedPoolBorrow borrow(pool_object);
    return simplify(dr.value, borrow.pool());
  }();
  if (simplified.value == dr.value) return new_derived_result_object(dr);

  DerivationLog log{simplified.value, dr.log.steps};
  log.push(DerivationStep{"context_simplify", dr.log.value, simplified.value, {}});
  log.extend(std::move(simplified.steps));
  DerivedResultValue out = make_derived_result(std::move(log), pool_object, dr.has_diff_variable, dr.diff_variable);
  out.limit_record = dr.limit_record;
  out.integral_record = dr.integral_record;
  out.definite_integral_record = dr.definite_integral_record;
  out.product_record = dr.product_record;
  out.sum_record = dr.sum_record;
  return new_derived_result_object(std::move(out));
}

}  // namespace veltrane::py
