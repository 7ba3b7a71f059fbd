// satisfiable: the propositional path first; when it is abandoned (at the
// first relation, number or quantifier, or at one of its limits), the range
// path decides, and its answer is final.

#include "kernel/walk.hpp"
#include "logic/formula.hpp"
#include "logic/propositional.hpp"
#include "logic/range_check.hpp"

namespace veltrane {

SatOutcome satisfiable(ExprId id, const ExprPool& pool) {
  if (auto answer = propositional_satisfiable(id, pool)) return *answer;
  // The range path recurses through negations, quantifiers and the nesting
  // of And / Or; an expression too deep for that is left undecided.
  if (check_depth(pool, id)) return SatOutcome::unknown();
  return range_satisfiable(id, pool);
}

}  // namespace veltrane
