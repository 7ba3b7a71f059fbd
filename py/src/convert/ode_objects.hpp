#pragma once
// The Python values of the ODE classes: an engine record and the ExprPool
// object its ids belong to (the reference keeps the pool alive), except for
// OdeTrajectory, which holds only numbers.

#include <Python.h>

#include <cstdint>

#include "binding/ref.hpp"
#include "ode/ode.hpp"

namespace veltrane::py {

struct OdeValue {
  ODE ode;
  Ref pool;
};

// An Event records the pool of its expressions, so that adding it to a
// hybrid system of another pool can be refused.
struct EventValue {
  Event event;
  Ref pool;
};

struct HybridOdeValue {
  HybridODE hybrid;
  Ref pool;
};

// The extended system of a sensitivity analysis and its sizes.
struct SensitivitySystemValue {
  ODE extended;
  Ref pool;
  std::uint64_t original_dim = 0;
  std::uint64_t n_params = 0;
};

struct OdeTrajectoryValue {
  OdeTrajectory trajectory;
};

// New objects (a failure to create one panics).
PyObject* new_ode_object(PyObject* pool_object, ODE ode);
PyObject* new_ode_trajectory_object(OdeTrajectory trajectory);
PyObject* new_sensitivity_system_object(PyObject* pool_object, SensitivitySystem system);

bool is_ode_object(PyObject* obj);
const OdeValue& ode_value(PyObject* obj);
// The ODE argument `name`: the conversion TypeError naming 'ODE' otherwise.
const OdeValue& ode_param(const char* name, PyObject* obj);

}  // namespace veltrane::py
