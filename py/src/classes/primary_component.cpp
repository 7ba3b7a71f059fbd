// PrimaryComponent: one component of a primary decomposition, answering its
// primary ideal and its associated prime as new GroebnerBasis objects that
// carry the call's variables. No constructor, no comparison; immutable, so
// usable from any thread.

#include <string>
#include <utility>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/ideal_objects.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

const PrimaryComponentValue& primary_component_value_of(PyObject* self) {
  return instance_value<PrimaryComponentValue>(self);
}

// Builds the answer of both accessors. The variable count is taken from var_ids, so count and
// names cannot disagree: three ids give a basis over 3 variables even if its polynomials mention
// only one. The basis is copied, which leaves the component unchanged.
PyObject* component_basis_object(const PrimaryComponentValue& v, const GroebnerBasis& basis) {
  return new_groebner_basis_object({basis, v.var_ids.size(), v.var_ids, v.pool});
}

// Each call returns a new object, so two results should not be compared with Python's "is".
PyObject* pc_primary(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const PrimaryComponentValue& v = primary_component_value_of(self);
    return component_basis_object(v, v.component.primary);
  });
}

PyObject* pc_associated_prime(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const PrimaryComponentValue& v = primary_component_value_of(self);
    return component_basis_object(v, v.component.associated_prime);
  });
}

// Prints the two generator counts only, so no polynomial has to be turned into text.
PyObject* pc_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const PrimaryComponentValue& v = primary_component_value_of(self);
    return unicode_from_text("PrimaryComponent(primary_generators=" + std::to_string(v.component.primary.polys.size()) +
                             ", associated_generators=" + std::to_string(v.component.associated_prime.polys.size()) +
                             ")");
  });
}

PyMethodDef kPrimaryComponentMethods[] = {
    {"primary", &pc_primary, METH_NOARGS, "primary($self)\n--\n\n"},
    {"associated_prime", &pc_associated_prime, METH_NOARGS, "associated_prime($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kPrimaryComponentSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&pc_repr)},
    {0, nullptr},
};

}  // namespace

// Takes ownership of v. An error while creating the instance ends in a panic and not in a Python
// exception, so callers need no null test.
PyObject* new_primary_component_object(PrimaryComponentValue v) {
  try {
    return new_instance(require_class(ClassId::PrimaryComponent), std::move(v));
  } catch (const PythonError&) {
    panic("failed to create a PrimaryComponent object");
  }
}

// The first null stands where the other classes put their attribute table: this class offers its
// data through methods alone.
const ClassImpl kPrimaryComponentImpl = {
    instance_size<PrimaryComponentValue>,
    &release_instance<PrimaryComponentValue>,
    kPrimaryComponentSlots,
    kPrimaryComponentMethods,
    nullptr,
    nullptr,
};

}  // namespace veltrane::py
