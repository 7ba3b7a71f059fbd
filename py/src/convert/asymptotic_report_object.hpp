#pragma once
// The Python object of an asymptotic report: the engine's record and a
// reference to the pool of its terms; never changed after creation.

#include <Python.h>

#include "binding/ref.hpp"
#include "calculus/asymptotic_common.hpp"

namespace veltrane::py {

struct AsymptoticReportValue {
  Ref pool;
  AsymptoticReport report;
};

// A new AsymptoticReport object on `pool_object` (throws PythonError when the
// allocation fails).
PyObject* new_asymptotic_report_object(PyObject* pool_object, AsymptoticReport report);

}  // namespace veltrane::py
