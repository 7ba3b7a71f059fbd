#pragma once
// The Python object of a Diophantine answer: the engine's record and a
// reference to the pool of its expressions; never changed after creation.

#include <Python.h>

#include "binding/ref.hpp"
#include "solver/diophantine.hpp"

namespace veltrane::py {

struct DiophantineSolutionValue {
  Ref pool;
  DiophantineSolution solution;
};

// A new DiophantineSolution object on `pool_object` (throws PythonError when
// the allocation fails).
PyObject* new_diophantine_solution_object(PyObject* pool_object, DiophantineSolution solution);

}  // namespace veltrane::py
