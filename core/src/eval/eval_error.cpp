#include "eval/eval_error.hpp"

#include <array>

namespace veltrane {

std::string EvalError::display() const {
  switch (kind) {
    case Kind::UnboundSymbol:
      return "symbol with id " + std::to_string(symbol) + " has no binding";
    case Kind::FloatInExactMode:
      return "a floating-point number cannot be evaluated exactly";
    case Kind::NonIntegerExponent:
      return "exact powers need an integer exponent that fits in 64 bits";
    case Kind::DivisionByZero:
      return "division by zero";
    case Kind::UnsupportedFunction:
      return "function '" + function + "' is not supported by this evaluator";
    case Kind::Unsupported:
      return "unsupported in this evaluator: " + std::string(note);
    case Kind::OperandCount:
      return "predicate " + std::string(predicate_kind_name(predicate)) + " takes " + std::to_string(expected) +
             " operands, got " + std::to_string(actual);
    case Kind::NotAPredicate:
      return "a condition must be a predicate";
    case Kind::NonFinite:
      return "the result is not finite";
    case Kind::Budget:
      return budget ? budget->display() : std::string("budget exceeded");
    case Kind::BallFailed:
      break;
  }
  return "ball evaluation found no enclosure";
}

std::string_view EvalError::code() const {
  static constexpr std::array<std::string_view, 10> kCodes{"E-EVAL-001", "E-EVAL-002", "E-EVAL-003", "E-EVAL-004",
                                                          "E-EVAL-005", "E-EVAL-006", "E-EVAL-007", "E-EVAL-008",
                                                          "E-EVAL-009", "E-EVAL-010"};
  if (kind == Kind::Unsupported && note == kBranchCut) return "E-EVAL-011";
  if (kind == Kind::Budget) return budget ? budget->code() : BudgetExceeded::cancelled().code();
  return kCodes[static_cast<std::size_t>(kind)];
}

std::string EvalExprError::display() const {
  switch (kind) {
    case Kind::NotFinite:
      return "expression is undefined at this point: substituting the bindings produced a non-finite result "
             "(e.g. division by zero). This is not the same as a removable- singularity limit — if you want the "
             "limiting value, call cancel() first and evaluate the simplified expression.";
    case Kind::NotEvaluable:
      break;
  }
  return "expression could not be evaluated (unbound variable or unsupported node)";
}

std::optional<std::string_view> EvalExprError::code() const {
  if (kind == Kind::NotFinite) return "E-EVAL-009";
  return std::nullopt;
}

std::optional<std::string_view> EvalExprError::remediation() const {
  if (kind == Kind::NotFinite) return "result is not finite";
  return std::nullopt;
}

}  // namespace veltrane
