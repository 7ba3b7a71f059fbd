#pragma once
// The Python ZeilbergerCertificate: the verified relation of a Zeilberger
// search, the summand and indices it is about, and the boundary verdict for
// the range stored with it, all ids of the ExprPool object it keeps alive.
// Only zeilberger makes one; it has no constructor.

#include <Python.h>

#include <string>

#include "binding/ref.hpp"
#include "holonomic/boundary.hpp"
#include "holonomic/zeilberger.hpp"

namespace veltrane::py {

struct ZeilbergerCertificateValue {
  Ref pool;
  ExprId term = 0;
  ExprId n = 0;
  ExprId k = 0;
  ExprId k_lo = 0;
  ExprId k_hi = 0;
  ZeilbergerRelation relation;
  ExprId boundary_term = 0;
  std::string derivation;
  BoundaryAnalysis boundary;
};

// A new ZeilbergerCertificate object (throws PythonError when the
// allocation fails).
PyObject* new_zeilberger_certificate_object(ZeilbergerCertificateValue value);

}  // namespace veltrane::py
