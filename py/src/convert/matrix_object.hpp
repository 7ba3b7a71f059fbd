#pragma once
// The Python Matrix: an engine matrix of expressions and the ExprPool object
// all its entries belong to (the reference keeps the pool alive).

#include <Python.h>

#include "binding/ref.hpp"
#include "matrix/matrix.hpp"

namespace veltrane::py {

struct MatrixValue {
  Matrix matrix;
  Ref pool;
};

// A new plain Matrix object; a failure to create it panics.
PyObject* new_matrix_object(PyObject* pool_object, Matrix matrix);

}  // namespace veltrane::py
