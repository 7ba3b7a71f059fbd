// EvaluationResult: nine read-only getters over the fields `evaluate` set;
// no constructor, no methods.

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/evaluation_result_object.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Turns the finished outcome of an evaluation into a Python object whose fields can be read but
// not set. The value is moved into a new instance of the registered class, and a Python error on
// the way becomes a panic instead of reaching the caller. After that, each getter goes through one
// guarded template that fetches the stored record and converts a single field, with None standing
// for a field that was left unset.
PyObject* new_evaluation_result_object(EvaluationResultValue value) {
  try {
    return new_instance(require_class(ClassId::EvaluationResult), std::move(value));
  } catch (const PythonError&) {
    panic("failed to create an EvaluationResult object");
  }
}

namespace {

const EvaluationResultValue& evaluation_result_value_of(PyObject* self) {
  return instance_value<EvaluationResultValue>(self);
}

// Returns a new reference, as a getter must. The count is raised because r keeps its own
// reference; without that, Python's release of the result would take away the one the record
// holds. None is counted in the same way.
PyObject* object_or_none(const Ref& r) {
  PyObject* o = r ? r.get() : Py_None;
  Py_INCREF(o);
  return o;
}

// Only a missing text becomes None; an empty string that was set is still returned as a str.
PyObject* optional_text(const std::optional<std::string>& t) {
  if (!t) Py_RETURN_NONE;
  return unicode_from_text(*t);
}

// Like optional_text, it keeps a stored 0 apart from no value: the first reads as 0, the second as
// None.
PyObject* optional_bits(const std::optional<std::uint32_t>& b) {
  if (!b) Py_RETURN_NONE;
  return check(PyLong_FromUnsignedLong(*b));
}

// The lookup and the conversion both run inside the guard, since making a Python object can fail
// and the getters are noexcept.
template <class F>
PyObject* evaluation_result_getter(PyObject* self, F f) noexcept {
  return call_guarded([&] { return f(evaluation_result_value_of(self)); });
}

PyObject* evaluation_result_get_value(PyObject* s, void*) noexcept {
  return evaluation_result_getter(s, [](const EvaluationResultValue& v) { return object_or_none(v.value); });
}
PyObject* get_status(PyObject* s, void*) noexcept {
  return evaluation_result_getter(s, [](const EvaluationResultValue& v) { return unicode_from_text(v.status); });
}
PyObject* get_backend(PyObject* s, void*) noexcept {
  return evaluation_result_getter(s, [](const EvaluationResultValue& v) { return unicode_from_text(v.backend); });
}
PyObject* get_requested_mode(PyObject* s, void*) noexcept {
  return evaluation_result_getter(s,
                                  [](const EvaluationResultValue& v) { return unicode_from_text(v.requested_mode); });
}
PyObject* get_requested_bits(PyObject* s, void*) noexcept {
  return evaluation_result_getter(
      s, [](const EvaluationResultValue& v) { return optional_bits(v.requested_precision_bits); });
}
PyObject* get_achieved_bits(PyObject* s, void*) noexcept {
  return evaluation_result_getter(
      s, [](const EvaluationResultValue& v) { return optional_bits(v.achieved_precision_bits); });
}
PyObject* get_enclosure(PyObject* s, void*) noexcept {
  return evaluation_result_getter(s, [](const EvaluationResultValue& v) { return object_or_none(v.enclosure); });
}
PyObject* get_reason(PyObject* s, void*) noexcept {
  return evaluation_result_getter(s, [](const EvaluationResultValue& v) { return optional_text(v.reason); });
}
// Derived from whether the enclosure reference is set, not from a flag of its own, so it cannot
// disagree with the stored enclosure.
PyObject* get_is_enclosure(PyObject* s, void*) noexcept {
  return evaluation_result_getter(s,
                                  [](const EvaluationResultValue& v) { return PyBool_FromLong(v.enclosure ? 1 : 0); });
}

// No entry has a setter, so Python code cannot assign to these attributes.
PyGetSetDef kEvaluationResultGetSet[] = {
    {"value", &evaluation_result_get_value, nullptr, nullptr, nullptr},
    {"status", &get_status, nullptr, nullptr, nullptr},
    {"backend", &get_backend, nullptr, nullptr, nullptr},
    {"requested_mode", &get_requested_mode, nullptr, nullptr, nullptr},
    {"requested_precision_bits", &get_requested_bits, nullptr, nullptr, nullptr},
    {"achieved_precision_bits", &get_achieved_bits, nullptr, nullptr, nullptr},
    {"enclosure", &get_enclosure, nullptr, nullptr, nullptr},
    {"reason", &get_reason, nullptr, nullptr, nullptr},
    {"is_enclosure", &get_is_enclosure, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The two nulls before the getter table stand for type slots and methods, the last for class
// attributes. With no slots there is no repr or comparison specific to this class.
const ClassImpl kEvaluationResultImpl = {
    instance_size<EvaluationResultValue>,
    &release_instance<EvaluationResultValue>,
    nullptr,
    nullptr,
    kEvaluationResultGetSet,
    nullptr,
};

}  // namespace veltrane::py
