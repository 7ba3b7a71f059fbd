#pragma once
// The positional matcher shared by the deep levels of match_node and by
// rewrite rules: argument lists are matched position by position, so there
// is nothing to backtrack over and the walk runs on an explicit stack.

#include "pattern/pattern.hpp"

namespace veltrane::pattern_internal {

// Matches `pattern` against `target` structurally, threading `bindings`
// through the pairs in pre-order, left to right; the first mismatch ends
// the match without result.
std::optional<Bindings> match_in_order(const ExprPool& pool, ExprId pattern, ExprId target, Bindings bindings,
                                       bool wildcards);

}  // namespace veltrane::pattern_internal
