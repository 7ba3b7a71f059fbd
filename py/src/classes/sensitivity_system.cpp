// SensitivitySystem: an ODE extended by the sensitivities of its states with
// respect to parameters, with the pool of its expressions. No constructor
// (sensitivity_system makes it), immutable; extended_ode builds a new ODE
// object on every read.

#include <string>
#include <utility>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/ode_objects.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Exposes a stored sensitivity system as three read-only attributes and a short repr. The getters
// fetch the value through one accessor and convert under call_guarded; the extended ODE is paired
// with the stored pool, which its expressions need. The creation function splits an incoming
// system into the fields that these getters read.
const SensitivitySystemValue& sensitivity_value_of(PyObject* self) {
  return instance_value<SensitivitySystemValue>(self);
}

PyObject* sensitivity_extended_ode(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const SensitivitySystemValue& v = sensitivity_value_of(self);
    return new_ode_object(v.pool.get(), v.extended);
  });
}

PyObject* sensitivity_original_dim(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(sensitivity_value_of(self).original_dim)); });
}

PyObject* sensitivity_n_params(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(sensitivity_value_of(self).n_params)); });
}

// The "dim" shown is the dimension before the extension: two states and three parameters print as
// "SensitivitySystem(dim=2, n_params=3)".
PyObject* sensitivity_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const SensitivitySystemValue& v = sensitivity_value_of(self);
    return unicode_from_text("SensitivitySystem(dim=" + std::to_string(v.original_dim) +
                             ", n_params=" + std::to_string(v.n_params) + ")");
  });
}

// Null setters make the attributes read-only, and the null entry ends the table.
PyGetSetDef kSensitivityGetSet[] = {
    {"extended_ode", &sensitivity_extended_ode, nullptr, nullptr, nullptr},
    {"original_dim", &sensitivity_original_dim, nullptr, nullptr, nullptr},
    {"n_params", &sensitivity_n_params, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kSensitivitySlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&sensitivity_repr)},
    {0, nullptr},
};

}  // namespace

// The caller keeps its own reference to the pool object. Only the extended_ode member is moved
// from, so reading the two counts from system afterwards in the same initializer is valid. A
// Python failure becomes a panic and does not reach the caller.
PyObject* new_sensitivity_system_object(PyObject* pool_object, SensitivitySystem system) {
  try {
    return new_instance(require_class(ClassId::SensitivitySystem),
                        SensitivitySystemValue{std::move(system.extended_ode), Ref::borrow(pool_object),
                                               system.original_dim, system.n_params});
  } catch (const PythonError&) {
    panic("failed to create a SensitivitySystem object");
  }
}

// The method table is null because this type offers attributes only.
const ClassImpl kSensitivitySystemImpl = {
    instance_size<SensitivitySystemValue>,
    &release_instance<SensitivitySystemValue>,
    kSensitivitySlots,
    nullptr,
    kSensitivityGetSet,
    nullptr,
};

}  // namespace veltrane::py
