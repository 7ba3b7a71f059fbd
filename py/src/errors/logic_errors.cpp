// E-LOGIC, E-SMT and E-SIMPLIFY: formula conversion, SMT-LIB export and
// assumption refinement.

#include "errors/errors.hpp"

namespace veltrane::py {

PyException formula_conversion_error_to_pyerr_as(ExcId cls, std::string_view message) {
  return coded_exception(cls, "E-LOGIC-001", message, std::nullopt);
}

}  // namespace veltrane::py
