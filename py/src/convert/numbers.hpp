#pragma once
// Numbers from Python: exact integers of any size, the precision check shared
// by every binding that takes a precision in bits, and the type name used in
// error texts.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/numbers.hpp"

namespace veltrane::py {

// An exact integer from a Python object:
//   - a value that PyLong_AsLong reads (an int, or an object with __index__,
//     within the signed 64-bit range) directly;
//   - any other Python int exactly, through its bytes (int.to_bytes, which,
//     unlike its decimal str(), has no digit limit in the interpreter);
//   - anything else through its str(): ASCII white space and at most one sign
//     before the first digit, then decimal digits among which and after which
//     white space and underscores are skipped ("1 000" and "1_000" are 1000).
// A text that is not such an integer raises OverflowError "integer literal
// out of range or invalid: <text>"; an exception of str() itself propagates.
// Throws PythonError.
BigInt big_integer_from_py(PyObject* obj);
// big_integer_from_py after its first step failed (with its error cleared):
// for callers that tried PyLong_AsLong themselves.
BigInt big_integer_beyond_long(PyObject* obj);
// The decimal literal of the last case above (white space and one sign
// before the first digit, white space and underscores skipped after it), or
// nothing.
std::optional<BigInt> parse_decimal_literal(std::string_view text);

// The decimal text of an integer argument for the engines that read integers
// as text: a Python int (not a bool) of any size exactly (through big_integer_from_py, so
// the interpreter's limit on decimal digits does not apply), anything else
// through its str(). Throws PythonError.
std::string integer_text_from_py(PyObject* obj);

// "<module>.<name>" of the object's type ("builtins.int",
// "fractions.Fraction"), or "<unknown>" when either part cannot be read (the
// Python error is discarded).
std::string py_type_name(PyObject* obj);

inline constexpr std::uint32_t MAX_PRECISION_BITS = 16777216;  // 2^24

// Accepts 1 .. 16777216 bits; otherwise raises ValueError "precision must be
// between 1 and 16777216 bits (got <prec>)" (throws PythonError).
std::uint32_t check_precision_bits(std::uint32_t prec);

}  // namespace veltrane::py
