#pragma once
// Symbol domains from Python: a Domain object or a lower-case word.

#include <Python.h>

#include <cstdint>

#include "kernel/node.hpp"

namespace veltrane::py {

// The value of a Domain object: the domain byte, 0 .. 5.
struct DomainValue {
  std::uint8_t value;
};

// None → Real; a Domain → its value; a str → "complex", "integer",
// "positive", "nonneg" / "nonnegative", "nonzero" by exact comparison, every
// other text Real; anything else raises TypeError "domain must be a str
// (e.g. 'real') or veltrane.Domain" (throws PythonError).
Domain domain_from_py(PyObject* obj);

}  // namespace veltrane::py
