#pragma once
// The Python object of the e-graph simplifier's option record. Immutable:
// read without a borrow.

#include <Python.h>

#include "simplify/egraph_simplify.hpp"

namespace veltrane::py {

struct EgraphConfigValue {
  EgraphConfig config;
};

bool is_egraph_config_object(PyObject* obj);
const EgraphConfig& egraph_config_of(PyObject* obj);

}  // namespace veltrane::py
