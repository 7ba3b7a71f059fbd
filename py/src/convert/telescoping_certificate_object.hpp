#pragma once
// The Python Telescoping2dCertificate and TelescopingMdCertificate: the
// verified result of a multi-index telescoping search, with the summand,
// n and the bound indices it is about, all ids of the ExprPool object it
// keeps alive. Only telescope2d and telescope_md make them; they have no
// constructor.

#include <Python.h>

#include <vector>

#include "binding/ref.hpp"
#include "holonomic/telescoping2d/telescoping2d.hpp"

namespace veltrane::py {

struct Telescoping2dCertificateValue {
  Ref pool;
  ExprId term = 0;
  ExprId n = 0;
  ExprId j = 0;
  ExprId k = 0;
  Telescoping2dCertificate cert;
};

struct TelescopingMdCertificateValue {
  Ref pool;
  ExprId term = 0;
  ExprId n = 0;
  std::vector<ExprId> indices;
  TelescopingMdCertificate cert;
};

// New objects (throw PythonError when the allocation fails).
PyObject* new_telescoping2d_certificate_object(Telescoping2dCertificateValue value);
PyObject* new_telescoping_md_certificate_object(TelescopingMdCertificateValue value);

}  // namespace veltrane::py
