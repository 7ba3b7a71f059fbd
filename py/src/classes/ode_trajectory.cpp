// OdeTrajectory: the samples of one numerical integration, kept in the flat
// arrays the engine recorded (a million samples are one allocation per
// array, not a million Python floats). Python lists are built only when `t`,
// `y` or `y_final()` is read, new on every read; len(), t_final and repr
// read the arrays directly. No constructor, no pool, immutable.

#include <cmath>
#include <string>
#include <utility>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "codegen/c_source.hpp"
#include "convert/basic.hpp"
#include "convert/ode_objects.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

const OdeTrajectory& trajectory_of(PyObject* self) { return instance_value<OdeTrajectoryValue>(self).trajectory; }

PyObject* trajectory_floats(const double* first, std::size_t n) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), check(PyFloat_FromDouble(first[i]))));
  }
  return list.release();
}

PyObject* trajectory_t(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const OdeTrajectory& tr = trajectory_of(self);
    return trajectory_floats(tr.t.data(), tr.t.size());
  });
}

PyObject* trajectory_y(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const OdeTrajectory& tr = trajectory_of(self);
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(tr.size()))));
    for (std::size_t i = 0; i < tr.size(); ++i) {
      check_status(
          PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), trajectory_floats(tr.state(i).data(), tr.dim)));
    }
    return list.release();
  });
}

PyObject* trajectory_t_final(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const OdeTrajectory& tr = trajectory_of(self);
    if (tr.t.empty()) Py_RETURN_NONE;
    return check(PyFloat_FromDouble(tr.t.back()));
  });
}

PyObject* trajectory_y_final(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const OdeTrajectory& tr = trajectory_of(self);
    if (tr.t.empty()) Py_RETURN_NONE;
    return trajectory_floats(tr.state(tr.size() - 1).data(), tr.dim);
  });
}

Py_ssize_t trajectory_len(PyObject* self) noexcept { return static_cast<Py_ssize_t>(trajectory_of(self).size()); }

// The shortest digits that read back as the time, with a fractional part
// ("1.0") and in exponent form below 1e-4 and from 1e16 on ("1e-7", "1e16").
std::string trajectory_time_text(double t) {
  if (std::isnan(t)) return "NaN";
  if (std::isinf(t)) return t > 0 ? "inf" : "-inf";
  return c_float_literal(t);
}

PyObject* trajectory_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const OdeTrajectory& tr = trajectory_of(self);
    std::string text = "OdeTrajectory(steps=" + std::to_string(tr.size()) + ", t_final=";
    text += tr.t.empty() ? "None" : "Some(" + trajectory_time_text(tr.t.back()) + ")";
    text += ")";
    return unicode_from_text(text);
  });
}

PyMethodDef kTrajectoryMethods[] = {
    {"y_final", &trajectory_y_final, METH_NOARGS, "y_final($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kTrajectoryGetSet[] = {
    {"t", &trajectory_t, nullptr, nullptr, nullptr},
    {"y", &trajectory_y, nullptr, nullptr, nullptr},
    {"t_final", &trajectory_t_final, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kTrajectorySlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&trajectory_repr)},
    {Py_sq_length, reinterpret_cast<void*>(&trajectory_len)},
    {0, nullptr},
};

}  // namespace

PyObject* new_ode_trajectory_object(OdeTrajectory trajectory) {
  try {
    return new_instance(require_class(ClassId::OdeTrajectory), OdeTrajectoryValue{std::move(trajectory)});
  } catch (const PythonError&) {
    panic("failed to create an OdeTrajectory object");
  }
}

const ClassImpl kOdeTrajectoryImpl = {
    instance_size<OdeTrajectoryValue>,
    &release_instance<OdeTrajectoryValue>,
    kTrajectorySlots,
    kTrajectoryMethods,
    kTrajectoryGetSet,
    nullptr,
};

}  // namespace veltrane::py
