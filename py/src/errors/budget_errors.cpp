// E-BUDGET and E-DEPTH: the budget and nesting-depth refusals. Their codes
// and remediations are held by the engine types themselves.

#include <utility>

#include "errors/errors.hpp"

namespace veltrane::py {
namespace {

// The budget stop of the call the binding is finishing. A binding stores it
// from the engine's result on the thread that runs the binding, and the
// mapper takes it before that binding returns; the engine never touches it.
thread_local std::optional<BudgetExceeded> t_last_budget_exceeded;

}  // namespace

void set_last_budget_exceeded(std::optional<BudgetExceeded> e) { t_last_budget_exceeded = e; }

std::optional<PyException> budget_error_to_pyerr() {
  std::optional<BudgetExceeded> record = std::exchange(t_last_budget_exceeded, std::nullopt);
  if (!record) return std::nullopt;
  return engine_error_to_pyerr_as(ExcId::BudgetExceededError, *record);
}

PyException budget_error_to_pyerr_as(ExcId cls, const BudgetExceeded& e) { return engine_error_to_pyerr_as(cls, e); }

PyException depth_error_to_pyerr(const DepthLimitError& e) {
  return engine_error_to_pyerr_as(ExcId::DepthLimitError, e);
}

PyException text_limit_error_to_pyerr(const TextLimitError& e) {
  return engine_error_to_pyerr_as(ExcId::DepthLimitError, e);
}

std::optional<PyException> check_expr_depth(const ExprPool& pool, ExprId id) {
  if (std::optional<DepthLimitError> e = check_depth(pool, id)) return depth_error_to_pyerr(*e);
  return std::nullopt;
}

}  // namespace veltrane::py
