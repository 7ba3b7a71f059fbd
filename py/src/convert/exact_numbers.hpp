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
//   real_from_py               a real number for a ball or an interval end,
//                              exactly when Python holds it exactly
//
// Python ints are made from hexadecimal digits, so values beyond the
// interpreter's limit on decimal digits convert as well. All throw PythonError with the Python error set.

#include <Python.h>

#include <cstdint>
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

// A real number from Python, for a ball or the end of a box or an
// integral, read without losing what Python knows of it:
//   - a float (or a subclass): its double, exactly;
//   - an int, an object with __index__, or anything whose
//     as_integer_ratio() gives two ints (fractions.Fraction,
//     decimal.Decimal, NumPy floats) or that has integer `numerator` and
//     `denominator` attributes: that rational, exactly;
//   - anything else float() converts: the double its __float__ gives, known
//     only to within one unit in its last place either way.
// Otherwise, and for a rational past the range of doubles, the error of
// float() (TypeError, OverflowError). Throws PythonError.
struct PyReal {
  enum class Kind : std::uint8_t { Double, Rational, Approximate };
  Kind kind = Kind::Double;
  double value = 0;  // Double, Approximate; the nearest double of a Rational
  BigRat rational;   // Rational
};
PyReal real_from_py(PyObject* obj);
// The greatest double at or below the real, and the least at or above it
// (an Approximate value one unit in the last place out either way; NaN
// stays NaN).
double real_down(const PyReal& r);
double real_up(const PyReal& r);
// The __name__ of obj's type ("float", "Fraction"), or "<unknown>".
std::string py_short_type_name(PyObject* obj);

}  // namespace veltrane::py
