#pragma once
// The Python ParallelRischResult: one Risch–Norman attempt, solved (an
// antiderivative and how it was verified) or declined (the reason), and
// the ExprPool object the antiderivative lives in.

#include <Python.h>

#include <optional>
#include <string>

#include "binding/ref.hpp"
#include "kernel/pool.hpp"

namespace veltrane::py {

struct ParallelRischValue {
  Ref pool;
  std::optional<ExprId> antiderivative;  // solved
  const char* verification = nullptr;    // solved: "exact" or "numeric"
  std::optional<std::string> reason;     // declined
};

// A new ParallelRischResult object; a failure to create it panics.
PyObject* new_parallel_risch_object(ParallelRischValue value);

}  // namespace veltrane::py
