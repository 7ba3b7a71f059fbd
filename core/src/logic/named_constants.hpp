#pragma once
// The symbols of a formula that name numbers rather than variables: π, the
// imaginary unit and the positive infinity. They are never free variables of
// a formula: `satisfiable` gives them no witness and decides an atom that
// holds no other symbol by ball arithmetic, and `to_smtlib` writes π as a
// constant inside asserted bounds and refuses the other two.

#include <optional>
#include <vector>

#include "ball/ball.hpp"
#include "kernel/pool.hpp"
#include "kernel/subs.hpp"  // Truth

namespace veltrane {

bool is_named_constant(const ExprPool& pool, ExprId id);

// What the symbols of some operands are: whether they hold π, another named
// constant, and any symbol that is a variable.
struct AtomSymbols {
  std::optional<ExprId> pi;  // the π node, when the operands hold it
  bool other_constant = false;
  bool variable = false;
};
AtomSymbols atom_symbols(const ExprPool& pool, const std::vector<ExprId>& operands);

// The bounds 3.14159265358979 < π < 3.14159265358980 that an SMT-LIB script
// states of π, and a ball holding every number between them.
const BigRat& pi_lower_bound();
const BigRat& pi_upper_bound();
ArbBall pi_bounds_ball();

// The truth of the comparison `kind` between the two operands, which hold no
// variable, decided by ball arithmetic at rising precision: with π either
// itself or, given `pi_range`, any number of that ball (True or False then
// holds for all of them). Undecided when no enclosure settles it, for an
// operand without a real value (∞, the imaginary unit) and for an Eq whose
// sides are equal but not exact numbers.
Truth decide_closed_comparison(const ExprPool& pool, PredicateKind kind, const std::vector<ExprId>& operands,
                               const std::optional<ArbBall>& pi_range = std::nullopt);

}  // namespace veltrane
