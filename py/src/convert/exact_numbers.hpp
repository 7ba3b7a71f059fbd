#pragma once
// Exact rationals to and from Python.
//
//   exact_binding_to_rational  an int (or an object with __index__ within
//                              64 bits) or anything with integer
//                              `numerator` and `denominator` attributes
//                              (fractions.Fraction, a big int), reduced
//                              to lowest terms
//   rational_to_py_fraction    an int when the denominator is 1, else a
//                              fractions.Fraction
//   rational_to_fraction       always a fractions.Fraction
//   integer_to_py              a Python int of any size
//
// Python ints are made from hexadecimal digits, so values beyond the
// interpreter's limit on decimal digits convert as well. All throw PythonError with the Python error set.

#include <Python.h>

#include <string>

#include "kernel/numbers.hpp"

namespace veltrane::py {

// TypeError "exact bindings must be int or fractions.Fraction, got <type>"
// when the attributes cannot be read, "exact bindings must be int or
// fractions.Fraction" when they are not decimal integers; ValueError "exact
// binding denominator must be non-zero".
BigRat exact_binding_to_rational(PyObject* obj);
PyObject* rational_to_py_fraction(const BigRat& q);
PyObject* rational_to_fraction(const BigRat& q);
PyObject* integer_to_py(const BigInt& n);
// The __name__ of obj's type ("float", "Fraction"), or "<unknown>".
std::string py_short_type_name(PyObject* obj);

}  // namespace veltrane::py
