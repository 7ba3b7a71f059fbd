#pragma once
// The result of `evaluate`: which back end ran, the precision asked for and
// reached, and the value or the failure code. Set once, read-only after.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>

#include "binding/ref.hpp"

namespace veltrane::py {

struct EvaluationResultValue {
  std::string status;          // "ok" or "unsupported"
  std::string backend;         // "exact_rational", ..., or "none" after a failure
  std::string requested_mode;  // the mode argument as given
  std::optional<std::string> reason;
  std::optional<std::uint32_t> requested_precision_bits;
  std::optional<std::uint32_t> achieved_precision_bits;
  Ref value;      // None after a failure
  Ref enclosure;  // the ball of an interval success, else null
};

// A new EvaluationResult object; a failure to create it panics.
PyObject* new_evaluation_result_object(EvaluationResultValue value);

}  // namespace veltrane::py
