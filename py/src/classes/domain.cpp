// Domain: the six symbol domains as Python values. The six instances are the
// class attributes, made once with the type; Python cannot make others.
// Equality accepts an int (Domain.Integer == 2) or another Domain; there is
// no ordering and no hash.

#include <cstdint>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/domain.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Gives Python a small enum-like class whose instances each hold one number from 0 to 5. That
// number is the key to everything here: it picks the row of the name table for repr and str, is
// the result of int(), and is what equality compares. The attribute table at the end pairs each
// name with a factory for the same number, so the name rows, the factory arguments and the domain
// values must stay in step.
struct DomainName {
  const char* attribute;
  const char* repr;
  const char* word;
};

// Indexed by the domain value.
constexpr DomainName kNames[] = {
    {"Real", "Domain.Real", "real"},
    {"Complex", "Domain.Complex", "complex"},
    {"Integer", "Domain.Integer", "integer"},
    {"Positive", "Domain.Positive", "positive"},
    {"NonNegative", "Domain.NonNegative", "nonneg"},
    {"NonZero", "Domain.NonZero", "nonzero"},
};

// Repr and str use this value as an unchecked index into kNames, so it must stay within 0 to 5.
std::uint8_t domain_value_of(PyObject* self) { return instance_value<DomainValue>(self).value; }

PyObject* domain_repr(PyObject* self) noexcept {
  return call_guarded([&] { return check(PyUnicode_FromString(kNames[domain_value_of(self)].repr)); });
}

PyObject* domain_str(PyObject* self) noexcept {
  return call_guarded([&] { return check(PyUnicode_FromString(kNames[domain_value_of(self)].word)); });
}

PyObject* domain_int(PyObject* self) noexcept {
  return call_guarded([&] { return check(PyLong_FromLong(domain_value_of(self))); });
}

PyObject* domain_richcompare(PyObject* self, PyObject* other, int op) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    bool equal = false;
    const long n = PyLong_AsLong(other);
    // -1 is both a valid result and the error mark of PyLong_AsLong, so only a pending exception
    // tells the two apart.
    if (!(n == -1 && PyErr_Occurred())) {
      equal = n == domain_value_of(self);
    } else {
      // The failed conversion left an exception set, which must be gone before a normal result is
      // returned. An int too large for a long, such as 2**80, also comes this way and ends as
      // NotImplemented.
      PyErr_Clear();
      if (!is_instance_of(other, ClassId::Domain)) Py_RETURN_NOTIMPLEMENTED;
      equal = domain_value_of(other) == domain_value_of(self);
    }
    // One test serves both operators: for != on unequal values, op == Py_EQ is false and equal is
    // false, so they match and the result is True.
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
  });
}

template <std::uint8_t V>
PyObject* make_domain(PyTypeObject* type) {
  return call_guarded([&] { return new_instance(type, DomainValue{V}); });
}

// Setting tp_richcompare without tp_hash is what makes Python treat the type as unhashable.
const PyType_Slot kDomainSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&domain_repr)},
    {Py_nb_int, reinterpret_cast<void*>(&domain_int)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&domain_richcompare)},
    {Py_tp_str, reinterpret_cast<void*>(&domain_str)},
    {0, nullptr},
};

// Row i must pair kNames[i] with make_domain<i>; a mismatch would give an attribute whose repr
// names another domain.
const ClassAttribute kDomainAttributes[] = {
    {kNames[0].attribute, &make_domain<0>},
    {kNames[1].attribute, &make_domain<1>},
    {kNames[2].attribute, &make_domain<2>},
    {kNames[3].attribute, &make_domain<3>},
    {kNames[4].attribute, &make_domain<4>},
    {kNames[5].attribute, &make_domain<5>},
    {nullptr, nullptr},
};

}  // namespace

const ClassImpl kDomainImpl = {
    instance_size<DomainValue>, &release_instance<DomainValue>, kDomainSlots, nullptr, nullptr, kDomainAttributes,
};

}  // namespace veltrane::py
