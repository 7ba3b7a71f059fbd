#pragma once
// The propositional path of `satisfiable`: a formula whose leaves are bare
// symbols (read as Boolean variables) and the constants true and false is
// abstracted into a skeleton, folded, Tseitin-encoded into clauses and
// decided by a DPLL search within a fixed decision budget. The model found
// is checked against the skeleton before it is reported.
//
// The steps are exposed for the satisfiability driver and for the tests that
// pin the clause numbering; other modules call `satisfiable`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "logic/formula.hpp"

namespace veltrane {

// Limits of the path; reaching any of them abandons it.
inline constexpr std::size_t PROP_MAX_VISITED_NODES = 4096;
inline constexpr std::size_t PROP_MAX_SYMBOLS = 64;
inline constexpr std::int32_t PROP_MAX_VARIABLE = 4160;
inline constexpr std::uint64_t PROP_DECISION_BUDGET = 2000000;

// The skeleton: Var (numbered from 1), Const, And / Or (any number of
// children), Not (one child).
struct PropFormula {
  enum class Kind : std::uint8_t { Var = 0, Const = 1, And = 2, Or = 3, Not = 4 };
  Kind kind;
  std::int32_t var = 0;
  bool value = false;
  std::vector<PropFormula> children;

  static PropFormula make_var(std::int32_t v) { return {Kind::Var, v, false, {}}; }
  static PropFormula make_const(bool b) { return {Kind::Const, 0, b, {}}; }
  static PropFormula make_not(PropFormula c) {
    PropFormula f{Kind::Not, 0, false, {}};
    f.children.push_back(std::move(c));
    return f;
  }

  bool operator==(const PropFormula&) const = default;
};

// The symbols met by the abstraction: variable k is symbol ids[k-1] with
// name names[k-1]; `visited` counts node visits.
struct AtomTable {
  std::vector<ExprId> ids;
  std::vector<std::string> names;
  std::size_t visited = 0;
};

// Depth-first, children left to right. None when the path is abandoned: a
// node that is not a symbol, And, Or, Not (of one argument), True or False;
// more than 4096 visits; a second symbol with a name already seen; a 65th
// symbol.
std::optional<PropFormula> abstract_atoms(ExprId id, const ExprPool& pool, AtomTable& table);
// The arguments' skeletons in order; sets `failed` and stops at the first
// argument that cannot be abstracted.
std::vector<PropFormula> collect_argument_formulas(const std::vector<ExprId>& args, const ExprPool& pool,
                                                   AtomTable& table, bool& failed);

// Folds constants bottom-up: a false child makes an And false and true
// children are dropped (dually for Or); an empty And is true, an empty Or
// false; a single remaining child replaces its parent; Not of a constant is
// the opposite constant.
PropFormula simplify_formula(PropFormula f);

// The Tseitin encoding's state: fresh variables are numbered after the
// symbols, in the order the encoding finishes the nodes (children first).
struct ClauseState {
  std::int32_t next_var;  // the next fresh variable number
  std::vector<std::vector<std::int32_t>> clauses;

  explicit ClauseState(std::int32_t symbols) : next_var(symbols + 1) {}
};

// The literal of a skeleton node, appending the defining clauses of every
// And / Or below it. None when a constant is left in the tree or a fresh
// number would exceed 4160.
std::optional<std::int32_t> to_clauses(const PropFormula& f, ClauseState& state);
// The children's literals in order; sets `failed` and stops at the first
// child that cannot be encoded.
std::vector<std::int32_t> collect_child_literals(const std::vector<PropFormula>& children, ClauseState& state,
                                                 bool& failed);

// One byte per variable (index 0 unused): 0 false, 1 true, 2 unassigned.
using Assignment = std::vector<std::uint8_t>;

struct DpllResult {
  enum class Kind : std::uint8_t { Satisfiable = 0, Unsatisfiable = 1, BudgetExhausted = 2 };
  Kind kind;
  Assignment assignment;  // Satisfiable: unassigned variables already set false
};

// Unit propagation by full passes, then branching on the lowest unassigned
// variable, false first, one budget unit per decision.
DpllResult dpll_search(const std::vector<std::vector<std::int32_t>>& clauses, std::int32_t num_vars,
                       std::uint64_t budget = PROP_DECISION_BUDGET);

// The value of the skeleton under an assignment (unassigned counts false).
bool eval_formula_assignment(const PropFormula& f, const Assignment& assignment);

// The whole path: the answer, or none when the path was abandoned (the range
// path then decides).
std::optional<SatOutcome> propositional_satisfiable(ExprId id, const ExprPool& pool);

}  // namespace veltrane
