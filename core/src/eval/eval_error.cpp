// The code tables of EvalError and EvalExprError.
#include "eval/eval_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using EE = EvalError;
using XE = EvalExprError;

// Adapter for the operand-count row of the table, whose first placeholder needs the kind's name as
// text while the other two read plain fields. A Lt node with three operands reports 2 expected and
// 3 actual.
std::string_view predicate_of(const EE& e) { return predicate_kind_name(e.predicate); }

// No variant has a remediation: the bindings report these as reason codes.
constexpr ErrorTable<EE, EE::kKinds> kEvalErrorTable{{
    error_row<EE, &EE::symbol>("symbol with id {} has no binding", "E-EVAL-001", ""),
    error_row<EE>("a floating-point number cannot be evaluated exactly", "E-EVAL-002", ""),
    error_row<EE>("exact powers need an integer exponent that fits in 64 bits", "E-EVAL-003", ""),
    error_row<EE>("division by zero", "E-EVAL-004", ""),
    error_row<EE, &EE::function>("function '{}' is not supported by this evaluator", "E-EVAL-005", ""),
    error_row<EE, &EE::note>("unsupported in this evaluator: {}", "E-EVAL-006", ""),
    error_row<EE, &predicate_of, &EE::expected, &EE::actual>("predicate {} takes {} operands, got {}", "E-EVAL-007",
                                                             ""),
    error_row<EE>("a condition must be a predicate", "E-EVAL-008", ""),
    error_row<EE>("the result is not finite", "E-EVAL-009", ""),
    error_row<EE>("ball evaluation found no enclosure", "E-EVAL-010", ""),
}};

// NotEvaluable has a message only: no code, no remediation.
constexpr ErrorTable<XE, XE::kKinds> kEvalExprErrorTable{{
    error_row<XE>("expression could not be evaluated (unbound variable or unsupported node)", "", ""),
    error_row<XE>("expression is undefined at this point: substituting the bindings produced a non-finite result "
                  "(e.g. division by zero). This is not the same as a removable- singularity limit — if you want "
                  "the limiting value, call cancel() first and evaluate the simplified expression.",
                  "E-EVAL-009", "result is not finite"),
}};

}  // namespace

// A budget stop carries the budget's own text and code.
std::string EvalError::display() const {
  // The table has no row for Budget, so this kind must be answered before the lookup below. A
  // Budget error with an empty `budget` is shown as a cancellation, which keeps the dereference
  // from touching an empty value.
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).display();
  return kEvalErrorTable.display(*this);
}

std::string_view EvalError::code() const {
  // Refines one kind by its note, so it has to run before the table lookup: a branch cut gets its
  // own code, while another note such as "power too large" keeps the row's E-EVAL-006. The
  // displayed message still comes from the shared Unsupported row.
  if (kind == Kind::Unsupported && note == kBranchCut) return "E-EVAL-011";
  // The conditional may yield a temporary, so the view returned here has to refer to storage that
  // outlives the budget object.
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).code();
  return kEvalErrorTable.code(*this);
}

std::string EvalExprError::display() const { return kEvalExprErrorTable.display(*this); }

std::optional<std::string_view> EvalExprError::code() const {
  const std::string_view code = kEvalExprErrorTable.code(*this);
  // The table marks a missing code with empty text; callers get nullopt instead, as for the first
  // row. The second row yields E-EVAL-009, the same code EvalError uses for a non-finite result.
  if (code.empty()) return std::nullopt;
  return code;
}

std::optional<std::string_view> EvalExprError::remediation() const { return kEvalExprErrorTable.remediation(*this); }

}  // namespace veltrane
