#pragma once
// The module function table (see function_table.cpp).

#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace veltrane::py {

enum class CallKind : std::uint8_t { NoArgs = 0, VarArgs = 1 };

struct ModuleFunctionEntry {
  CallKind kind;
  PyMethodDef def;  // name, entry routine, METH_NOARGS or METH_VARARGS | METH_KEYWORDS, docstring
};

inline constexpr std::size_t FUNCTION_COUNT = 201;

// The table, in registration order; the entries live for the whole process
// (the function objects point into them).
ModuleFunctionEntry* function_table();

}  // namespace veltrane::py
