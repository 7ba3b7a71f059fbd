// satisfiable: the propositional path first; when it is abandoned (at the
// first relation, number or quantifier, or at one of its limits), the range
// path decides, and its answer is final.
//
// Both paths recurse over the expression (the propositional one at most
// 4096 visits deep, the range one through negations, quantifiers and
// alternating And / Or), so the nesting-depth guard comes first: deeper
// input is undecided rather than a risk to the stack.

#include "kernel/walk.hpp"
#include "logic/formula.hpp"
#include "logic/propositional.hpp"
#include "logic/range_check.hpp"

namespace veltrane {

SatOutcome satisfiable(ExprId id, const ExprPool& pool) {
  // Both paths recurse as deeply as the expression is nested; an expression
  // deeper than the engine's nesting limit is left undecided.
  if (check_depth(pool, id)) return SatOutcome::unknown();
  if (auto answer = propositional_satisfiable(id, pool)) return *answer;
  return range_satisfiable(id, pool);
}

}  // namespace veltrane
