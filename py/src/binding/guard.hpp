#pragma once
// The call guard: the boundary between C++ and the interpreter.
//
// Every routine CPython calls (module functions, methods, slots, the module
// entry point) runs its body inside call_guarded, so no C++ exception ever
// unwinds into the interpreter:
//   Panic (an engine invariant violation)  -> the module's panic exception
//   std::bad_alloc                          -> MemoryError
//   PythonError (a Python error is set)     -> that error, unchanged
//   any other C++ exception                 -> the panic exception
// The panic exception derives from BaseException and not from Exception, so
// `except Exception` does not swallow a broken invariant.

#include <Python.h>

#include <new>
#include <string>
#include <string_view>

#include "base/panic.hpp"

namespace veltrane::py {

// Thrown by binding code when a C API call failed and left its Python error
// set; the guard then returns that error to the interpreter.
struct PythonError {};

// Returns p, or throws PythonError when p is null (a Python error is set).
inline PyObject* check(PyObject* p) {
  if (p == nullptr) throw PythonError{};
  return p;
}
// Throws PythonError when a C API status is negative.
inline int check_status(int status) {
  if (status < 0) throw PythonError{};
  return status;
}

// The panic exception type (borrowed; created on first use, never released).
// Null only when the interpreter cannot create a type at all.
PyObject* panic_exception_type();
// Sets the panic exception with this message as the current Python error.
void raise_panic(std::string_view message);
// Builds a panic exception instance with this message (new reference), or
// null with a Python error set.
PyObject* new_panic_exception(std::string_view message);

// Translates the C++ exception being handled into the current Python error.
// Call only from inside a catch block.
void set_python_error_from_current_exception() noexcept;

template <class R, class F>
R guarded(R on_error, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    set_python_error_from_current_exception();
    return on_error;
  }
}

template <class F>
PyObject* call_guarded(F&& f) noexcept {
  return guarded<PyObject*>(nullptr, static_cast<F&&>(f));
}

// --- entry routines of module functions --------------------------------------
//
// A module function's wrapper has one of these shapes; the table entry names
// the wrapper through varargs_entry<wrapper> or noargs_entry<wrapper>, which
// run it under the call guard.
using VarArgsWrapper = PyObject* (*)(PyObject* module, PyObject* args, PyObject* kwargs);
using NoArgsWrapper = PyObject* (*)(PyObject* module);

template <VarArgsWrapper W>
PyObject* varargs_entry(PyObject* module, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return W(module, args, kwargs); });
}

template <NoArgsWrapper W>
PyObject* noargs_entry(PyObject* module, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return W(module); });
}

// Method and module functions that take more than the two PyCFunction
// arguments (keywords, fast calls) are stored in a PyMethodDef as a
// PyCFunction; the cast goes through a generic function pointer type.
template <class F>
PyCFunction as_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace veltrane::py
