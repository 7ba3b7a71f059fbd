#pragma once
// The failures of the numeric evaluators.
//
// EvalError is the failure of the interpreters behind `evaluate` (exact,
// f64, complex f64, balls); its tag numbers are part of the interface, since
// the bindings map each tag to a reason code. EvalExprError is the failure of
// the plain f64 evaluation `eval_expr`: either some node had no value, or a
// value was computed that is infinite or NaN.
//
// Only the types live here so far; the evaluators that produce them join this
// module as they are built.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/node.hpp"

namespace veltrane {

struct EvalError {
  enum class Kind : std::uint8_t {
    UnboundSymbol = 0,       // symbol: the unbound Symbol
    FloatInExactMode = 1,
    NonIntegerExponent = 2,
    DivisionByZero = 3,
    UnsupportedFunction = 4, // function: the function's name
    Unsupported = 5,         // note: "Forall", "Exists", "BigO", "RootSum", "unknown" or "branch_cut"
    OperandCount = 6,        // predicate, expected, actual
    NotAPredicate = 7,
    NonFinite = 8,
    BallFailed = 9,
  };
  Kind kind;
  ExprId symbol = 0;
  std::string function;
  std::string_view note;
  PredicateKind predicate = PredicateKind::Lt;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;

  bool operator==(const EvalError&) const = default;
};

struct EvalExprError {
  enum class Kind : std::uint8_t { NotEvaluable = 0, NotFinite = 1 };
  Kind kind;

  bool operator==(const EvalExprError&) const = default;

  // NotFinite is reported as a coded error (E-EVAL-009); NotEvaluable has a
  // message only and no code.
  std::string display() const;
  std::optional<std::string_view> code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
