// MultiPolyFp: a read-only sparse polynomial over the field with p
// elements, written with the generic variable names x0, x1, ...

#include <string>
#include <utility>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/poly_objects.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Gives Python read access to a polynomial over a prime field: its modulus, its degree, a zero
// test, its terms and two text forms. Each getter or text function reads the C++ value through
// this accessor and builds a new Python object from it, leaving the polynomial unchanged.
// Instances come from new_multi_poly_fp_object, and other C++ code gets the value back through
// multi_poly_fp_from_py, which checks the type first.
const MultiPolyFp& fp_of(PyObject* self) { return instance_value<MultiPolyFpValue>(self).poly; }

PyObject* fp_modulus(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(fp_of(self).modulus)); });
}

PyObject* fp_is_zero(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(fp_of(self).is_zero() ? 1 : 0)); });
}

PyObject* fp_total_degree(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(fp_of(self).total_degree())); });
}

// A new dict on every read: the stored key as a tuple of ints, to the
// coefficient.
PyObject* fp_terms(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    Ref out = Ref::steal(check(PyDict_New()));
    // A key [2, 1] with coefficient 3 becomes the entry (2, 1): 3. The tuple has the length of the
    // stored key; nothing is padded here.
    for (const auto& [key, c] : fp_of(self).terms) {
      Ref k = Ref::steal(check(PyTuple_New(static_cast<Py_ssize_t>(key.size()))));
      for (std::size_t i = 0; i < key.size(); ++i) {
        // PyTuple_SetItem takes over the reference to the new int, so it is not wrapped in a Ref.
        // The tuple must be full before it is used as a dict key, since its hash depends on its
        // items.
        PyTuple_SetItem(k.get(), static_cast<Py_ssize_t>(i), check(PyLong_FromUnsignedLong(key[i])));
      }
      Ref v = Ref::steal(check(PyLong_FromUnsignedLongLong(c)));
      // PyDict_SetItem takes references of its own, so k and v can drop theirs at the end of the
      // round.
      check_status(PyDict_SetItem(out.get(), k.get(), v.get()));
    }
    // Until this point the Ref owns the dict and frees it if a step throws; release() hands that
    // ownership to Python.
    return out.release();
  });
}

PyObject* fp_str(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text(generic_text(fp_of(self))); });
}

PyObject* fp_repr(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text(repr_text("MultiPolyFp", fp_of(self))); });
}

PyGetSetDef kMultiPolyFpGetSet[] = {
    {"modulus", &fp_modulus, nullptr, nullptr, nullptr},
    {"is_zero", &fp_is_zero, nullptr, nullptr, nullptr},
    {"total_degree", &fp_total_degree, nullptr, nullptr, nullptr},
    {"terms", &fp_terms, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kMultiPolyFpSlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(&fp_str)},
    {Py_tp_repr, reinterpret_cast<void*>(&fp_repr)},
    {0, nullptr},
};

}  // namespace

// A wrong type raises before the value is read; the reference returned lives inside obj.
const MultiPolyFpValue& multi_poly_fp_from_py(PyObject* obj) {
  if (!is_instance_of(obj, ClassId::MultiPolyFp)) raise_conversion_error(obj, "MultiPolyFp");
  return instance_value<MultiPolyFpValue>(obj);
}

// The pool is kept with the polynomial although the text here uses generic names.
PyObject* new_multi_poly_fp_object(MultiPolyFp p, PyObject* pool_object) {
  try {
    return new_instance(require_class(ClassId::MultiPolyFp), MultiPolyFpValue{std::move(p), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create a MultiPolyFp object");
  }
}

// The first nullptr stands where the method table would go, as the class has getters but no
// methods.
const ClassImpl kMultiPolyFpImpl = {
    instance_size<MultiPolyFpValue>,
    &release_instance<MultiPolyFpValue>,
    kMultiPolyFpSlots,
    nullptr,
    kMultiPolyFpGetSet,
    nullptr,
};

}  // namespace veltrane::py
