#include "convert/numbers.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/excerpt.hpp"
#include "binding/guard.hpp"
#include "binding/ref.hpp"
#include "budget/budget.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"

namespace veltrane::py {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<BigInt> parse_decimal_literal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  bool signed_already = false;
  for (; i < text.size() && !is_digit(text[i]); ++i) {
    const char c = text[i];
    if (is_ascii_space(c)) continue;
    if ((c == '+' || c == '-') && !signed_already) {
      signed_already = true;
      negative = c == '-';
      continue;
    }
    return std::nullopt;
  }
  if (i == text.size()) return std::nullopt;  // no digit at all
  std::string digits;
  digits.reserve(text.size() - i + 1);
  if (negative) digits += '-';
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      digits += c;
    } else if (!is_ascii_space(c) && c != '_') {
      return std::nullopt;
    }
  }
  BigInt value;
  if (value.set_str(digits, 10) != 0) return std::nullopt;
  return value;
}

namespace {

// int's own method `name` called on obj (an int or an instance of a
// subclass, whose overrides are not consulted) with the given arguments.
Ref call_int_method(const char* name, PyObject* args, PyObject* kwargs = nullptr) {
  Ref method = Ref::steal(check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyLong_Type), name)));
  return Ref::steal(check(PyObject_Call(method.get(), args, kwargs)));
}

// The conversion of an int of `bits` bits is weighed before it starts, in
// calls no poll reaches: the room it needs is refused with E-BUDGET-004 or
// E-BUDGET-005 where the memory budget or the room left cannot hold it (an
// allocation that fails inside GMP ends the process), and its time with
// E-BUDGET-001 where it would pass the wall-clock limit, or, without one,
// where it would run longer than the longest step Ctrl-C and request_cancel
// may wait for. Both are allowed generously, as for a hexadecimal text of
// the int (a byte per four bits, held twice, with the number at an eighth
// byte per bit, and half a nanosecond per byte of text): the reading below
// holds less at once (the int's bytes, the number and, for a negative int,
// a power of two, an eighth byte per bit each) and takes less time.
// Returns the bit length.
std::uint64_t charge_int_conversion(PyObject* obj) {
  Ref args = Ref::steal(check(PyTuple_Pack(1, obj)));
  Ref length = call_int_method("bit_length", args.get());
  const unsigned long long bits = PyLong_AsUnsignedLongLong(length.get());
  if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonError{};
  const std::uint64_t text_bytes = bits / 4 + 4;
  // Charged twice over: the text twice, and the number (an eighth byte per bit).
  std::optional<BudgetExceeded> stop = charge_exact_bytes(text_bytes + bits / 16, ExactPeak::Twice);
  if (!stop) {
    constexpr double kNsPerTextByte = 0.5;
    const double ns = std::min(static_cast<double>(text_bytes) * kNsPerTextByte, 1e18);
    stop = check_unpolled_step(Duration(static_cast<std::int64_t>(ns)));
  }
  if (stop) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
  return bits;
}

// An int of any size, exactly, from its little-endian two's complement
// bytes (int.to_bytes, in whole 64-bit words with room for the sign, so that
// GMP takes them as limbs where it can): several times faster than through
// its hexadecimal text, which the interpreter writes and GMP reads digit by
// digit.
BigInt bigint_from_pylong(PyObject* obj) {
  const std::uint64_t bits = charge_int_conversion(obj);
  const std::uint64_t words = bits / 64 + 1;
  Ref args = Ref::steal(check(Py_BuildValue("(Ons)", obj, static_cast<Py_ssize_t>(words * 8), "little")));
  Ref kwargs = Ref::steal(check(Py_BuildValue("{s:O}", "signed", Py_True)));
  Ref bytes = call_int_method("to_bytes", args.get(), kwargs.get());
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) throw PythonError{};
  if (static_cast<std::uint64_t>(size) != words * 8) panic("big_integer_from_py: unexpected byte count");
  const bool negative = (static_cast<unsigned char>(data[size - 1]) & 0x80) != 0;
  BigInt value;
  mpz_import(value.get_mpz_t(), static_cast<std::size_t>(words), -1, 8, -1, 0, data);
  bytes = Ref();
  if (negative) {
    // The bytes read as unsigned are the value plus 2^(64 words).
    BigInt wrap;
    mpz_setbit(wrap.get_mpz_t(), words * 64);
    value -= wrap;
  }
  return value;
}

}  // namespace

BigInt big_integer_from_py(PyObject* obj) {
  const long fast = PyLong_AsLong(obj);
  if (!(fast == -1 && PyErr_Occurred())) return BigInt(fast);
  PyErr_Clear();
  return big_integer_beyond_long(obj);
}

BigInt big_integer_beyond_long(PyObject* obj) {
  if (PyLong_Check(obj)) return bigint_from_pylong(obj);

  Ref text = Ref::steal(check(PyObject_Str(obj)));
  Py_ssize_t len = 0;
  const char* p = PyUnicode_AsUTF8AndSize(text.get(), &len);
  if (p == nullptr) throw PythonError{};
  if (std::optional<BigInt> v = parse_decimal_literal(std::string_view(p, static_cast<std::size_t>(len)))) {
    return std::move(*v);
  }
  const std::string message =
      "integer literal out of range or invalid: " + excerpt(std::string_view(p, static_cast<std::size_t>(len)));
  PyErr_SetString(PyExc_OverflowError, message.c_str());
  throw PythonError{};
}

std::string integer_text_from_py(PyObject* obj) {
  if (PyLong_Check(obj) && !PyBool_Check(obj)) return big_integer_from_py(obj).get_str(10);
  Ref text = Ref::steal(check(PyObject_Str(obj)));
  Py_ssize_t len = 0;
  const char* p = PyUnicode_AsUTF8AndSize(text.get(), &len);
  if (p == nullptr) throw PythonError{};
  return std::string(p, static_cast<std::size_t>(len));
}

std::string py_type_name(PyObject* obj) {
  auto* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(obj)));
  if (!module || !name) {
    PyErr_Clear();
    return "<unknown>";
  }
  Ref module_text = Ref::steal(PyObject_Str(module.get()));
  if (!module_text) {
    PyErr_Clear();
    return "<unknown>";
  }
  Py_ssize_t n1 = 0, n2 = 0;
  const char* m = PyUnicode_AsUTF8AndSize(module_text.get(), &n1);
  const char* t = m == nullptr ? nullptr : PyUnicode_AsUTF8AndSize(name.get(), &n2);
  if (m == nullptr || t == nullptr) {
    PyErr_Clear();
    return "<unknown>";
  }
  return std::string(m, static_cast<std::size_t>(n1)) + "." + std::string(t, static_cast<std::size_t>(n2));
}

std::uint32_t check_precision_bits(std::uint32_t prec) {
  if (prec < 1 || prec > MAX_PRECISION_BITS) {
    PyErr_Format(PyExc_ValueError, "precision must be between 1 and %u bits (got %u)",
                 static_cast<unsigned>(MAX_PRECISION_BITS), static_cast<unsigned>(prec));
    throw PythonError{};
  }
  return prec;
}

}  // namespace veltrane::py
