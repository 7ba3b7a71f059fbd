// E-DIFF, E-IO, E-POLY and E-RESIDUE: differentiation, pool files, polynomial
// conversion and residues.

#include "errors/errors.hpp"

namespace veltrane::py {

// A budget stop inside diff is the budget's own error.
PyException diff_error_to_pyerr(const DiffError& e) {
  if (e.kind == DiffError::Kind::Budget && e.budget)
    return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.budget);
  return engine_error_to_pyerr_as(ExcId::DiffError, e);
}

PyException io_error_to_pyerr(const PoolFileError& e) { return engine_error_to_pyerr_as(ExcId::IoError, e); }

PyException conversion_error_to_pyerr(const ConversionError& e) {
  return engine_error_to_pyerr_as(ExcId::ConversionError, e);
}

PyException conversion_failure_to_pyerr(const ConversionError& e) {
  if (e.budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.budget);
  return conversion_error_to_pyerr(e);
}

PyException residue_error_to_pyerr(std::string_view code, std::string_view text, std::string_view remediation) {
  return coded_exception(ExcId::VeltraneError, code, text, remediation);
}

}  // namespace veltrane::py
