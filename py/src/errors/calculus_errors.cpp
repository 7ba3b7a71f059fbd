// The failures of series: a failed derivative (E-SERIES-001), an order that
// was not reached (E-SERIES-002), and, when series left its stop report, the
// truncation (E-SERIES-003), the indeterminate coefficient (E-SERIES-004) or
// the budget failure that stopped it (BudgetExceededError). The failures of
// limit (E-LIMIT-001..006), the budget stop of its computation first. The
// failures of puiseux_series, the budget stop raised as itself. The failures
// of the asymptotic engines, a budget stop raised as itself.

#include "binding/guard.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"

namespace veltrane::py {

void raise_asymptotic_error(const AsymptoticError& e) {
  if (e.kind == AsymptoticError::Kind::Budget)
    throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget));
  PyErr_SetString(PyExc_ValueError, e.display().c_str());
  throw PythonError{};
}

PyException series_error_to_pyerr(const TaylorError& e, const std::optional<SeriesTruncation>& report) {
  if (e.kind == TaylorError::Kind::OrderUnreachable && report) {
    if (report->cause && !report->indeterminate) {
      return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *report->cause);
    }
    return engine_error_to_pyerr_as(ExcId::SeriesError, *report);
  }
  return engine_error_to_pyerr_as(ExcId::SeriesError, e);
}

PyException limit_error_to_pyerr(const LimitError& e, const std::optional<BudgetExceeded>& report,
                                 const std::optional<LimitSignNote>& note) {
  if (e.kind == LimitError::Kind::DepthExceeded && report) {
    return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *report);
  }
  if (e.kind == LimitError::Kind::NotComputable && note) return engine_error_to_pyerr_as(ExcId::LimitError, *note);
  return engine_error_to_pyerr_as(ExcId::LimitError, e);
}

PyException puiseux_error_to_pyerr(const PuiseuxError& e) {
  if (e.kind == PuiseuxError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  return engine_error_to_pyerr_as(ExcId::SeriesError, e);
}

}  // namespace veltrane::py
