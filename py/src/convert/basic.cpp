/*
 * Converts Python arguments to C++ text, booleans, numbers and item lists, and turns C++ text back
 * into Python strings. A failed conversion leaves a Python exception set and throws, so callers
 * use the results unchecked but must run under a guard. Paths and names are first read as plain
 * text and then held to stricter rules. Returned Python objects are new references owned by the
 * caller.
 */
#include "convert/basic.hpp"

#include <cstdio>
#include <cstring>

#include "binding/guard.hpp"
#include "convert/numbers.hpp"
#include "kernel/names.hpp"

namespace veltrane::py {

// Passing 5 where text is wanted gives "'int' object cannot be converted to 'str'". If the type's
// name cannot be read, that error is raised instead.
void raise_conversion_error(PyObject* obj, const char* target) {
  Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
  Ref name = Ref::steal(PyType_GetName(reinterpret_cast<PyTypeObject*>(type.get())));
  if (!name) throw PythonError{};
  PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name.get(), target);
  throw PythonError{};
}

std::string text_from_py(PyObject* obj) {
  if (!PyUnicode_Check(obj)) raise_conversion_error(obj, "str");
  Py_ssize_t len = 0;
  const char* p = PyUnicode_AsUTF8AndSize(obj, &len);
  if (p == nullptr) throw PythonError{};
  // The buffer belongs to the Python string, so it is copied; the explicit length keeps embedded
  // null characters.
  return std::string(p, static_cast<std::size_t>(len));
}

bool bool_from_py(PyObject* obj) {
  if (PyBool_Check(obj)) return obj == Py_True;
  // NumPy's boolean scalar is not a subclass of bool; accept it by its type.
  const std::string type = py_type_name(obj);
  // Other truthy values, 1 and 0 included, are refused.
  if (type == "numpy.bool_" || type == "numpy.bool") return check_status(PyObject_IsTrue(obj)) != 0;
  raise_conversion_error(obj, "bool");
}

std::uint32_t u32_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // The marker value can also be a real result, so the error indicator decides; negative numbers
  // fail here.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonError{};
  if (v > 0xFFFFFFFFULL) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    throw PythonError{};
  }
  return static_cast<std::uint32_t>(v);
}

std::uint64_t u64_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonError{};
  return static_cast<std::uint64_t>(v);
}

double f64_from_py(PyObject* obj) {
  const double d = PyFloat_AsDouble(obj);
  if (d == -1.0 && PyErr_Occurred()) throw PythonError{};
  return d;
}

std::vector<Ref> sequence_items(PyObject* obj) {
  // A str is itself a sequence and would be split into characters.
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    throw PythonError{};
  }
  if (!PySequence_Check(obj)) raise_conversion_error(obj, "Sequence");
  const Py_ssize_t n = PySequence_Size(obj);
  if (n < 0) throw PythonError{};
  std::vector<Ref> items;
  items.reserve(static_cast<std::size_t>(n));
  // The size is read once; a sequence that shrinks meanwhile raises its own error.
  for (Py_ssize_t i = 0; i < n; ++i) items.push_back(Ref::steal(check(PySequence_GetItem(obj, i))));
  return items;
}

std::string path_from_py(PyObject* obj) {
  std::string path = text_from_py(obj);
  // A C path would end at the null and name a different file.
  if (std::memchr(path.data(), '\0', path.size()) != nullptr) {
    PyErr_SetString(PyExc_ValueError, "embedded null byte");
    throw PythonError{};
  }
  return path;
}

std::string name_from_py(PyObject* obj, const char* what) {
  std::string name = text_from_py(obj);
  if (auto c = forbidden_name_char(name)) {
    char code[16];
    // Pads to four digits: character 7 is shown as U+0007.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
    PyErr_Format(PyExc_ValueError, "%s name must not contain control or bidirectional formatting characters (found %s)",
                 what, code);
    throw PythonError{};
  }
  return name;
}

PyObject* unicode_from_text(const std::string& s) {
  return check(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict"));
}

PyObject* texts_to_pylist(const std::vector<std::string>& texts) {
  PyObject* list = PyList_New(0);
  if (list == nullptr) throw PythonError{};
  Ref owned = Ref::steal(list);
  for (const std::string& s : texts) {
    Ref item = Ref::steal(unicode_from_text(s));
    // Append adds its own reference, so `item` releases the original.
    if (PyList_Append(list, item.get()) != 0) throw PythonError{};
  }
  return owned.release();
}

}  // namespace veltrane::py
