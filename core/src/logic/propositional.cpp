// The propositional path of `satisfiable`.
//
// 1. The expression is abstracted into a skeleton over Boolean variables
//    (symbols numbered by first appearance). Anything that is not a symbol,
//    a connective or a constant abandons the path, as do the size limits.
// 2. Constants are folded; a constant skeleton is answered at once.
// 3. The skeleton is Tseitin-encoded: each And / Or node h gets a fresh
//    variable after the symbols, numbered when the node finishes, with the
//    clauses of h <-> And(c...) or h <-> Or(c...); the root's literal is the
//    last clause, a unit.
// 4. DPLL decides the clauses within a budget of decisions.
// 5. The model is checked against the skeleton before it becomes a witness,
//    so an encoding fault could only turn an answer into Unknown.
//
// Recursion is bounded: the abstraction stops after 4096 visits, so the
// skeleton has at most 4096 nodes, and the search nests at most once per
// variable (4160).

#include "logic/propositional.hpp"

#include <algorithm>

#include "base/overloaded.hpp"
#include "logic/named_constants.hpp"

namespace veltrane {

std::optional<PropFormula> abstract_atoms(ExprId id, const ExprPool& pool, AtomTable& table) {
  if (++table.visited > PROP_MAX_VISITED_NODES) return std::nullopt;
  const ExprNode& n = pool.get(id);
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    // π and the other named constants are numbers, never Boolean variables.
    if (is_named_constant(pool, id)) return std::nullopt;
    for (std::size_t k = 0; k < table.ids.size(); ++k) {
      if (table.ids[k] == id) return PropFormula::make_var(static_cast<std::int32_t>(k + 1));
    }
    // A different symbol of the same name would make the witness ambiguous.
    if (std::find(table.names.begin(), table.names.end(), s->name) != table.names.end()) return std::nullopt;
    if (table.ids.size() >= PROP_MAX_SYMBOLS) return std::nullopt;
    table.ids.push_back(id);
    table.names.push_back(s->name);
    return PropFormula::make_var(static_cast<std::int32_t>(table.ids.size()));
  }
  const auto* p = std::get_if<node::Predicate>(&n);
  if (p == nullptr) return std::nullopt;
  switch (p->kind) {
    case PredicateKind::And:
    case PredicateKind::Or: {
      bool failed = false;
      std::vector<PropFormula> kids = collect_argument_formulas(p->args, pool, table, failed);
      if (failed) return std::nullopt;
      PropFormula f{p->kind == PredicateKind::And ? PropFormula::Kind::And : PropFormula::Kind::Or, 0, false,
                    std::move(kids)};
      return f;
    }
    case PredicateKind::Not: {
      if (p->args.size() != 1) return std::nullopt;
      auto c = abstract_atoms(p->args[0], pool, table);
      if (!c) return std::nullopt;
      return PropFormula::make_not(std::move(*c));
    }
    case PredicateKind::True: return PropFormula::make_const(true);
    case PredicateKind::False: return PropFormula::make_const(false);
    default: return std::nullopt;  // a relation
  }
}

std::vector<PropFormula> collect_argument_formulas(const std::vector<ExprId>& args, const ExprPool& pool,
                                                   AtomTable& table, bool& failed) {
  std::vector<PropFormula> out;
  for (ExprId a : args) {
    auto f = abstract_atoms(a, pool, table);
    if (!f) {
      failed = true;
      break;
    }
    out.push_back(std::move(*f));
  }
  return out;
}

