#pragma once
// The argument derivatives that diff hands a registered function's forward
// derivative: diff of the argument in var, log dropped.
#include "diff/diff.hpp"
#include "kernel/pool.hpp"

namespace veltrane::testing_support {

inline auto wrt(ExprPool& pool, ExprId var) {
  return [&pool, var](ExprId u) { return diff_value(u, var, pool); };
}

}  // namespace veltrane::testing_support
