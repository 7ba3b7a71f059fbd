#pragma once
// The Python object of an isolating interval of a real root: exact rational
// ends, never changed after creation, so it is read without a borrow and may
// be shared between threads.

#include <Python.h>

#include <vector>

#include "poly/real_roots.hpp"

namespace veltrane::py {

struct RootIntervalValue {
  RootInterval interval;
};

// A new RootInterval object holding `interval` (throws PythonError when the
// allocation fails).
PyObject* new_root_interval_object(RootInterval interval);
// True for a RootInterval or an instance of a subclass.
bool is_root_interval_object(PyObject* obj);
// The interval of a RootInterval object; obj must be one.
const RootInterval& root_interval_of(PyObject* obj);
// A new list of RootInterval objects, one per interval, in order.
PyObject* root_intervals_to_pylist(std::vector<RootInterval> intervals);

}  // namespace veltrane::py
