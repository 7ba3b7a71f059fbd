#pragma once
// The Python object of the asymptotics of a P-recursive sequence: the
// engine's record, its exact ρ and α as nodes, and a reference to the pool
// of its expressions; never changed after creation.

#include <Python.h>

#include <optional>

#include "binding/ref.hpp"
#include "sum/recurrence_asymptotics.hpp"

namespace veltrane::py {

struct RecurrenceAsymptoticsValue {
  Ref pool;
  RecurrenceAsymptotics record;
  std::optional<ExprId> growth_rate_exact;
  std::optional<ExprId> polynomial_exponent_exact;
};

// A new RecurrenceAsymptotics object (throws PythonError when the allocation
// fails).
PyObject* new_recurrence_asymptotics_object(RecurrenceAsymptoticsValue value);

}  // namespace veltrane::py
