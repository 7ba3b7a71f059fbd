/*
 * Converts C++ failures into pending Python errors, so that the call guard can return normally to
 * the interpreter. The translator rethrows the exception in flight and picks the Python error by
 * its type; broken invariants and unrecognised exceptions end in raise_panic, which builds an
 * instance of a lazily created exception type. These routines use the C API and need the
 * interpreter lock.
 */
#include "binding/guard.hpp"

#include <exception>
#include <string>

namespace veltrane::py {

namespace {

PyObject* g_panic_type = nullptr;

PyObject* unicode_from(std::string_view s) {
  // Invalid UTF-8 becomes replacement characters, so a malformed message does not hide the panic
  // behind a decoding error.
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

}  // namespace

PyObject* panic_exception_type() {
  if (g_panic_type == nullptr) {
    PyObject* t = PyErr_NewExceptionWithDoc("veltrane.PanicException",
                                            "An invariant of the veltrane engine or of its bindings was violated.\n\n"
                                            "It derives from BaseException, so `except Exception` does not catch it.",
                                            PyExc_BaseException, nullptr);
    if (t == nullptr) return nullptr;
    // Creating the type can run Python code; keep whichever type was stored first.
    if (g_panic_type == nullptr) {
      g_panic_type = t;
    } else {
      Py_DECREF(t);
    }
  }
  return g_panic_type;
}

PyObject* new_panic_exception(std::string_view message) {
  PyObject* type = panic_exception_type();
  if (type == nullptr) return nullptr;
  PyObject* text = unicode_from(message);
  if (text == nullptr) return nullptr;
  PyObject* exc = PyObject_CallFunctionObjArgs(type, text, nullptr);
  Py_DECREF(text);
  return exc;
}

void raise_panic(std::string_view message) {
  // An error left pending by the code that panicked becomes the context of
  // the panic exception instead of being lost.
  PyObject *prior_type = nullptr, *prior = nullptr, *prior_tb = nullptr;
  PyErr_Fetch(&prior_type, &prior, &prior_tb);
  PyObject* exc = new_panic_exception(message);
  if (exc == nullptr) {  // the failure to build it is the error now set
    Py_XDECREF(prior_type);
    Py_XDECREF(prior);
    Py_XDECREF(prior_tb);
    return;
  }
  if (prior_type != nullptr) {
    // A fetched error may still hold a bare value or none; normalising makes prior the exception
    // instance that the traceback and context calls need.
    PyErr_NormalizeException(&prior_type, &prior, &prior_tb);
    if (prior_tb != nullptr) PyException_SetTraceback(prior, prior_tb);
    PyException_SetContext(exc, prior);  // steals prior
    Py_XDECREF(prior_type);
    Py_XDECREF(prior_tb);
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
  // PyErr_SetObject took its own reference, so ours is dropped.
  Py_DECREF(exc);
}

void set_python_error_from_current_exception() noexcept {
  try {
    // Rethrows the exception being handled; with none in flight this would terminate the process.
    throw;
  } catch (const PythonError&) {
    // Keeps the guard from returning a failure to CPython with no error set, which the interpreter
    // would report as a SystemError.
    if (!PyErr_Occurred()) raise_panic("a Python error was signalled but none is set");
  } catch (const Panic& p) {
    raise_panic(p.what());
  } catch (const ResourceExhausted& e) {
    PyErr_SetString(PyExc_MemoryError, e.what());
  } catch (const std::bad_alloc&) {
    // This handler must precede the std::exception one, its base class, or running out of memory
    // would be reported as a panic.
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("unknown C++ exception");
  }
}

}  // namespace veltrane::py
