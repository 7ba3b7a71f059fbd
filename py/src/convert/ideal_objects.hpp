#pragma once
// The Python object of one primary component: the two bases of the engine's
// component with the variable context of the call (slot ids and pool), from
// which its methods make GroebnerBasis objects. Immutable once made.

#include <Python.h>

#include <vector>

#include "binding/ref.hpp"
#include "ideal/ideal.hpp"
#include "kernel/pool.hpp"

namespace veltrane::py {

struct PrimaryComponentValue {
  PrimaryComponent component;
  std::vector<ExprId> var_ids;
  Ref pool;
};

PyObject* new_primary_component_object(PrimaryComponentValue v);

}  // namespace veltrane::py
