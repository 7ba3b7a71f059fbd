// RootInterval: a closed rational interval [lo, hi] that isolates one real
// root; lo == hi is the exact root. The float views truncate toward zero
// (GMP's mpq_get_d), so they may lie slightly inside the exact interval;
// the exact ends are read as decimal (numerator, denominator) pairs.

#include <string>

#include "base/error_table.hpp"
#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/root_interval_object.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

PyObject* new_root_interval_object(RootInterval interval) {
  return new_instance(require_class(ClassId::RootInterval), RootIntervalValue{std::move(interval)});
}

bool is_root_interval_object(PyObject* obj) { return is_instance_of(obj, ClassId::RootInterval); }

const RootInterval& root_interval_of(PyObject* obj) { return instance_value<RootIntervalValue>(obj).interval; }

PyObject* root_intervals_to_pylist(std::vector<RootInterval> intervals) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(intervals.size()))));
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    PyObject* item = new_root_interval_object(std::move(intervals[i]));
    check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item));  // steals item
  }
  return list.release();
}

namespace {

const RootInterval& interval(PyObject* self) { return root_interval_of(self); }

double truncated(const BigRat& q) { return mpq_get_d(q.get_mpq_t()); }

PyObject* exact_pair(const BigRat& q) {
  Ref num = Ref::steal(unicode_from_text(q.get_num().get_str()));
  Ref den = Ref::steal(unicode_from_text(q.get_den().get_str()));
  return check(PyTuple_Pack(2, num.get(), den.get()));
}

PyObject* ri_lo(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(truncated(interval(self).lo))); });
}

PyObject* ri_hi(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(truncated(interval(self).hi))); });
}

PyObject* ri_lo_exact(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return exact_pair(interval(self).lo); });
}

PyObject* ri_hi_exact(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return exact_pair(interval(self).hi); });
}

// "RootInterval(<lo>, <hi>)", or "RootInterval(<lo>)" when the two float
// views are equal.
PyObject* ri_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const double lo = truncated(interval(self).lo);
    const double hi = truncated(interval(self).hi);
    std::string text = "RootInterval(" + shortest_decimal(lo);
    if (lo != hi) text += ", " + shortest_decimal(hi);
    return unicode_from_text(text + ")");
  });
}

PyMethodDef kRootIntervalMethods[] = {
    {"lo_exact", &ri_lo_exact, METH_NOARGS, "lo_exact($self)\n--\n\n"},
    {"hi_exact", &ri_hi_exact, METH_NOARGS, "hi_exact($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kRootIntervalGetSet[] = {
    {"lo", &ri_lo, nullptr, nullptr, nullptr},
    {"hi", &ri_hi, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kRootIntervalSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&ri_repr)},
    {Py_tp_str, reinterpret_cast<void*>(&ri_repr)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kRootIntervalImpl = {
    instance_size<RootIntervalValue>,
    &release_instance<RootIntervalValue>,
    kRootIntervalSlots,
    kRootIntervalMethods,
    kRootIntervalGetSet,
    nullptr,
};

}  // namespace veltrane::py
