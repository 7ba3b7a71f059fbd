// Readers of one predicate fact: the sign it states for an expression, the
// side conditions it states, and the symbol equations it states.
//
// A fact is read literally: it speaks about an expression only when one
// side of a relation is that very node (same ExprId, which the pool's
// interning makes structural identity) and the other side is the number
// zero. Nothing is derived: x > 0 says nothing about 2·x. Nested Ands are
// walked with an explicit stack, conjuncts in order, so a deeply nested
// conjunction cannot exhaust the stack.

#include <algorithm>

#include "assume/assume.hpp"

namespace veltrane {
namespace {

const node::Predicate* as_predicate(const ExprPool& pool, ExprId id) {
  return std::get_if<node::Predicate>(&pool.get(id));
}

bool is_number_node(const ExprPool& pool, ExprId id) {
  NodeKind k = pool.kind(id);
  return k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float;
}

// Calls visit(p) on every predicate that is not an And, reached from `fact`
// through nested Ands, in conjunct order; stops when visit returns true.
template <class Visit>
void for_each_conjunct(const ExprPool& pool, ExprId fact, Visit visit) {
  std::vector<ExprId> todo{fact};
  while (!todo.empty()) {
    ExprId id = todo.back();
    todo.pop_back();
    const node::Predicate* p = as_predicate(pool, id);
    if (p == nullptr) continue;
    if (p->kind == PredicateKind::And) {
      todo.insert(todo.end(), p->args.rbegin(), p->args.rend());
      continue;
    }
    if (visit(*p)) return;
  }
}

// The sign stated by one relation (not an And).
Sign relation_sign(const ExprPool& pool, const node::Predicate& p, ExprId expr) {
  if (p.args.size() != 2) return Sign::Undetermined;
  ExprId l = p.args[0];
  ExprId r = p.args[1];
  if (l == expr && is_zero_number(r, pool)) {
    switch (p.kind) {
      case PredicateKind::Lt: return Sign::Negative;
      case PredicateKind::Gt: return Sign::Positive;
      case PredicateKind::Eq: return Sign::Zero;
      default: return Sign::Undetermined;
    }
  }
  if (r == expr && is_zero_number(l, pool)) {
    switch (p.kind) {
      case PredicateKind::Lt: return Sign::Positive;
      case PredicateKind::Gt: return Sign::Negative;
      case PredicateKind::Eq: return Sign::Zero;
      default: return Sign::Undetermined;
    }
  }
  return Sign::Undetermined;
}

void relation_side_conditions(const ExprPool& pool, const node::Predicate& p, std::vector<SideCondition>& out) {
  if (p.args.size() != 2) return;
  ExprId l = p.args[0];
  ExprId r = p.args[1];
  switch (p.kind) {
    case PredicateKind::Gt:
      if (is_zero_number(r, pool)) out.push_back(SideCondition::positive(l));
      break;
    case PredicateKind::Lt:
      if (is_zero_number(l, pool)) out.push_back(SideCondition::positive(r));
      break;
    case PredicateKind::Ne:
      if (is_zero_number(r, pool)) {
        out.push_back(SideCondition::non_zero(l));
      } else if (is_zero_number(l, pool)) {
        out.push_back(SideCondition::non_zero(r));
      }
      break;
    default: break;
  }
}

}  // namespace

bool is_zero_number(ExprId expr, const ExprPool& pool) {
  const ExprNode& n = pool.get(expr);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value == 0;
  return false;
}

Sign fact_sign(ExprId fact, ExprId expr, const ExprPool& pool) {
  Sign answer = Sign::Undetermined;
  for_each_conjunct(pool, fact, [&](const node::Predicate& p) {
    answer = relation_sign(pool, p, expr);
    return answer != Sign::Undetermined;
  });
  return answer;
}

std::vector<SideCondition> fact_side_conditions(ExprId fact, const ExprPool& pool) {
  std::vector<SideCondition> out;
  for_each_conjunct(pool, fact, [&](const node::Predicate& p) {
    relation_side_conditions(pool, p, out);
    return false;
  });
  return out;
}

std::vector<SideCondition> side_conditions_of_conjunction(const ExprPool& pool, const std::vector<ExprId>& args) {
  std::vector<SideCondition> out;
  for (ExprId a : args) {
    std::vector<SideCondition> more = fact_side_conditions(a, pool);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

void collect_symbol_bindings(ExprId fact, const ExprPool& pool, std::vector<SymbolBinding>& out) {
  for_each_conjunct(pool, fact, [&](const node::Predicate& p) {
    if (p.kind != PredicateKind::Eq || p.args.size() != 2) return false;
    ExprId l = p.args[0];
    ExprId r = p.args[1];
    if (pool.kind(l) == NodeKind::Symbol && is_number_node(pool, r)) {
      out.emplace_back(l, r);
    } else if (is_number_node(pool, l) && pool.kind(r) == NodeKind::Symbol) {
      out.emplace_back(r, l);
    }
    return false;
  });
}

}  // namespace veltrane
