// UniPoly: a dense integer polynomial in one variable, held by the id of
// that variable only (no pool). Made from an expression or a coefficient
// list; arithmetic, pseudo-division, powers, gcd and factorisation over ℤ.
// Immutable; compares and hashes by identity.

#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/interruptible.hpp"
#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_object.hpp"
#include "convert/numbers.hpp"
#include "convert/poly_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// The interpreter passes a keyword dictionary only to functions registered with both flags; those
// functions take (self, args, kwargs), so the method table passes them through as_cfunction.
constexpr int kUniPolyKeywords = METH_VARARGS | METH_KEYWORDS;

// Returns a reference into the instance, valid only while the Python object lives. Callers that
// receive an operand from outside test it with is_uni_poly first, since a number slot can be
// handed an unrelated object on either side.
const UniPoly& poly_of(PyObject* self) { return instance_value<UniPolyValue>(self).poly; }
bool is_uni_poly(PyObject* obj) { return is_instance_of(obj, ClassId::UniPoly); }

// PythonError is thrown without any text: the type and message sit in the interpreter's error
// indicator, so that must be set before the throw.
[[noreturn]] void raise_text(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw PythonError{};
}

PyObject* uni_from_symbolic(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("expr"), Param::required("var")};
    auto [expr_arg, var_arg] = match_arguments("UniPoly.from_symbolic", kParams, args, kwargs);
    const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
    const ExprHandle var = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
    // The variable's id means something only in the expression's pool.
    require_same_pool(expr.pool.get(), var.pool.get());
    // Comes after the pool check, so a var from another pool is reported as a pool mismatch before
    // anyone asks whether it is a symbol.
    require_symbol(var.pool.get(), "var", var.id);
    // The lambda limits the pool borrow to the conversion itself. The borrow has ended by the time
    // the failure becomes a Python exception or the new object is created.
    Result<UniPoly, ConversionError> made = [&] {
      SharedPoolBorrow borrow(expr.pool.get());
      const ExprPool& pool = borrow.pool();
      return run_with_signal_polling([&] { return UniPoly::from_symbolic(expr.id, var.id, pool); });
    }();
    if (!made) throw_exception(conversion_failure_to_pyerr(made.error()));
    return new_uni_poly_object(std::move(*made));
  });
}

// The index counts from zero and `what` brings its own leading space: for [1, 2, 1.5] the message
// ends in "coefficient at index 2 must be int or integer Expr".
[[noreturn]] void refuse_coefficient(std::size_t index, const char* what) {
  raise_text(PyExc_TypeError, "UniPoly.from_coefficients: coefficient at index " + std::to_string(index) + what);
}

// One coefficient of from_coefficients, exactly and of any size: a Python
// integer (int, bool, an object with __index__) or an Integer Expr of the
// variable's pool.
BigInt coefficient_from_py(PyObject* item, std::size_t index, PyObject* pool_object, const ExprPool& pool) {
  if (!is_expr_object(item)) {
    // Tested before PyNumber_Index so that a float or str gets the message with its index. An
    // object that has __index__ but raises inside it keeps its own exception.
    if (PyIndex_Check(item) == 0) refuse_coefficient(index, " must be int or integer Expr");
    Ref integer = Ref::steal(check(PyNumber_Index(item)));
    return big_integer_from_py(integer.get());
  }
  const ExprId id = expr_arg_in_pool(pool_object, item);
  // Looks only at the kind of the node and evaluates nothing, so an expression qualifies only if
  // the pool holds it as an Integer node. The value is returned as a copy and does not depend on
  // the borrow afterwards.
  const auto* integer = std::get_if<node::Integer>(&pool.get(id));
  if (integer == nullptr) refuse_coefficient(index, " is not an integer expression");
  return integer->value;
}

PyObject* uni_from_coefficients(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("coefficients"), Param::required("var")};
    auto [coeffs_arg, var_arg] = match_arguments("UniPoly.from_coefficients", kParams, args, kwargs);
    // Takes a strong reference to each item up front. Converting a coefficient can run a Python
    // __index__, which could change the caller's list; the loop below then still sees the items as
    // they were.
    const std::vector<Ref> items = convert_argument("coefficients", [&] { return sequence_items(coeffs_arg); });
    const ExprHandle var = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
    require_symbol(var.pool.get(), "var", var.id);
    std::vector<BigInt> coeffs;
    coeffs.reserve(items.size());
    {
      SharedPoolBorrow borrow(var.pool.get());
      for (std::size_t i = 0; i < items.size(); ++i) {
        coeffs.push_back(coefficient_from_py(items[i].get(), i, var.pool.get(), borrow.pool()));
      }
    }
    return new_uni_poly_object(UniPoly{fmpz_poly_from_fmpz_coeffs(coeffs), var.id});
  });
}

