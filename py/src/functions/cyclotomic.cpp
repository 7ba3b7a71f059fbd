// cyclotomic_polynomial for Python: Φ_d in the symbol var (the Real symbol
// "q" of the pool when var is omitted or None), for 1 ≤ d ≤ 512. It runs
// on the calling thread with the interpreter lock held: at most 512 the
// polynomial takes microseconds, less than a round trip to the worker. A var
// of another pool raises PoolError, one that is not a symbol TypeError.
#include <cstdint>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/ref.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "functions/functions.hpp"
#include "holonomic/qzeil/cyclotomic.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane::py {

namespace {

constexpr Param kCyclotomicParams[] = {Param::required("pool"), Param::required("d"), Param::optional("var")};

// d as an unsigned 32-bit integer. A value outside 0 .. 2^32 − 1 that fits a
// C long, negative ones included, raises OverflowError "out of range
// integral type conversion attempted"; a larger one Python's own
// OverflowError.
std::uint32_t cyclotomic_order_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  const long v = PyLong_AsLong(index.get());
  if (v == -1 && PyErr_Occurred()) throw PythonError{};
  if (v < 0 || static_cast<unsigned long>(v) > 0xFFFFFFFFUL) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    throw PythonError{};
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

PyObject* py_cyclotomic_polynomial(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [pool_arg, d_arg, var_arg] = match_arguments("cyclotomic_polynomial", kCyclotomicParams, args, kwargs);
  convert_argument("pool", [&] {
    if (!is_pool_object(pool_arg)) raise_conversion_error(pool_arg, "ExprPool");
  });
  const std::uint32_t d = convert_argument("d", [&] { return cyclotomic_order_from_py(d_arg); });
  std::optional<ExprId> var;
  if (var_arg != nullptr && var_arg != Py_None) {
    const ExprHandle h = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
    require_same_pool(pool_arg, h.pool.get());
    require_symbol(pool_arg, "var", h.id);
    var = h.id;
  }
  if (d == 0) {
    PyErr_SetString(PyExc_ValueError, "the order of a root of unity must be at least 1");
    throw PythonError{};
  }
  if (d > qzeil::kMaxCyclotomicOrder) {
    PyErr_Format(PyExc_ValueError, "the order must be at most %u, got %u", qzeil::kMaxCyclotomicOrder, d);
    throw PythonError{};
  }
  const RatUniPoly phi = qzeil::cyclotomic_polynomial(d);
  ExprId id = 0;
  {
    SharedPoolBorrow borrow(pool_arg);
    ExprPool& pool = borrow.pool();
    const ExprId x = var ? *var : pool.symbol("q", Domain::Real);
    id = ratunipoly_to_expr(pool, x, phi);
  }
  return new_expr_object(pool_arg, id);
}

}  // namespace veltrane::py
