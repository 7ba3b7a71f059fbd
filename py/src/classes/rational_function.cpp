// RationalFunction: a reduced quotient of two integer polynomials over one
// variable list, with the pool of its variables when it was made from
// expressions (for the names of its str). Immutable; compares and hashes by
// identity.

#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/poly_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

constexpr int kRationalFunctionKeywords = METH_VARARGS | METH_KEYWORDS;

const RationalFunctionValue& rational_function_value_of(PyObject* self) {
  return instance_value<RationalFunctionValue>(self);
}
bool is_rational_function(PyObject* obj) { return is_instance_of(obj, ClassId::RationalFunction); }

// The type test must come before instance_value, which is told the type and given no other proof
// of it. It runs inside convert_argument so that the error can name the parameter. The returned
// reference points into the Python object and lasts only as long as the caller's argument does.
const UniPoly& uni_poly_param(const char* name, PyObject* obj) {
  convert_argument(name, [&] {
    if (!is_instance_of(obj, ClassId::UniPoly)) raise_conversion_error(obj, "UniPoly");
  });
  return instance_value<UniPolyValue>(obj).poly;
}

// Common end of the constructors and the binary operators: a ConversionError is thrown as a Python
// exception, and a good result is wrapped. pool_object may be null, meaning that no variable names
// are available.
PyObject* finish(Result<RationalFunction, ConversionError> made, PyObject* pool_object) {
  if (!made) throw_exception(conversion_failure_to_pyerr(made.error()));
  return new_rational_function_object(std::move(*made), pool_object);
}

PyObject* rf_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("numer"), Param::required("denom")};
    auto [numer_arg, denom_arg] = match_arguments("RationalFunction", kParams, args, kwargs);
    const UniPoly& numer = uni_poly_param("numer", numer_arg);
    const UniPoly& denom = uni_poly_param("denom", denom_arg);
    // Over different one-variable lists the reduction would compare
    // coefficient vectors only and cancel (x - 1)/(y - 1) to 1.
    if (numer.var != denom.var) {
      PyErr_SetString(PyExc_ValueError, "RationalFunction: variable mismatch");
      throw PythonError{};
    }
    // Each polynomial is lifted to a list of one variable, the same for both after the test above.
    // The pool is null because this path starts from polynomials and not from expressions.
    return finish(rational_function_new(multipoly_from_fmpz_poly(numer.poly, {numer.var}),
                                        multipoly_from_fmpz_poly(denom.poly, {denom.var})),
                  nullptr);
  });
}

// Static method, so the first parameter carries no instance. The numerator's pool becomes the
// reference for everything else: the symbols are read against it, the denominator must share it,
// and the result keeps it.
PyObject* rf_from_symbolic(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("numer"), Param::required("denom"), Param::required("vars")};
    auto [numer_arg, denom_arg, vars_arg] = match_arguments("RationalFunction.from_symbolic", kParams, args, kwargs);
    const ExprHandle numer = convert_argument("numer", [&] { return extract_expr_arg(numer_arg); });
    const ExprHandle denom = convert_argument("denom", [&] { return extract_expr_arg(denom_arg); });
    PyObject* pool_object = numer.pool.get();
    const std::vector<ExprId> vars = symbol_list_argument(pool_object, "vars", vars_arg);
    // Every id is read in the numerator's pool.
    require_same_pool(pool_object, denom.pool.get());
    // The lambda is called at once to confine the borrow to the conversion. finish then runs with
    // the pool free again, whether it throws or creates the object.
    Result<RationalFunction, ConversionError> made = [&] {
      SharedPoolBorrow borrow(pool_object);
      const ExprPool& pool = borrow.pool();
      // The callback reads numer, denom, vars and pool by reference; they all stay in scope until
      // the run returns.
      return run_with_signal_polling([&] { return RationalFunction::from_symbolic(numer.id, denom.id, vars, pool); });
    }();
    return finish(std::move(made), pool_object);
  });
}

// Returns a new polynomial object that carries the same pool, possibly null, so the variable names
// stay available to it.
PyObject* rf_numer(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const RationalFunctionValue& v = rational_function_value_of(self);
    return new_multi_poly_object(v.rf.numer, v.pool.get());
  });
}

PyObject* rf_denom(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const RationalFunctionValue& v = rational_function_value_of(self);
    return new_multi_poly_object(v.rf.denom, v.pool.get());
  });
}