PyObject* uni_coefficients(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const std::vector<BigInt> cs = fmpz_poly_coeffs_to_vec(poly_of(self).poly);
    // The list starts with empty slots and PyList_SetItem takes over the reference of each new
    // integer. If a conversion throws halfway, `out` releases the list along with the integers
    // already placed.
    Ref out = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(cs.size()))));
    for (std::size_t i = 0; i < cs.size(); ++i) {
      PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), integer_to_py(cs[i]));
    }
    return out.release();
  });
}

PyObject* uni_gcd(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("other")};
    auto [other] = match_arguments("UniPoly.gcd", kParams, args, kwargs);
    // Must run before poly_of(other), which reads the object as a UniPoly. Unlike the operators, a
    // method has no reflected call to fall back on, so a wrong type is a TypeError at once.
    convert_argument("other", [&] {
      if (!is_uni_poly(other)) raise_conversion_error(other, "UniPoly");
    });
    // The engine reports different variables by an empty result, so no comparison of the ids is
    // needed beforehand, as it is for the ring operators.
    std::optional<UniPoly> g = poly_of(self).gcd(poly_of(other));
    if (!g) raise_text(PyExc_ValueError, "gcd: variable mismatch");
    return new_uni_poly_object(std::move(*g));
  });
}

PyObject* uni_factor_z(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const UniPoly& p = poly_of(self);
    // Factoring can run long, so it goes through the signal-polling wrapper; a failure comes back
    // as a value and is turned into a Python exception here.
    Result<UniPolyFactorization, FactorError> f = run_with_signal_polling([&] { return fmpz_poly_factor_z(p); });
    if (!f) throw_exception(factor_error_to_pyerr(f.error()));
    // The polynomial belongs to self, so the factorisation object gets a clone of it with the same
    // variable id and does not depend on self staying alive.
    return new_uni_poly_factorization_object(std::move(*f), UniPoly{fmpz_poly_clone(p.poly), p.var});
  });
}

PyObject* uni_degree(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromLongLong(poly_of(self).degree())); });
}

PyObject* uni_is_zero(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(poly_of(self).is_zero() ? 1 : 0)); });
}

PyObject* uni_leading_coeff(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return integer_to_py(poly_of(self).leading_coeff()); });
}

PyObject* uni_str(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text(generic_text(poly_of(self))); });
}

PyObject* uni_repr(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text(repr_text("UniPoly", poly_of(self))); });
}

// +, - and *: operands in different variables are refused here with the
// ValueError of the other operators (the engine would treat them as an
// invariant violation).
template <UniPoly (UniPoly::*Op)(const UniPoly&) const>
PyObject* uni_ring_op(PyObject* a, PyObject* b, const char* mismatch) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (!is_uni_poly(a) || !is_uni_poly(b)) Py_RETURN_NOTIMPLEMENTED;
    if (poly_of(a).var != poly_of(b).var) raise_text(PyExc_ValueError, mismatch);
    return new_uni_poly_object((poly_of(a).*Op)(poly_of(b)));
  });
}

PyObject* uni_add(PyObject* a, PyObject* b) noexcept {
  return uni_ring_op<&UniPoly::add>(a, b, "+: variable mismatch");
}
PyObject* uni_subtract(PyObject* a, PyObject* b) noexcept {
  return uni_ring_op<&UniPoly::sub>(a, b, "-: variable mismatch");
}
PyObject* uni_multiply(PyObject* a, PyObject* b) noexcept {
  return uni_ring_op<&UniPoly::mul>(a, b, "*: variable mismatch");
}

// % and //: FLINT's pseudo-division; `keep_quotient` picks the part.
PyObject* uni_pseudo_division(PyObject* a, PyObject* b, bool keep_quotient) {
  if (!is_uni_poly(a) || !is_uni_poly(b)) Py_RETURN_NOTIMPLEMENTED;
  const UniPoly& p = poly_of(a);
  const UniPoly& q = poly_of(b);
  if (p.var != q.var) raise_text(PyExc_ValueError, keep_quotient ? "//: variable mismatch" : "%: variable mismatch");
  if (q.is_zero()) raise_text(PyExc_ZeroDivisionError, "pseudo-division by the zero polynomial");
  // The result is dereferenced directly, so both the variable check and the zero check have to
  // come first.
  auto qr = fmpz_poly_pseudo_divrem_new(p, q);
  return new_uni_poly_object(keep_quotient ? std::move(qr->first) : std::move(qr->second));
}

