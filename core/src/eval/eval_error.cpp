#include "eval/eval_error.hpp"

namespace veltrane {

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
