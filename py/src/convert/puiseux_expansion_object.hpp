#pragma once
// The Python PuiseuxExpansion: a checked expansion, its evidence and the
// ExprPool object its coefficients live in (the reference keeps the pool
// alive). Only puiseux_series makes one; it has no constructor.

#include <Python.h>

#include "binding/ref.hpp"
#include "calculus/puiseux.hpp"

namespace veltrane::py {

struct PuiseuxExpansionValue {
  Ref pool;
  PuiseuxExpansion expansion;
};

// A new PuiseuxExpansion object on `pool_object` (throws PythonError when
// the allocation fails).
PyObject* new_puiseux_expansion_object(PyObject* pool_object, PuiseuxExpansion expansion);

}  // namespace veltrane::py
