#pragma once
// StableHLO text of an expression: an MLIR module with one function whose
// arguments are scalar f64 tensors, one per input, returning the value as a
// scalar f64 tensor.
//
// The lowering is a tree walk: a subexpression used twice is lowered twice,
// so a DAG can ask for far more lines than it has nodes. The walk stops at
// kStableHloLineLimit lines or when the budget stops it, and the result is
// then the empty text, as it is for anything that cannot be lowered (a
// symbol that is not an input, a function other than sin, cos, tan, exp,
// log, abs, sqrt, sinh, cosh and tanh, a non-finite constant, a Piecewise,
// predicate, quantifier, BigO or RootSum).

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "codegen/emit_names.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

inline constexpr std::size_t kStableHloLineLimit = 1000000;

// A fn_name that is not an MLIR symbol name is refused (EmitNameError)
// before anything is lowered; the inputs are named %arg<k>, so no other
// name of the caller reaches the text.
Result<std::string, EmitNameError> to_stablehlo(ExprId expr, const std::vector<ExprId>& inputs,
                                                const std::string& fn_name, const ExprPool& pool);

}  // namespace veltrane
