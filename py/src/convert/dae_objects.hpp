#pragma once
// The Python values of the DAE classes: each holds its engine record and the
// ExprPool object its ids belong to (the reference keeps the pool alive).
//
//   DAE                                an implicit system, immutable
//   DaeIndexReduction                  which route the index reduction took
//   RosenfeldGroebnerResult            the elimination over ℚ
//   ParametricRosenfeldGroebnerResult  the elimination over ℚ(params), with
//                                      the parameter list
//   Port, Component                    immutable snapshots of circuit parts
//   AcausalSystem                      the one mutable object: components
//                                      and connections only grow

#include <Python.h>

#include <vector>

#include "binding/ref.hpp"
#include "ideal/diffalg.hpp"
#include "ode/dae.hpp"

namespace veltrane::py {

struct DaeValue {
  DAE dae;
  Ref pool;
};

struct DaeIndexReductionValue {
  DaeIndexReduction reduction;
  Ref pool;
};

struct RosenfeldGroebnerResultValue {
  RosenfeldGroebnerResult result;
  Ref pool;
};

struct ParametricRosenfeldGroebnerResultValue {
  ParametricRosenfeldGroebnerResult result;
  std::vector<ExprId> param_ids;
  Ref pool;
};

struct PortValue {
  Port port;
  Ref pool;
};

struct ComponentValue {
  Component component;
  Ref pool;
};

struct AcausalSystemValue {
  AcausalSystem system;
  Ref pool;
};

// New objects (a failure to create one panics).
PyObject* new_dae_object(PyObject* pool_object, DAE dae);
PyObject* new_dae_index_reduction_object(PyObject* pool_object, DaeIndexReduction reduction);
PyObject* new_rosenfeld_groebner_result_object(PyObject* pool_object, RosenfeldGroebnerResult result);
PyObject* new_parametric_rosenfeld_groebner_result_object(PyObject* pool_object,
                                                          ParametricRosenfeldGroebnerResult result,
                                                          std::vector<ExprId> param_ids);
PyObject* new_component_object(PyObject* pool_object, Component component);

// The DAE argument `name`: the conversion TypeError naming 'DAE' otherwise.
const DaeValue& dae_param(const char* name, PyObject* obj);

}  // namespace veltrane::py
