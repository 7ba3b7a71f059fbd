#include "convert/exact_numbers.hpp"

#include <mpfr.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/panic.hpp"
#include "binding/guard.hpp"
#include "binding/ref.hpp"
#include "convert/basic.hpp"
#include "convert/numbers.hpp"

namespace veltrane::py {

namespace {

// One part of a fraction: the attribute read, then its value. A Python int
// is read exactly (its str() would stop at the interpreter's digit limit);
// anything else through the text of its str().
struct FractionPart {
  bool readable = false;
  std::optional<BigInt> value;  // none: the text is not a decimal integer
};

// An optional minus sign and at least one decimal digit, nothing else.
std::optional<BigInt> parse_decimal(const std::string& text) {
  std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  return BigInt(text, 10);
}

FractionPart read_fraction_part(PyObject* obj, const char* attribute) {
  Ref part = Ref::steal(PyObject_GetAttrString(obj, attribute));
  if (!part) {
    PyErr_Clear();
    return {};
  }
  if (PyLong_Check(part.get())) return {true, big_integer_from_py(part.get())};
  Ref text = Ref::steal(PyObject_Str(part.get()));
  Py_ssize_t size = 0;
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return {};
  }
  return {true, parse_decimal(std::string(utf8, static_cast<std::size_t>(size)))};
}

[[noreturn]] void raise_type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  throw PythonError{};
}

PyObject* int_of(const BigInt& n) { return integer_to_py(n); }

}  // namespace

std::string py_short_type_name(PyObject* obj) {
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(obj)));
  Py_ssize_t size = 0;
  const char* utf8 = name ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "<unknown>";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

PyObject* integer_to_py(const BigInt& n) {
  if (n.fits_slong_p()) return check(PyLong_FromLong(n.get_si()));
  // Beyond a long, from the magnitude's little-endian bytes (int.from_bytes,
  // which has no limit on digits, unlike the decimal text), then negated.
  // GMP writes them as whole 64-bit words, copying its limbs where it can.
  const std::size_t words = (mpz_sizeinbase(n.get_mpz_t(), 2) + 63) / 64;
  Ref bytes = Ref::steal(check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(words * 8))));
  std::size_t written = 0;
  mpz_export(PyBytes_AsString(bytes.get()), &written, -1, 8, -1, 0, n.get_mpz_t());
  if (written != words) panic("integer_to_py: unexpected word count");
  Ref magnitude = Ref::steal(
      check(PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyLong_Type), "from_bytes", "Os", bytes.get(), "little")));
  if (sgn(n) >= 0) return magnitude.release();
  return check(PyNumber_Negative(magnitude.get()));
}

BigRat exact_binding_to_rational(PyObject* obj) {
  const long fast = PyLong_AsLong(obj);
  if (!(fast == -1 && PyErr_Occurred())) return BigRat(BigInt(fast));
  PyErr_Clear();
  FractionPart num = read_fraction_part(obj, "numerator");
  FractionPart den = num.readable ? read_fraction_part(obj, "denominator") : FractionPart{};
  if (!num.readable || !den.readable) {
    raise_type_error("exact bindings must be int or fractions.Fraction, got " + py_short_type_name(obj));
  }
  if (!num.value || !den.value) raise_type_error("exact bindings must be int or fractions.Fraction");
  const BigInt& n = *num.value;
  const BigInt& d = *den.value;
  if (d == 0) {
    PyErr_SetString(PyExc_ValueError, "exact binding denominator must be non-zero");
    throw PythonError{};
  }
  BigRat q(n, d);
  q.canonicalize();
  return q;
}

namespace {

// The two ints of obj.as_integer_ratio(), or nothing (the error cleared)
// when obj has no such method or it does not give two ints (a NaN or an
// infinite Decimal raises).
std::optional<BigRat> integer_ratio(PyObject* obj) {
  if (PyObject_HasAttrString(obj, "as_integer_ratio") == 0) return std::nullopt;
  Ref pair = Ref::steal(PyObject_CallMethod(obj, "as_integer_ratio", nullptr));
  if (!pair || !PyTuple_Check(pair.get()) || PyTuple_Size(pair.get()) != 2 ||
      !PyLong_Check(PyTuple_GetItem(pair.get(), 0)) || !PyLong_Check(PyTuple_GetItem(pair.get(), 1))) {
    PyErr_Clear();
    return std::nullopt;
  }
  const BigInt num = big_integer_from_py(PyTuple_GetItem(pair.get(), 0));
  const BigInt den = big_integer_from_py(PyTuple_GetItem(pair.get(), 1));
  if (den == 0) return std::nullopt;
  BigRat q(num, den);
  q.canonicalize();
  return q;
}

// q rounded to a double in the direction given.
double rational_to_f64(const BigRat& q, mpfr_rnd_t direction) {
  BigFloat f(std::numeric_limits<double>::digits);
  mpfr_set_q(f.inner_mut(), q.get_mpq_t(), direction);
  return mpfr_get_d(f.inner(), direction);
}

}  // namespace

PyReal real_from_py(PyObject* obj) {
  PyReal r;
  if (PyFloat_Check(obj)) {
    r.value = PyFloat_AsDouble(obj);
    return r;
  }
  std::optional<BigRat> exact;
  if (PyLong_Check(obj) || PyIndex_Check(obj)) {
    Ref index = Ref::steal(check(PyNumber_Index(obj)));
    exact = BigRat(big_integer_from_py(index.get()));
  } else if (!(exact = integer_ratio(obj))) {
    FractionPart num = read_fraction_part(obj, "numerator");
    FractionPart den = num.value ? read_fraction_part(obj, "denominator") : FractionPart{};
    if (num.value && den.value && *den.value != 0) {
      exact = BigRat(*num.value, *den.value);
      exact->canonicalize();
    }
  }
  if (exact) {
    r.kind = PyReal::Kind::Rational;
    r.rational = std::move(*exact);
    r.value = rational_to_f64(r.rational, MPFR_RNDN);
    if (std::isfinite(r.value)) return r;
  }
  const double d = PyFloat_AsDouble(obj);
  if (d == -1.0 && PyErr_Occurred()) throw PythonError{};
  r.kind = PyReal::Kind::Approximate;
  r.value = d;
  return r;
}

double real_down(const PyReal& r) {
  switch (r.kind) {
    case PyReal::Kind::Double: return r.value;
    case PyReal::Kind::Rational: return rational_to_f64(r.rational, MPFR_RNDD);
    case PyReal::Kind::Approximate: return std::nextafter(r.value, -std::numeric_limits<double>::infinity());
  }
  return r.value;
}

double real_up(const PyReal& r) {
  switch (r.kind) {
    case PyReal::Kind::Double: return r.value;
    case PyReal::Kind::Rational: return rational_to_f64(r.rational, MPFR_RNDU);
    case PyReal::Kind::Approximate: return std::nextafter(r.value, std::numeric_limits<double>::infinity());
  }
  return r.value;
}

PyObject* rational_to_fraction(const BigRat& q) {
  Ref fractions = Ref::steal(check(PyImport_ImportModule("fractions")));
  Ref fraction = Ref::steal(check(PyObject_GetAttrString(fractions.get(), "Fraction")));
  Ref num = Ref::steal(int_of(q.get_num()));
  Ref den = Ref::steal(int_of(q.get_den()));
  return check(PyObject_CallFunctionObjArgs(fraction.get(), num.get(), den.get(), nullptr));
}

PyObject* rational_to_py_fraction(const BigRat& q) {
  if (q.get_den() == 1) return int_of(q.get_num());
  return rational_to_fraction(q);
}

}  // namespace veltrane::py
