#pragma once
// The wrappers of the built module functions, one file per family in this
// directory; each is named in its row of module/function_table.cpp.

#include <Python.h>

namespace veltrane::py {

// build_info.cpp
PyObject* version_fn(PyObject* module);
PyObject* build_features_fn(PyObject* module);

// derived_result.cpp
PyObject* py_derived_result_context_simplify(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace veltrane::py
