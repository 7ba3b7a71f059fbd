#pragma once
// The Python objects of the validated-bounds answers: Enclosure (the two
// outward-rounded ends of an enclosure ball, its subdivisions and whether
// the work ran out) and BoundsSupport (whether every construct of an
// expression has a Taylor rule). Both are fixed at creation, so they are
// read without a borrow and may be shared between threads.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::py {

struct EnclosureValue {
  double lower;
  double upper;
  std::uint64_t subdivisions;
  bool budget_exhausted;
};

struct BoundsSupportValue {
  bool supported;
  std::optional<std::string> blocker;
  std::vector<std::string> functions;
  std::string detail;
};

// New objects (throw PythonError when the allocation fails).
PyObject* new_enclosure_object(EnclosureValue value);
PyObject* new_bounds_support_object(BoundsSupportValue value);

// The text in double quotes, with quotes, backslashes and control characters
// escaped (\n, \t, \r, others \u{hex}).
std::string quoted_text(const std::string& text);

}  // namespace veltrane::py
