#pragma once
// The Python object of a positivity certificate: the engine certificate and
// the pool object of its target (which `expression` builds in and which the
// object keeps alive). Immutable once made.

#include <Python.h>

#include "binding/ref.hpp"
#include "real/positivity_certificate.hpp"

namespace veltrane::py {

struct PositivityCertificateValue {
  PositivityCertificate certificate;
  Ref pool;
};

// A new PositivityCertificate object (panics when the object cannot be made).
PyObject* new_positivity_certificate_object(PositivityCertificateValue v);

}  // namespace veltrane::py
