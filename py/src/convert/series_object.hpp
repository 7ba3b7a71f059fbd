#pragma once
// The Python Series: a truncated expansion (a sum with one O(·) term) and
// the ExprPool object it lives in (the reference keeps the pool alive).

#include <Python.h>

#include "binding/ref.hpp"
#include "kernel/pool.hpp"

namespace veltrane::py {

struct SeriesValue {
  Ref pool;
  ExprId id;
};

// A new Series object; a failure to create it panics.
PyObject* new_series_object(PyObject* pool_object, ExprId id);

}  // namespace veltrane::py
