// The equation-solving and real-algebra families: SolverError (E-SOLVE) and
// CadError (E-CAD, E-LOGIC and the codes of the failures it wraps). A budget
// stop or cancellation that an engine error carries is the budget's own
// failure, BudgetExceededError.

#include "errors/errors.hpp"

namespace veltrane::py {

namespace {

std::optional<BudgetExceeded> cad_budget_stop(const CadError& e) {
  switch (e.kind) {
    case CadError::Kind::Conversion: return e.conversion.budget;
    case CadError::Kind::Diff: return e.diff.budget;
    case CadError::Kind::Resultant:
      if (e.resultant.kind == ResultantError::Kind::Budget) return e.resultant.budget;
      return e.resultant.conversion.budget;
    case CadError::Kind::RealRoot:
      if (e.real_root.kind == RealRootError::Kind::Budget) return e.real_root.budget;
      return e.real_root.conversion.budget;
    case CadError::Kind::Formula:
    case CadError::Kind::Message: break;
  }
  return std::nullopt;
}

}  // namespace

PyException solve_error_to_pyerr_as(ExcId cls, const SolverError& e) {
  if (std::optional<BudgetExceeded> stop = e.budget_stop())
    return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop);
  return engine_error_to_pyerr_as(cls, e);
}

PyException homotopy_error_to_pyerr(const HomotopyError& e) {
  switch (e.kind) {
    case HomotopyError::Kind::Solver: return solve_error_to_pyerr_as(ExcId::SolverError, e.solver);
    case HomotopyError::Kind::Budget: return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
    case HomotopyError::Kind::PathBudget:
    case HomotopyError::Kind::SingularJacobian:
    case HomotopyError::Kind::TrackerFailed:
    case HomotopyError::Kind::PositiveDimensional: break;
  }
  return engine_error_to_pyerr_as(ExcId::HomotopyError, e);
}

PyException cad_error_to_pyerr(const CadError& e) {
  if (std::optional<BudgetExceeded> stop = cad_budget_stop(e)) {
    return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop);
  }
  return engine_error_to_pyerr_as(ExcId::CadError, e);
}

PyException sos_error_to_pyerr(const SosError& e) {
  return budget_first(e, [](const SosError& err) {
    // "No certificate" carries the search trace, whose every line the
    // caller must be able to read: it is never cut to an excerpt.
    const bool whole = err.kind == SosError::Kind::NoCertificate;
    return coded_exception(ExcId::SosError, err.code(), err.display(), err.remediation(), whole);
  });
}

}  // namespace veltrane::py
