#pragma once
// Predicate formulas and their satisfiability.
//
// A `Formula` is the Boolean tree form of a predicate expression: binary And
// and Or, Not, the constants, the two quantifiers, and atoms that compare
// terms (a `PredicateKind` with its operand ids). Formulas own their children;
// expressions stay in their pool and atoms refer to them by id.
//
// `satisfiable` decides two small fragments: propositional formulas over bare
// symbols read as Boolean variables (DPLL, complete within a fixed budget),
// and formulas whose atoms each bound one symbol by a rational constant
// (range intersection, sound but incomplete). Anything else is Unknown, and
// Unknown never means unsatisfiable.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// Why an expression could not be read as a formula.
struct FormulaError {
  enum class Kind : std::uint8_t {
    NotAFormula = 0,    // "expression is not a predicate or quantified formula"
    RelationArity = 1,  // "relation arity must be 2"
    NotArity = 2,       // "Not predicate arity must be 1"
  };
  static constexpr std::size_t kKinds = 3;
  Kind kind;

  bool operator==(const FormulaError&) const = default;

  std::string display() const;
  // Formula conversion failures surface inside the errors of the engines that
  // convert (real algebra wraps them); they carry the code of their family.
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

class Formula;
using FormulaBox = std::unique_ptr<Formula>;

namespace formula {
struct And {
  FormulaBox left;
  FormulaBox right;
};
struct Or {
  FormulaBox left;
  FormulaBox right;
};
struct Not {
  FormulaBox child;
};
struct True {};
struct False {};
struct Forall {
  ExprId var;
  FormulaBox body;
};
struct Exists {
  ExprId var;
  FormulaBox body;
};
struct Atom {
  std::vector<ExprId> operands;
  PredicateKind kind;
};
}  // namespace formula

class Formula {
 public:
  // The alternative index is the variant number: And 0, Or 1, Not 2, True 3,
  // False 4, Forall 5, Exists 6, Atom 7.
  using Node = std::variant<formula::And, formula::Or, formula::Not, formula::True, formula::False, formula::Forall,
                            formula::Exists, formula::Atom>;
  enum class Kind : std::uint8_t { And = 0, Or = 1, Not = 2, True = 3, False = 4, Forall = 5, Exists = 6, Atom = 7 };

  Formula(Node n) : node(std::move(n)) {}  // NOLINT: implicit by design
  // Builds the alternative in place (the factories below use this).
  template <class T>
  Formula(std::in_place_type_t<T> tag, T alternative) : node(tag, std::move(alternative)) {}
  Formula(Formula&& other) noexcept;
  Formula& operator=(Formula&& other) noexcept;
  Formula(const Formula&) = delete;
  Formula& operator=(const Formula&) = delete;
  // Destroys the tree without recursion, so long chains (a wide And read
  // into a left fold) cannot exhaust the stack.
  ~Formula();

  static Formula and_(Formula left, Formula right);
  static Formula or_(Formula left, Formula right);
  static Formula not_(Formula child);
  static Formula true_() { return Formula(std::in_place_type<formula::True>, formula::True{}); }
  static Formula false_() { return Formula(std::in_place_type<formula::False>, formula::False{}); }
  static Formula forall(ExprId var, Formula body);
  static Formula exists(ExprId var, Formula body);
  static Formula atom(PredicateKind kind, std::vector<ExprId> operands);

  // A deep copy.
  Formula clone() const;

  Kind kind() const { return static_cast<Kind>(node.index()); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&node);
  }

  Node node;
};

// Structural equality (same shape, same ids and kinds).
bool formula_eq(const Formula& a, const Formula& b);

// One step of an explicit-stack walk: pushes the operands of an And or Or
// (right, then left, so the left one is visited first) or the child of a Not
// and returns true; returns false, pushing nothing, for quantifiers and atoms.
bool push_connective_operands(const Formula& f, std::vector<const Formula*>& stack);

// Reads a Predicate, Forall or Exists expression as a formula. Relations
// (Lt, Le, Gt, Ge, Eq, Ne) need two arguments and become atoms; And and Or
// of any arity are folded from the left (no arguments: True / False); Not
// needs one argument.
Result<Formula, FormulaError> formula_from_expr(ExprId id, const ExprPool& pool);

// Interns the expression of a formula directly, without simplification:
// atoms become Predicate nodes, And / Or binary Predicate nodes, Not a
// one-argument Predicate Not, the constants argument-less Predicate True /
// False, quantifiers Forall / Exists nodes.
ExprId formula_to_expr(const Formula& f, ExprPool& pool);

// The answer of `satisfiable`. A witness maps symbol names to value texts:
// "true" / "false" from the propositional path, exact rationals ("1/2",
// "-3", "0") from the range path. A satisfiable answer may have an empty
// witness (the formula is true whatever the symbols are).
struct SatOutcome {
  enum class Kind : std::uint8_t { Satisfiable = 0, Unsatisfiable = 1, Unknown = 2 };
  Kind kind;
  std::map<std::string, std::string> witness;

  static SatOutcome sat(std::map<std::string, std::string> witness = {}) {
    return {Kind::Satisfiable, std::move(witness)};
  }
  static SatOutcome unsat() { return {Kind::Unsatisfiable, {}}; }
  static SatOutcome unknown() { return {Kind::Unknown, {}}; }

  bool operator==(const SatOutcome&) const = default;
};

// Never fails: every limit and every unsupported shape answers Unknown.
SatOutcome satisfiable(ExprId id, const ExprPool& pool);

}  // namespace veltrane
