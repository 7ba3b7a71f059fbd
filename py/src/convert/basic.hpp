#pragma once
// Conversions of plain Python values for declared parameters: text, bool,
// unsigned 32-bit integers and sequences. Each throws PythonError with the
// Python error set; a TypeError from them becomes the argument error
// "argument '<name>': ..." when the caller runs them through
// convert_argument (binding/args.hpp).
//
//   text_from_py      a str (or subclass), as UTF-8
//   bool_from_py      True / False, or a NumPy boolean
//   u32_from_py       an int (or an object with __index__) in 0 .. 2^32 - 1;
//                     outside that range an OverflowError, which keeps no prefix
//   u64_from_py       the same in 0 .. 2^64 - 1
//   f64_from_py       anything the interpreter's float conversion accepts
//   sequence_items    the items of any sequence but a str, in order

#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

#include "binding/ref.hpp"

namespace veltrane::py {

// Sets the conversion TypeError "'<type>' object cannot be converted to
// '<target>'" and throws PythonError.
[[noreturn]] void raise_conversion_error(PyObject* obj, const char* target);

std::string text_from_py(PyObject* obj);
bool bool_from_py(PyObject* obj);
std::uint32_t u32_from_py(PyObject* obj);
std::uint64_t u64_from_py(PyObject* obj);
double f64_from_py(PyObject* obj);
// A str is refused with TypeError "Can't extract `str` to `Vec`", any other
// non-sequence with the conversion TypeError naming 'Sequence'.
std::vector<Ref> sequence_items(PyObject* obj);

// A path for the file system: a str without NUL characters (a NUL would cut
// the name the operating system sees); ValueError "embedded null byte"
// otherwise, as Python's own file functions say.
std::string path_from_py(PyObject* obj);

// The name of a symbol or function (`what` is "symbol" or "function"): a str
// without control or bidirectional formatting characters (kernel/names.hpp),
// which would otherwise pass raw into every rendering; ValueError "<what>
// name must not contain control or bidirectional formatting characters
// (found U+XXXX)" otherwise.
std::string name_from_py(PyObject* obj, const char* what);

// The Python str of a UTF-8 text (new reference); throws PythonError.
PyObject* unicode_from_text(const std::string& s);
// A new list of str, one per text, in order.
PyObject* texts_to_pylist(const std::vector<std::string>& texts);

}  // namespace veltrane::py
