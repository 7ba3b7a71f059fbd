// Explicit assumption records: refining with a new predicate, simplifying
// under the record, and the literal positivity test.
//
// A refinement is refused only when the satisfiability search proves the
// held predicates together with the new one unsatisfiable; an undecided
// answer accepts, since refusing would reject consistent contexts the
// search cannot reason about. The conjunction tested is interned as it is
// (no simplification), and a first predicate is tested alone.

#include <algorithm>

#include "assume/assume.hpp"
#include "logic/formula.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

Status<AssumptionError> Assumptions::refine(ExprId predicate, ExprPool& pool) {
  std::vector<ExprId> candidate = predicates_;
  candidate.push_back(predicate);
  ExprId formula = predicates_.empty() ? predicate : pool.intern(node::Predicate{PredicateKind::And, candidate});
  if (satisfiable(formula, pool).kind == SatOutcome::Kind::Unsatisfiable) return err(AssumptionError{});
  predicates_ = std::move(candidate);
  for (const SideCondition& c : fact_side_conditions(predicate, pool)) {
    if (std::find(facts_.begin(), facts_.end(), c) == facts_.end()) facts_.push_back(c);
  }
  return Unit{};
}

DerivationLog Assumptions::simplify(ExprId expr, ExprPool& pool) const {
  SimplifyConfig config;
  config.facts = facts_;
  append_domain_facts(pool, expr, config.facts);
  RuleList rules = default_rules(config);
  return simplify_with_rules(expr, pool, rules, std::move(config));
}

bool Assumptions::is_positive(ExprId expr, const ExprPool& pool) const {
  bool stated = std::any_of(facts_.begin(), facts_.end(), [&](const SideCondition& c) {
    return c.kind == SideCondition::Positive && c.expr == expr;
  });
  if (stated) return true;
  const auto* s = std::get_if<node::Symbol>(&pool.get(expr));
  return s != nullptr && s->domain == Domain::Positive;
}

}  // namespace veltrane
