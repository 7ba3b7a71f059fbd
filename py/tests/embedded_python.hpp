#pragma once
// Running Python from the C++ tests of the binding layer: the module loaded
// once into the embedded interpreter, and snippets run with C++-made values
// bound to names.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "binding/ref.hpp"
#include "errors/mapping.hpp"
#include "module/init.hpp"

namespace veltrane::py::test {

// The module, loaded into the embedded interpreter once and published in
// sys.modules as `import veltrane` would.
inline PyObject* veltrane_module() {
  static PyObject* module = [] {
    PyObject* m = init_module();
    if (m == nullptr) {
      PyErr_Print();
      return m;
    }
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    Ref modules = Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
    PyDict_SetItemString(modules.get(), "veltrane", m);
    return m;
  }();
  return module;
}

inline std::string pending_traceback() {
  PyException e = PyException::fetch();
  Ref tb = Ref::steal(PyImport_ImportModule("traceback"));
  Ref lines = Ref::steal(PyObject_CallMethod(tb.get(), "format_exception", "O", e.value.get()));
  Ref empty = Ref::steal(PyUnicode_FromString(""));
  Ref text = Ref::steal(lines ? PyUnicode_Join(empty.get(), lines.get()) : nullptr);
  if (!text) {
    PyErr_Clear();
    return "<no traceback>";
  }
  return PyUnicode_AsUTF8AndSize(text.get(), nullptr);
}

using Names = std::vector<std::pair<const char*, PyObject*>>;

// Runs Python statements with `veltrane` and `names` bound; an exception
// fails the test with its traceback.
inline void run_python(const std::string& code, const Names& names = {}) {
  Ref globals = Ref::steal(PyDict_New());
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals.get(), "veltrane", veltrane_module());
  for (const auto& [name, value] : names) PyDict_SetItemString(globals.get(), name, value);
  Ref compiled = Ref::steal(Py_CompileString(code.c_str(), "<test>", Py_file_input));
  Ref result = compiled ? Ref::steal(PyEval_EvalCode(compiled.get(), globals.get(), globals.get())) : Ref();
  if (!result) ADD_FAILURE() << pending_traceback();
}

// The value of one Python expression.
inline Ref eval_python(const char* expression) {
  Ref globals = Ref::steal(PyDict_New());
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  Ref compiled = Ref::steal(Py_CompileString(expression, "<test>", Py_eval_input));
  Ref value = compiled ? Ref::steal(PyEval_EvalCode(compiled.get(), globals.get(), globals.get())) : Ref();
  if (!value) ADD_FAILURE() << pending_traceback();
  return value;
}

}  // namespace veltrane::py::test
