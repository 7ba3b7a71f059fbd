#pragma once
// Pieces of the constant-predicate decision that the predicate fold shares
// (kernel-internal; other modules call subs.hpp).

#include <optional>
#include <vector>

#include "kernel/subs.hpp"

namespace veltrane {

// And, Or and Not: the connectives whose arguments are predicates.
bool is_connective(PredicateKind kind);
// The decision of a predicate that is not a connective: True, False, or a
// comparison of its first two arguments.
Truth eval_const_comparison(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool);
// The short-circuit rule of a connective: given the answer of its next
// argument, the connective's answer, or none to go on to the next argument.
std::optional<Truth> connective_step(PredicateKind kind, Truth arg);
// The answer of a connective whose arguments were all neutral (or absent).
Truth connective_default(PredicateKind kind);

}  // namespace veltrane
