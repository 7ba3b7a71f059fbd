#pragma once
// StableHLO text of an expression: an MLIR module with one function whose
// arguments are scalar f64 tensors, one per input, returning the value as a
// scalar f64 tensor.
//
// Exact numbers are lowered as the f64 evaluators take them (two or more
// exact operands of a sum or product are one constant of their exact
// combination, rounded once). The lowering is a tree walk: a subexpression used twice is lowered twice,
// so a DAG can ask for far more lines than it has nodes. The lines are
// counted on the DAG first, and a text of more than kStableHloLineLimit
// lines is refused (StableHloLimitError, E-CODEGEN-002) before anything is
// written; a walk the budget or a cancellation stops is refused with that
// stop. The empty text means that the expression cannot be lowered: a
// symbol that is not an input, a function other than sin, cos, tan, exp,
// log, abs, sqrt, sinh, cosh and tanh of one argument, a non-finite
// constant, a Piecewise, predicate, quantifier, BigO or RootSum.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "codegen/emit_names.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

inline constexpr std::size_t kStableHloLineLimit = 1000000;

// A module that would hold more operation lines than the limit.
struct StableHloLimitError {
  std::uint64_t lines;  // the lines the walk would write (saturating at 2^64 - 1)
  std::uint64_t limit;

  std::string display() const;
  std::string_view code() const;  // "E-CODEGEN-002"
  std::optional<std::string_view> remediation() const;
};

using StableHloFailure = std::variant<EmitNameError, StableHloLimitError, BudgetExceeded>;

// The number of operation lines to_stablehlo writes for expr over inputs,
// saturating at 2^64 - 1, or none when the expression cannot be lowered.
// Linear in the number of distinct nodes.
std::optional<std::uint64_t> stablehlo_line_count(ExprId expr, const std::vector<ExprId>& inputs, const ExprPool& pool);

// A fn_name that is not an MLIR symbol name is refused (EmitNameError)
// before anything is lowered; the inputs are named %arg<k>, so no other
// name of the caller reaches the text.
Result<std::string, StableHloFailure> to_stablehlo(ExprId expr, const std::vector<ExprId>& inputs,
                                                   const std::string& fn_name, const ExprPool& pool);

}  // namespace veltrane
