// The mapping of the ideal engine's failures.
#include "errors/ideal_errors.hpp"

#include "errors/errors.hpp"

namespace veltrane::py {

PyException ideal_failure_to_pyerr(const IdealFailure& e, const std::optional<IdealRefusal>& note) {
  if (const auto* stop = std::get_if<BudgetExceeded>(&e)) {
    return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop);
  }
  // With the budget stop ruled out, the variant must hold an IdealError.
  const IdealError& ideal = std::get<IdealError>(e);
  // A note counts only for Kind::Message; a Message without one falls through and keeps its own
  // code and text.
  if (ideal.kind == IdealError::Kind::Message && note) {
    return coded_exception(ExcId::VeltraneError, note->code(), note->display(), note->remediation());
  }
  return engine_error_to_pyerr_as(ExcId::VeltraneError, ideal);
}

}  // namespace veltrane::py
