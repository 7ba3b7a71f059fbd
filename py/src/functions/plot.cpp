// plot_svg and plot_dot: the kernel's SVG sampler and DOT exporter for
// Python, behind the depth guard and a ceiling on the number of samples.
// `var` must be a symbol (TypeError) of the pool of `expr` (PoolError
// otherwise).

#include <cstddef>
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "plot/plot.hpp"

namespace veltrane::py {

namespace {

constexpr std::size_t kMaxPlotPoints = 10000000;

constexpr Param kSvgParams[] = {Param::required("expr"),  Param::required("var"),    Param::required("lo"),
                                Param::required("hi"),    Param::optional("width"),  Param::optional("height"),
                                Param::optional("n_pts"), Param::optional("padding")};
constexpr Param kDotParams[] = {Param::required("expr")};

double float_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    const double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred() != nullptr) throw PythonError{};
    return v;
  });
}

std::uint32_t u32_param(const char* name, PyObject* obj, std::uint32_t fallback) {
  if (obj == nullptr) return fallback;
  return convert_argument(name, [&] { return u32_from_py(obj); });
}

// A non-negative int that fits a machine word; a negative or too large
// value is the interpreter's OverflowError.
std::size_t size_param(const char* name, PyObject* obj, std::size_t fallback) {
  if (obj == nullptr) return fallback;
  return convert_argument(name, [&] {
    Ref index = Ref::steal(check(PyNumber_Index(obj)));
    const std::size_t v = PyLong_AsSize_t(index.get());
    if (v == static_cast<std::size_t>(-1) && PyErr_Occurred() != nullptr) throw PythonError{};
    return v;
  });
}

}  // namespace

PyObject* py_plot_svg(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg, lo_arg, hi_arg, width_arg, height_arg, n_arg, padding_arg] =
      match_arguments("plot_svg", kSvgParams, args, kwargs);
  // `expr` is guarded after the sample count is checked.
  const ExprHandle expr = operand_param("expr", expr_arg);
  PyObject* pool_object = expr.pool.get();
  const ExprId var = convert_argument("var", [&] { return expr_arg_in_pool(pool_object, var_arg); });
  require_symbol(pool_object, "var", var);
  const double lo = float_param("lo", lo_arg);
  const double hi = float_param("hi", hi_arg);
  const std::uint32_t width = u32_param("width", width_arg, 640);
  const std::uint32_t height = u32_param("height", height_arg, 400);
  const std::size_t n_pts = size_param("n_pts", n_arg, 300);
  const std::uint32_t padding = u32_param("padding", padding_arg, 10);
  if (n_pts > kMaxPlotPoints) {
    PyErr_Format(PyExc_ValueError, "n_pts must be at most %zu (got %zu)", kMaxPlotPoints, n_pts);
    throw PythonError{};
  }
  std::string svg;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    svg = plot_svg(borrow.pool(), expr.id, var, width, height, n_pts, padding, lo, hi);
  }
  return unicode_from_text(svg);
}

PyObject* py_plot_dot(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg] = match_arguments("plot_dot", kDotParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  std::string dot;
  {
    SharedPoolBorrow borrow(expr.pool.get());
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    dot = plot_dot(borrow.pool(), expr.id);
  }
  return unicode_from_text(dot);
}

}  // namespace veltrane::py