// Looking at the numerator is enough, since a quotient is zero exactly when its numerator is: 0/(x
// + 1) is zero whatever the denominator.
PyObject* rf_is_zero(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded(
      [&] { return check(PyBool_FromLong(rational_function_value_of(self).rf.numer.is_zero() ? 1 : 0)); });
}

// The pool goes along so that variables can be shown by name. rf_repr below gets no pool and
// therefore cannot show those names.
PyObject* rf_str(PyObject* self) noexcept {
  return call_guarded([&] {
    const RationalFunctionValue& v = rational_function_value_of(self);
    return unicode_from_text(text_with_names(v.pool, v.rf, &rational_function_text));
  });
}

PyObject* rf_repr(PyObject* self) noexcept {
  return call_guarded(
      [&] { return unicode_from_text(repr_text("RationalFunction", rational_function_value_of(self).rf)); });
}

// neg works on a copy, so the operand, which Python code may still hold, keeps its value.
PyObject* rf_negative(PyObject* self) noexcept {
  return call_guarded([&] {
    const RationalFunctionValue& v = rational_function_value_of(self);
    return new_rational_function_object(RationalFunction(v.rf).neg(), v.pool.get());
  });
}

// +, -, * and /: operands over different variable lists reach the engine's
// invariant panic.
template <Result<RationalFunction, ConversionError> (*Op)(RationalFunction, RationalFunction)>
PyObject* rf_binary(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&]() -> PyObject* {
    // CPython also calls this slot for reflected operations with the operands in their written
    // order, so in 1 + f the first one is the int. NotImplemented lets the other type try, and
    // Python raises TypeError if neither side can answer.
    if (!is_rational_function(a) || !is_rational_function(b)) Py_RETURN_NOTIMPLEMENTED;
    const RationalFunctionValue& l = rational_function_value_of(a);
    const RationalFunctionValue& r = rational_function_value_of(b);
    // Op takes its parameters by value, so both operands are copied and stay unchanged. The pool
    // is chosen from the two because a function built from UniPoly objects has none, while one
    // from from_symbolic does.
    return finish(Op(l.rf, r.rf), pool_of_either(l.pool, r.pool));
  });
}

// METH_STATIC makes from_symbolic callable on the class itself without an instance, which is why
// its signature has no $self.
PyMethodDef kRationalFunctionMethods[] = {
    {"from_symbolic", as_cfunction(&rf_from_symbolic), kRationalFunctionKeywords | METH_STATIC,
     "from_symbolic(numer, denom, vars)\n--\n\n"},
    {"numer", &rf_numer, METH_NOARGS, "numer($self)\n--\n\n"},
    {"denom", &rf_denom, METH_NOARGS, "denom($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kRationalFunctionGetSet[] = {
    {"is_zero", &rf_is_zero, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each operator is its own instance of rf_binary, with the engine method fixed at compile time. No
// comparison or hash slot is given, so equal quotients in two objects still compare as different.
const PyType_Slot kRationalFunctionSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&rf_new)},
    {Py_tp_str, reinterpret_cast<void*>(&rf_str)},
    {Py_tp_repr, reinterpret_cast<void*>(&rf_repr)},
    {Py_nb_negative, reinterpret_cast<void*>(&rf_negative)},
    {Py_nb_add, reinterpret_cast<void*>(&rf_binary<&RationalFunction::add>)},
    {Py_nb_subtract, reinterpret_cast<void*>(&rf_binary<&RationalFunction::sub>)},
    {Py_nb_multiply, reinterpret_cast<void*>(&rf_binary<&RationalFunction::mul>)},
    {Py_nb_true_divide, reinterpret_cast<void*>(&rf_binary<&RationalFunction::div>)},
    {0, nullptr},
};

}  // namespace

// Accepts a null pool, as rf_new passes one through finish.
PyObject* new_rational_function_object(RationalFunction rf, PyObject* pool_object) {
  try {
    return new_instance(require_class(ClassId::RationalFunction),
                        RationalFunctionValue{std::move(rf), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    // A failed creation ends in a panic and does not reach callers as a PythonError, so they have
    // no such case to handle.
    panic("failed to create a RationalFunction object");
  }
}

// Size, release function and rational_function_value_of must agree on the value type, or the
// stored quotient and pool would be misread or released wrongly.
const ClassImpl kRationalFunctionImpl = {
    instance_size<RationalFunctionValue>,
    &release_instance<RationalFunctionValue>,
    kRationalFunctionSlots,
    kRationalFunctionMethods,
    kRationalFunctionGetSet,
    nullptr,
};

}  // namespace veltrane::py
