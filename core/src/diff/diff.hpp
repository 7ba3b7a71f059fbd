#pragma once
// Differentiation of expressions.
//
//   diff          exact symbolic derivative with a rule log, then the default
//                 simplification; functions other than sin, cos, exp, log and
//                 sqrt are differentiated through the function registry
//   diff_forward  forward-mode (dual-number) derivative of one-argument
//                 functions, one summary step, then the default simplification
//   grad          every partial derivative of one expression in one reverse
//                 (adjoint) sweep over its DAG; a node no local rule passes
//                 through is differentiated with diff, whose failure is grad's
//   jacobian      the matrix of diff of each function by each variable
//
// All three take the derivative of a named function from one table, the
// function registry (diff/derivative_table.hpp), so they agree on which
// functions they differentiate and on the form of each derivative.
//
// Every node made on the way stays in the pool, whatever the outcome. No
// state survives a call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "matrix/matrix.hpp"

namespace veltrane {

// The failure of diff (the first two kinds) and of diff_forward (the last
// two). The kind order fixes the codes E-DIFF-001 ... E-DIFF-004.
struct DiffError {
  enum class Kind : std::uint8_t {
    UnsupportedFunction = 0,  // name: the Func node's name as stored
    NonIntegerExponent = 1,
    ForwardUnsupportedFunction = 2,  // name: the Func node's name as stored
    ForwardNonIntegerExponent = 3,
    Budget = 4,  // budget: the refusal of the caller's budget (its own code)
  };
  static constexpr std::size_t kKinds = 4;
  Kind kind;
  std::string name;  // empty for the exponent kinds
  std::optional<BudgetExceeded> budget;

  static DiffError unsupported_function(std::string name) { return {Kind::UnsupportedFunction, std::move(name)}; }
  static DiffError non_integer_exponent() { return {Kind::NonIntegerExponent, {}}; }
  static DiffError forward_unsupported_function(std::string name) {
    return {Kind::ForwardUnsupportedFunction, std::move(name)};
  }
  static DiffError forward_non_integer_exponent() { return {Kind::ForwardNonIntegerExponent, {}}; }
  static DiffError budget_stop(const BudgetExceeded& b) { return {Kind::Budget, {}, b}; }

  bool operator==(const DiffError&) const = default;

  std::string display() const;
  std::string_view code() const;  // "E-DIFF-001" ... "E-DIFF-004", a budget stop its "E-BUDGET-..." code
  std::optional<std::string_view> remediation() const;
};

// The display text as an owned string (for errors that wrap a failed derivative).
std::string diff_error_text(const DiffError& e);

using DiffResult = Result<DerivationLog, DiffError>;

// d(expr)/d(var), simplified. The log holds one step per rule that fired
// (before = the node differentiated, after = its raw derivative), in the
// order the rules finished, followed by the simplification steps. A var that
// is not a Symbol never matches anything.
DiffResult diff(ExprId expr, ExprId var, ExprPool& pool);

// The value of diff(expr, var), log dropped; none when diff fails.
std::optional<ExprId> diff_value(ExprId expr, ExprId var, ExprPool& pool);

// The derivative as the rules build it, before the simplification that diff
// applies (the same value, in a larger form); none when diff's rules fail.
// For callers that only evaluate it numerically.
std::optional<ExprId> diff_unsimplified_value(ExprId expr, ExprId var, ExprPool& pool);

// Forward-mode derivative, simplified; the log is one "diff_forward" step
// (before = expr, after = the simplified derivative) then the simplification
// steps.
DiffResult diff_forward(ExprId expr, ExprId var, ExprPool& pool);

// One partial derivative per entry of vars, in order (duplicates included),
// each simplified. Any node may serve as a variable: its result is its
// adjoint. Fails only where a node that depends on a requested variable
// cannot be differentiated by diff either (an unknown function, a power with
// a symbolic exponent): a derivative is never silently dropped.
Result<std::vector<ExprId>, DiffError> grad(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool);

// Entry (i, j) is the value of diff(f_vec[i], x_vec[j]); the first error in
// row-major order is returned instead.
Result<Matrix, DiffError> jacobian(const std::vector<ExprId>& f_vec, const std::vector<ExprId>& x_vec, ExprPool& pool);

}  // namespace veltrane