PropFormula simplify_formula(PropFormula f) {
  switch (f.kind) {
    case PropFormula::Kind::Var:
    case PropFormula::Kind::Const: return f;
    case PropFormula::Kind::Not: {
      PropFormula c = simplify_formula(std::move(f.children[0]));
      if (c.kind == PropFormula::Kind::Const) return PropFormula::make_const(!c.value);
      return PropFormula::make_not(std::move(c));
    }
    case PropFormula::Kind::And:
    case PropFormula::Kind::Or: {
      // In an And, false absorbs and true is neutral; in an Or the reverse.
      const bool absorbing = f.kind == PropFormula::Kind::Or;
      std::vector<PropFormula> kept;
      for (PropFormula& c : f.children) {
        PropFormula s = simplify_formula(std::move(c));
        if (s.kind == PropFormula::Kind::Const) {
          if (s.value == absorbing) return PropFormula::make_const(absorbing);
          continue;
        }
        kept.push_back(std::move(s));
      }
      if (kept.empty()) return PropFormula::make_const(!absorbing);
      if (kept.size() == 1) return std::move(kept[0]);
      f.children = std::move(kept);
      return f;
    }
  }
  return f;
}

std::vector<std::int32_t> collect_child_literals(const std::vector<PropFormula>& children, ClauseState& state,
                                                 bool& failed) {
  std::vector<std::int32_t> out;
  for (const PropFormula& c : children) {
    auto lit = to_clauses(c, state);
    if (!lit) {
      failed = true;
      break;
    }
    out.push_back(*lit);
  }
  return out;
}

std::optional<std::int32_t> to_clauses(const PropFormula& f, ClauseState& state) {
  switch (f.kind) {
    case PropFormula::Kind::Var: return f.var;
    case PropFormula::Kind::Const: return std::nullopt;
    case PropFormula::Kind::Not: {
      auto c = to_clauses(f.children[0], state);
      if (!c) return std::nullopt;
      return -*c;
    }
    case PropFormula::Kind::And:
    case PropFormula::Kind::Or: {
      bool failed = false;
      std::vector<std::int32_t> lits = collect_child_literals(f.children, state, failed);
      if (failed) return std::nullopt;
      if (state.next_var > PROP_MAX_VARIABLE) return std::nullopt;
      const std::int32_t h = state.next_var++;
      // And: (-h | ci) for each child, then (h | -c1 | ... | -ck).
      // Or:  (h | -ci) for each child, then (-h | c1 | ... | ck).
      const std::int32_t sign = f.kind == PropFormula::Kind::And ? 1 : -1;
      for (std::int32_t c : lits) state.clauses.push_back({-sign * h, sign * c});
      std::vector<std::int32_t> last{sign * h};
      for (std::int32_t c : lits) last.push_back(-sign * c);
      state.clauses.push_back(std::move(last));
      return h;
    }
  }
  return std::nullopt;
}

namespace {

constexpr std::uint8_t kFalse = 0;
constexpr std::uint8_t kTrue = 1;
constexpr std::uint8_t kUnassigned = 2;

// 1 true, 0 false, 2 unassigned.
std::uint8_t literal_value(std::int32_t lit, const Assignment& a) {
  std::uint8_t v = a[static_cast<std::size_t>(lit > 0 ? lit : -lit)];
  if (v == kUnassigned) return kUnassigned;
  return (lit > 0) == (v == kTrue) ? kTrue : kFalse;
}

enum class Search : std::uint8_t { Sat, Unsat, Exhausted };

// Full passes over the clauses until one assigns nothing; false on a conflict.
bool propagate(const std::vector<std::vector<std::int32_t>>& clauses, Assignment& a) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (const auto& clause : clauses) {
      bool satisfied = false;
      std::size_t unassigned = 0;
      std::int32_t last_unassigned = 0;
      for (std::int32_t lit : clause) {
        std::uint8_t v = literal_value(lit, a);
        if (v == kTrue) {
          satisfied = true;
          break;
        }
        if (v == kUnassigned) {
          ++unassigned;
          last_unassigned = lit;
        }
      }
      if (satisfied) continue;
      if (unassigned == 0) return false;
      if (unassigned == 1) {
        a[static_cast<std::size_t>(last_unassigned > 0 ? last_unassigned : -last_unassigned)] =
            last_unassigned > 0 ? kTrue : kFalse;
        changed = true;
      }
    }
  }
  return true;
}

