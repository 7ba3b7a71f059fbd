// E-LOGIC, E-SMT and E-SIMPLIFY: formula conversion, SMT-LIB export and
// assumption refinement.

#include "errors/errors.hpp"

namespace veltrane::py {

PyException formula_error_to_pyerr_as(ExcId cls, const FormulaError& e) { return engine_error_to_pyerr_as(cls, e); }

PyException smtlib_error_to_pyerr(const SmtlibError& e) { return engine_error_to_pyerr_as(ExcId::VeltraneError, e); }

PyException assumption_error_to_pyerr(const AssumptionError& e) {
  return engine_error_to_pyerr_as(ExcId::AssumptionError, e);
}

}  // namespace veltrane::py
