#pragma once
// Creating and filling the module object.

#include <Python.h>

namespace veltrane::py {

// The body of PyInit_veltrane: the module (new reference), made once per
// process and filled by register_module, or null with a Python error set.
PyObject* init_module() noexcept;

// Appends `name` to the module's __all__ (creating the list on first use) and
// sets the attribute; takes over the reference `object`. Returns -1 with a
// Python error set on failure.
int add_to_module(PyObject* module, const char* name, PyObject* object);

}  // namespace veltrane::py
