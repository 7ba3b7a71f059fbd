#pragma once
// The failures of the numeric evaluators.
//
// EvalError is the failure of the interpreters behind `evaluate` (exact,
// f64, complex f64, balls; eval/backends.hpp); its tag numbers are part of the
// interface, since the bindings map each tag to a reason code. EvalExprError
// is the failure of the plain f64 evaluation `eval_expr`: either some node had
// no value, or a value was computed that is infinite or NaN.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"
#include "kernel/node.hpp"

namespace veltrane {

struct EvalError {
  enum class Kind : std::uint8_t {
    UnboundSymbol = 0,  // symbol: the unbound Symbol
    FloatInExactMode = 1,
    NonIntegerExponent = 2,
    DivisionByZero = 3,
    UnsupportedFunction = 4,  // function: the function's name
    Unsupported = 5,          // note: "Forall", "Exists", "BigO", "RootSum", "unknown" or "branch_cut"
    OperandCount = 6,         // predicate, expected, actual
    NotAPredicate = 7,
    NonFinite = 8,
    BallFailed = 9,
    Budget = 10,  // budget: the refusal of the caller's budget
  };
  static constexpr std::size_t kKinds = 10;
  Kind kind;
  ExprId symbol = 0;
  std::string function;
  std::string_view note;
  PredicateKind predicate = PredicateKind::Lt;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  std::optional<BudgetExceeded> budget;

  // The notes of Unsupported that are not node kinds.
  static constexpr std::string_view kBranchCut = "branch_cut";
  static constexpr std::string_view kUnknown = "unknown";
  // The exact evaluator's answer for an unbound π, which has no rational
  // value (the other evaluators value it).
  static constexpr std::string_view kIrrationalPi = "pi is irrational";
  // An exact power whose value would exceed 2^32 bits.
  static constexpr std::string_view kPowerTooLarge = "power too large";

  static EvalError of(Kind k) { return EvalError{k}; }
  static EvalError unbound_symbol(ExprId id) {
    EvalError e{Kind::UnboundSymbol};
    e.symbol = id;
    return e;
  }
  static EvalError unsupported_function(std::string_view name) {
    EvalError e{Kind::UnsupportedFunction};
    e.function = std::string(name);
    return e;
  }
  // `note` must be static text.
  static EvalError unsupported(std::string_view note) {
    EvalError e{Kind::Unsupported};
    e.note = note;
    return e;
  }
  static EvalError budget_stop(const BudgetExceeded& b) {
    EvalError e{Kind::Budget};
    e.budget = b;
    return e;
  }
  static EvalError operand_count(PredicateKind kind, std::uint64_t expected, std::uint64_t actual) {
    EvalError e{Kind::OperandCount};
    e.predicate = kind;
    e.expected = expected;
    e.actual = actual;
    return e;
  }

  bool operator==(const EvalError&) const = default;

  std::string display() const;
  // "E-EVAL-001" ... "E-EVAL-010" by kind; Unsupported with the note
  // "branch_cut" is "E-EVAL-011"; Budget is the code of its refusal
  // ("E-BUDGET-001" ...).
  std::string_view code() const;
};

struct EvalExprError {
  enum class Kind : std::uint8_t { NotEvaluable = 0, NotFinite = 1 };
  static constexpr std::size_t kKinds = 2;
  Kind kind;

  bool operator==(const EvalExprError&) const = default;

  // NotFinite is reported as a coded error (E-EVAL-009); NotEvaluable has a
  // message only and no code.
  std::string display() const;
  std::optional<std::string_view> code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
