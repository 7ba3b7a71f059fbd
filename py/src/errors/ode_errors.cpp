// E-ODE: the failures of ODE construction and lowering (001..003) and of
// numerical integration (020..026), all raised as OdeError; an integration
// stopped by the budget or the cancellation is BudgetExceededError.

#include "errors/errors.hpp"

namespace veltrane::py {

PyException ode_system_error_to_pyerr(const OdeSystemError& e) { return engine_error_to_pyerr_as(ExcId::OdeError, e); }

PyException ode_integrate_error_to_pyerr(const OdeIntegrateError& e) {
  if (const auto* stop = std::get_if<BudgetExceeded>(&e)) {
    return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop);
  }
  return engine_error_to_pyerr_as(ExcId::OdeError, std::get<OdeError>(e));
}

}  // namespace veltrane::py