Search dpll(const std::vector<std::vector<std::int32_t>>& clauses, Assignment& a, std::uint64_t& budget) {
  if (!propagate(clauses, a)) return Search::Unsat;
  std::size_t var = 0;
  for (std::size_t v = 1; v < a.size(); ++v) {
    if (a[v] == kUnassigned) {
      var = v;
      break;
    }
  }
  if (var == 0) return Search::Sat;
  if (budget == 0) return Search::Exhausted;
  --budget;
  const Assignment saved = a;
  for (std::uint8_t value : {kFalse, kTrue}) {
    a[var] = value;
    Search r = dpll(clauses, a, budget);
    if (r != Search::Unsat) return r;
    a = saved;
  }
  return Search::Unsat;
}

}  // namespace

DpllResult dpll_search(const std::vector<std::vector<std::int32_t>>& clauses, std::int32_t num_vars,
                       std::uint64_t budget) {
  Assignment a(static_cast<std::size_t>(num_vars) + 1, kUnassigned);
  a[0] = kFalse;
  switch (dpll(clauses, a, budget)) {
    case Search::Sat:
      for (auto& v : a) {
        if (v == kUnassigned) v = kFalse;
      }
      return {DpllResult::Kind::Satisfiable, std::move(a)};
    case Search::Unsat: return {DpllResult::Kind::Unsatisfiable, {}};
    case Search::Exhausted: break;
  }
  return {DpllResult::Kind::BudgetExhausted, {}};
}

bool eval_formula_assignment(const PropFormula& f, const Assignment& assignment) {
  switch (f.kind) {
    case PropFormula::Kind::Var: {
      auto v = static_cast<std::size_t>(f.var);
      return v < assignment.size() && assignment[v] == kTrue;
    }
    case PropFormula::Kind::Const: return f.value;
    case PropFormula::Kind::Not: return !eval_formula_assignment(f.children[0], assignment);
    case PropFormula::Kind::And:
      return std::all_of(f.children.begin(), f.children.end(),
                         [&](const PropFormula& c) { return eval_formula_assignment(c, assignment); });
    case PropFormula::Kind::Or:
      return std::any_of(f.children.begin(), f.children.end(),
                         [&](const PropFormula& c) { return eval_formula_assignment(c, assignment); });
  }
  return false;
}

std::optional<SatOutcome> propositional_satisfiable(ExprId id, const ExprPool& pool) {
  AtomTable table;
  auto skeleton = abstract_atoms(id, pool, table);
  if (!skeleton) return std::nullopt;
  PropFormula f = simplify_formula(std::move(*skeleton));
  if (f.kind == PropFormula::Kind::Const) return f.value ? SatOutcome::sat() : SatOutcome::unsat();

  const auto symbols = static_cast<std::int32_t>(table.ids.size());
  ClauseState state(symbols);
  auto root = to_clauses(f, state);
  if (!root) return std::nullopt;
  state.clauses.push_back({*root});

  DpllResult r = dpll_search(state.clauses, state.next_var - 1);
  if (r.kind == DpllResult::Kind::BudgetExhausted) return SatOutcome::unknown();
  if (r.kind == DpllResult::Kind::Unsatisfiable) return SatOutcome::unsat();

  // The model check reads only the symbol variables.
  Assignment symbols_only(r.assignment.begin(), r.assignment.begin() + symbols + 1);
  if (!eval_formula_assignment(f, symbols_only)) return SatOutcome::unknown();
  std::map<std::string, std::string> witness;
  for (std::int32_t k = 1; k <= symbols; ++k) {
    witness[table.names[static_cast<std::size_t>(k - 1)]] =
        symbols_only[static_cast<std::size_t>(k)] == kTrue ? "true" : "false";
  }
  return SatOutcome::sat(std::move(witness));
}

}  // namespace veltrane
