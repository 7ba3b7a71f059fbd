/*
 * Maps a Python argument to a symbol domain, testing in turn for None, a Domain object and a str.
 * Words are compared with their case, so "Integer" gives Real.
 */
#include "convert/domain.hpp"

#include <string_view>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

Domain domain_from_py(PyObject* obj) {
  if (obj == Py_None) return Domain::Real;
  // The cast checks no range and relies on the object holding a valid domain byte.
  if (is_instance_of(obj, ClassId::Domain)) return static_cast<Domain>(instance_value<DomainValue>(obj).value);
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char* p = PyUnicode_AsUTF8AndSize(obj, &len);
    if (p == nullptr) {
      // A str that is not valid UTF-8 (a lone surrogate) matches no word.
      PyErr_Clear();
      return Domain::Real;
    }
    // The view points into the buffer owned by the str, so it must not outlive obj.
    const std::string_view word(p, static_cast<std::size_t>(len));
    if (word == "complex") return Domain::Complex;
    if (word == "integer") return Domain::Integer;
    if (word == "positive") return Domain::Positive;
    if (word == "nonneg" || word == "nonnegative") return Domain::NonNegative;
    if (word == "nonzero") return Domain::NonZero;
    return Domain::Real;
  }
  PyErr_SetString(PyExc_TypeError, "domain must be a str (e.g. 'real') or veltrane.Domain");
  throw PythonError{};
}

}  // namespace veltrane::py
