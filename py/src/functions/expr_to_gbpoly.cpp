// expr_to_gbpoly: an expression as a GbPoly over a list of variables, slot i
// naming vars[i]. The variables must be distinct symbols of the expression's
// pool.

#include <vector>

#include "binding/args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

PyObject* py_expr_to_gbpoly(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("expr"), Param::required("vars")};
  auto [expr_arg, vars_arg] = match_arguments("expr_to_gbpoly", kParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
  if (vars.empty()) {
    PyErr_SetString(PyExc_ValueError, "expr_to_gbpoly requires at least one variable");
    throw PythonError{};
  }
  PyObject* pool_object = expr.pool.get();
  std::vector<ExprId> ids = expr_item_ids(pool_object, vars);
  std::vector<GbPoly> polys = exprs_to_gbpolys(pool_object, {expr.id}, ids);
  return new_gbpoly_object(std::move(polys.front()), std::move(ids), pool_object);
}

}  // namespace veltrane::py