PyObject* uni_remainder(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&] { return uni_pseudo_division(a, b, false); });
}

PyObject* uni_floor_divide(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&] { return uni_pseudo_division(a, b, true); });
}

// p ** n for n in 0 .. 2^32 - 1; the modulus of a three-argument pow is
// accepted and ignored.
PyObject* uni_power(PyObject* a, PyObject* n, PyObject* /*modulus*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (!is_uni_poly(a)) Py_RETURN_NOTIMPLEMENTED;
    // An exponent without a usable __index__, such as 1.5, is answered with NotImplemented. The
    // pending error must be cleared first, because a slot may not return a value while an
    // exception is set.
    Ref index = Ref::steal(PyNumber_Index(n));
    if (!index) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
    const unsigned long long e = PyLong_AsUnsignedLongLong(index.get());
    // The all-ones value is both the error marker and a legal result for 2^64 - 1, so only the
    // error indicator tells them apart. Negative exponents and those from 2^64 up end here.
    if (e == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
    // Without this test the cast below would wrap: 2^32 would become 0 and the result would be p
    // ** 0.
    if (e > std::numeric_limits<std::uint32_t>::max()) Py_RETURN_NOTIMPLEMENTED;
    const UniPoly& base = poly_of(a);
    const auto n32 = static_cast<std::uint32_t>(e);
    // The charge precedes the computation, so an exhausted budget raises BudgetExceededError
    // before any multiplication. A power for which the fits test is false is not charged and goes
    // straight to base.pow.
    if (uni_poly_pow_fits(base, n32)) {
      if (std::optional<BudgetExceeded> stop = uni_poly_pow_charge(base, n32)) {
        throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
      }
    }
    return new_uni_poly_object(base.pow(n32));
  });
}

// The two constructors are static, which is why their first parameter is null. The text up to "--"
// is read by Python as the call signature, and the null entry ends the table.
PyMethodDef kUniPolyMethods[] = {
    {"from_symbolic", as_cfunction(&uni_from_symbolic), kUniPolyKeywords | METH_STATIC,
     "from_symbolic(expr, var)\n--\n\n"},
    {"from_coefficients", as_cfunction(&uni_from_coefficients), kUniPolyKeywords | METH_STATIC,
     "from_coefficients(coefficients, var)\n--\n\n"},
    {"coefficients", &uni_coefficients, METH_NOARGS, "coefficients($self)\n--\n\n"},
    {"gcd", as_cfunction(&uni_gcd), kUniPolyKeywords, "gcd($self, other)\n--\n\n"},
    {"factor_z", &uni_factor_z, METH_NOARGS, "factor_z($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only from Python.
PyGetSetDef kUniPolyGetSet[] = {
    {"degree", &uni_degree, nullptr, nullptr, nullptr},
    {"is_zero", &uni_is_zero, nullptr, nullptr, nullptr},
    {"leading_coeff", &uni_leading_coeff, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no comparison or hash slot, which leaves the identity behaviour inherited from object.
// The arithmetic slots have no separate reflected versions, so each function must accept a UniPoly
// on either side.
const PyType_Slot kUniPolySlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(&uni_str)},
    {Py_tp_repr, reinterpret_cast<void*>(&uni_repr)},
    {Py_nb_add, reinterpret_cast<void*>(&uni_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(&uni_subtract)},
    {Py_nb_multiply, reinterpret_cast<void*>(&uni_multiply)},
    {Py_nb_remainder, reinterpret_cast<void*>(&uni_remainder)},
    {Py_nb_floor_divide, reinterpret_cast<void*>(&uni_floor_divide)},
    {Py_nb_power, reinterpret_cast<void*>(&uni_power)},
    {0, nullptr},
};

}  // namespace

// Takes over p. A failed creation ends in panic, not in PythonError, so callers can return the
// result without a check.
PyObject* new_uni_poly_object(UniPoly p) {
  try {
    return new_instance(require_class(ClassId::UniPoly), UniPolyValue{std::move(p)});
  } catch (const PythonError&) {
    panic("failed to create a UniPoly object");
  }
}

// The entries are positional. Size and release function must name the same value type that poly_of
// reads and new_uni_poly_object stores.
const ClassImpl kUniPolyImpl = {
    instance_size<UniPolyValue>,
    &release_instance<UniPolyValue>,
    kUniPolySlots,
    kUniPolyMethods,
    kUniPolyGetSet,
    nullptr,
};

}  // namespace veltrane::py
