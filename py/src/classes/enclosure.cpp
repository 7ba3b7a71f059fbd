// Enclosure: [lower, upper] is guaranteed to contain the true value (a range
// or an integral). The repr writes the ends as shortest decimals without an
// exponent and the flag in lower case.

#include <string>

#include "base/error_table.hpp"
#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/validated_objects.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

PyObject* new_enclosure_object(EnclosureValue value) {
  return new_instance(require_class(ClassId::Enclosure), std::move(value));
}

namespace {

const EnclosureValue& enc(PyObject* self) { return instance_value<EnclosureValue>(self); }

PyObject* enc_lower(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(enc(self).lower)); });
}
PyObject* enc_upper(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(enc(self).upper)); });
}
PyObject* enc_width(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(enc(self).upper - enc(self).lower)); });
}
PyObject* enc_subdivisions(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded(
      [&] { return check(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(enc(self).subdivisions))); });
}
PyObject* enc_budget_exhausted(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(enc(self).budget_exhausted ? 1 : 0)); });
}

PyObject* enc_contains(PyObject* self, PyObject* arg) noexcept {
  return call_guarded([&] {
    // An int or a Fraction is compared exactly: a double end lies at or
    // below it exactly when it lies at or below its double rounded down.
    const PyReal v = convert_argument("v", [&] { return real_from_py(arg); });
    const double down = v.kind == PyReal::Kind::Rational ? real_down(v) : v.value;
    const double up = v.kind == PyReal::Kind::Rational ? real_up(v) : v.value;
    const EnclosureValue& e = enc(self);
    return check(PyBool_FromLong(e.lower <= down && up <= e.upper ? 1 : 0));
  });
}

PyObject* enc_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const EnclosureValue& e = enc(self);
    return unicode_from_text("Enclosure([" + shortest_decimal(e.lower) + ", " + shortest_decimal(e.upper) +
                             "], budget_exhausted=" + (e.budget_exhausted ? "true" : "false") +
                             ", subdivisions=" + std::to_string(e.subdivisions) + ")");
  });
}

PyMethodDef kEnclosureMethods[] = {
    {"contains", &enc_contains, METH_O, "contains($self, v)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kEnclosureGetSet[] = {
    {"lower", &enc_lower, nullptr, nullptr, nullptr},
    {"upper", &enc_upper, nullptr, nullptr, nullptr},
    {"width", &enc_width, nullptr, nullptr, nullptr},
    {"subdivisions", &enc_subdivisions, nullptr, nullptr, nullptr},
    {"budget_exhausted", &enc_budget_exhausted, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kEnclosureSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&enc_repr)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kEnclosureImpl = {
    instance_size<EnclosureValue>,
    &release_instance<EnclosureValue>,
    kEnclosureSlots,
    kEnclosureMethods,
    kEnclosureGetSet,
    nullptr,
};

}  // namespace veltrane::py
