// compile_expr and jit_is_available: expressions compiled into CompiledFn
// objects (the engine's interpreter for small expressions, native code for
// larger ones).

#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "convert/basic.hpp"
#include "convert/compiled_fn_object.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

std::vector<ExprId> compile_inputs_from_py(PyObject* pool_object, PyObject* inputs) {
  // Only a list or a list subclass passes, so a tuple is refused under the name 'inputs'. The
  // elements are read afterwards, outside this wrapper.
  convert_argument("inputs", [&] {
    if (!PyList_Check(inputs)) raise_conversion_error(inputs, "PyList");
    return 0;
  });
  return expr_sequence_in_pool(pool_object, inputs);
}

// Both paths throw, and py_compile_expr relies on that: it reads made.value() straight after the
// call. A refusal becomes a coded JitError, any other failure a RuntimeError with the bare text.
void raise_compile_error(const JitError& e) {
  if (e.is_refusal()) throw_exception(engine_error_to_pyerr_as(ExcId::JitError, e));
  PyErr_SetString(PyExc_RuntimeError, e.display().c_str());
  throw PythonError{};
}

namespace {
constexpr Param kCompileParams[] = {Param::required("expr"), Param::required("inputs")};
}  // namespace

PyObject* py_compile_expr(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, inputs_arg] = match_arguments("compile_expr", kCompileParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  CompiledFnRef fn;
  {
    // The borrow spans the depth check, the reading of the inputs and the compilation, and ends
    // before the Python object is made. fn is declared outside the block to outlive it.
    SharedPoolBorrow borrow(pool_object);
    // Checked first, so an expression that is too deep is reported before the inputs are looked at
    // and never reaches compile_expr.
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
      throw_exception(std::move(*deep));
    }
    const std::vector<ExprId> inputs = compile_inputs_from_py(pool_object, inputs_arg);
    Result<CompiledFnRef, JitError> made = compile_expr(expr.id, inputs, borrow.pool());
    if (!made.ok()) raise_compile_error(made.error());
    fn = std::move(made.value());
  }
  return new_compiled_fn_object(std::move(fn));
}

PyObject* py_jit_is_available(PyObject* /*module*/) { Py_RETURN_TRUE; }

}  // namespace veltrane::py
