#pragma once
// The Python QZeilbergerCertificate and QRootOfUnitySpecialization: the
// engine's records with the ExprPool object (kept alive) whose ids they
// hold, and the symbol q their polynomials in q are written in. Only
// q_zeilberger and QZeilbergerCertificate.specialize_at_root_of_unity make
// them; neither has a constructor, both are immutable.

#include <Python.h>

#include <string>

#include "binding/ref.hpp"
#include "holonomic/qzeil/q_certificate.hpp"

namespace veltrane::py {

struct QZeilbergerCertificateValue {
  Ref pool;
  ExprId q = 0;
  std::string derivation;
  qzeil::QZeilbergerCertificate cert;
};

struct QRootOfUnitySpecializationValue {
  Ref pool;
  ExprId q = 0;
  qzeil::QRootOfUnitySpecialization spec;
};

// New objects (throw PythonError when the allocation fails).
PyObject* new_q_zeilberger_certificate_object(QZeilbergerCertificateValue value);
PyObject* new_q_root_of_unity_specialization_object(QRootOfUnitySpecializationValue value);

// A Python int in the signed 64-bit range (TypeError for a non-integer,
// OverflowError outside the range).
std::int64_t q_i64_from_py(PyObject* obj);

}  // namespace veltrane::py
