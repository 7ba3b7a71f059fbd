#pragma once
// Raising a mapped exception from inside a wrapper: makes it the current
// Python error and throws PythonError, which the call guard passes through.

#include <utility>

#include "binding/guard.hpp"
#include "errors/mapping.hpp"

namespace veltrane::py {

[[noreturn]] inline void throw_exception(PyException e) {
  std::move(e).raise();
  throw PythonError{};
}

}  // namespace veltrane::py
