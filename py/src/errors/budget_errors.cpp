// E-BUDGET and E-DEPTH: the budget and nesting-depth refusals. Their codes
// and remediations are held by the engine types themselves.

#include "errors/errors.hpp"

namespace veltrane::py {

std::optional<PyException> budget_error_to_pyerr() {
  std::optional<BudgetExceeded> record = take_budget_exceeded();
  if (!record) return std::nullopt;
  return engine_error_to_pyerr_as(ExcId::BudgetExceededError, *record);
}

PyException budget_error_to_pyerr_as(ExcId cls, const BudgetExceeded& e) {
  return engine_error_to_pyerr_as(cls, e);
}

PyException depth_error_to_pyerr(const DepthLimitError& e) {
  return engine_error_to_pyerr_as(ExcId::DepthLimitError, e);
}

std::optional<PyException> check_expr_depth(const ExprPool& pool, ExprId id) {
  if (std::optional<DepthLimitError> e = check_depth(pool, id)) return depth_error_to_pyerr(*e);
  return std::nullopt;
}

}  // namespace veltrane::py
