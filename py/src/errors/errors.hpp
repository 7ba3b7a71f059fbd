#pragma once
// The error mappers: one per engine error type, each returning the Python
// exception the module raises for it (see mapping.hpp for the common form).
// Families of codes:
//   E-BUDGET  BudgetExceededError   budget_error_to_pyerr, budget_error_to_pyerr_as
//   E-DEPTH   DepthLimitError       depth_error_to_pyerr, check_expr_depth
//   E-EVAL    DomainError           eval_expr_error_to_pyerr (E-EVAL-009)
//   E-LOGIC   CadError              formula_conversion_error_to_pyerr_as
// The result must be raised or dropped with the interpreter lock held.

#include <optional>
#include <string_view>

#include "budget/budget.hpp"
#include "errors/mapping.hpp"
#include "eval/eval_error.hpp"
#include "kernel/pool.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

// --- budgets and nesting depth ------------------------------------------------

// The budget exhaustion recorded on this thread, taken (and cleared) and
// mapped to BudgetExceededError (E-BUDGET-001..005); none when there is none.
std::optional<PyException> budget_error_to_pyerr();
// A budget failure an engine returned, raised as `cls` (the limit and series
// bindings pass BudgetExceededError).
PyException budget_error_to_pyerr_as(ExcId cls, const BudgetExceeded& e);
// The "budget first" rule of the families whose searches record a budget
// exhaustion on the thread: that record, when present, replaces the engine
// error; map(e) gives the exception otherwise. The record is cleared either way.
template <class E, class Map>
PyException budget_first(const E& e, Map&& map) {
  if (std::optional<PyException> budget = budget_error_to_pyerr()) return std::move(*budget);
  return map(e);
}

PyException depth_error_to_pyerr(const DepthLimitError& e);
// The depth guard of the bindings: the DepthLimitError when the expression is
// nested deeper than 2048, none otherwise. The caller holds its borrow of the
// pool object while it runs.
std::optional<PyException> check_expr_depth(const ExprPool& pool, ExprId id);

// --- evaluation --------------------------------------------------------------

// The failure of eval_expr: NotFinite is DomainError E-EVAL-009; NotEvaluable
// is a plain ValueError with its message.
PyException eval_expr_error_to_pyerr(const EvalExprError& e);

// --- logic ---------------------------------------------------------------------

// A failed conversion of an expression into a formula, as the real-algebra
// engine wraps it: E-LOGIC-001 with the message as its text and no
// remediation, raised as `cls` (CadError).
PyException formula_conversion_error_to_pyerr_as(ExcId cls, std::string_view message);

}  // namespace veltrane::py
