#pragma once
// The derivatives of named functions, as diff, diff_forward and grad read
// them (internal to diff).
//
// There is one table: the function registry. Each registered function's
// reverse derivative gives seed × ∂f/∂(argument i) for every argument it
// differentiates, so the chain rule of all three engines is that operation
// with the right seed: the argument's raw derivative for diff's built-in
// rules, the argument's dual part for diff_forward, the node's adjoint for
// grad. An engine never carries a derivative formula of its own; only the
// step tags of diff's built-in rules stay with diff. The derivative of a
// constant is shared the same way, and so is the test for a derivative that
// a part of its expression, constant but not written free of the variable,
// made undefined.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane::diff_detail {

// seed × f′(u) for the registered function `name` applied to the single
// argument u; none when the name is not registered or its entry has no
// derivative.
std::optional<ExprId> chain_rule_unary(std::string_view name, ExprId u, ExprId seed, ExprPool& pool);

// seed × ∂f/∂(args[i]) for every argument, in argument order; none unless
// the entry gives exactly one partial derivative per argument.
std::optional<std::vector<ExprId>> chain_rule_partials(std::string_view name, std::span<const ExprId> args, ExprId seed,
                                                       ExprPool& pool);

// The derivative of a node free of the variable: the Integer 0, except for
// a node holding a NaN or infinite Float, whose difference quotient
// (c − c)/h is NaN: the derivative is then a NaN Float (53 bits).
ExprId constant_derivative(ExprId constant, ExprPool& pool);

// A chain rule through a part that is constant but still holds the variable
// (sqrt(x − x), erf(x·y − y·x)) divides by that part's derivative factor at
// its constant value: the simplified derivative of sqrt(x − x) is 0·0⁻¹,
// which no simplification may fold. When a derivative holds 0 to a negative
// power, the engines ask for this: the expression simplified (such a part is
// a constant there), to differentiate instead. None when the expression
// holds 0 to a negative power or log(0) itself, or its simplification does
// (sqrt(x − x) simplifies to 0, log(x − x) to log(0), which has no value
// anywhere: its derivative stays the one the rules build).
std::optional<DerivationLog> constant_parts_folded(ExprId expr, ExprPool& pool);

// The body of d/dv RootSum(P, t, body) when P depends on v: each root r of P
// moves with v, r′ = −(∂P/∂v)/(∂P/∂t) at t = r, so the summand's total
// derivative is dbody + (∂body/∂t)·r′, with dbody = ∂body/∂v. None when a
// partial derivative fails. Without this term the derivative would treat
// the roots as constants and be wrong.
std::optional<ExprId> root_sum_moving_roots_body(ExprId poly, ExprId bound, ExprId body, ExprId dbody, ExprId var,
                                                 ExprPool& pool);

// Whether 0 to a negative power occurs anywhere in the node.
bool holds_zero_to_negative_power(ExprId root, const ExprPool& pool);

// differentiate(expr), or, when that derivative holds 0 to a negative power
// and constant_parts_folded gives the simplified expression, differentiate of
// that one with the simplification's steps first in its log (the first
// derivative stays where the second holds such a power too).
template <class Differentiate>
DiffResult with_constant_parts_folded(ExprId expr, ExprPool& pool, Differentiate differentiate) {
  DiffResult first = differentiate(expr);
  if (!first || !holds_zero_to_negative_power(first->value, pool)) return first;
  std::optional<DerivationLog> input = constant_parts_folded(expr, pool);
  if (!input) return first;
  if (std::optional<BudgetExceeded> stop = poll_budget()) return err(DiffError::budget_stop(*stop));
  DiffResult again = differentiate(input->value);
  if (!again || holds_zero_to_negative_power(again->value, pool)) return first;
  DerivationLog out{again->value, std::move(input->steps)};
  out.extend(std::move(again->steps));
  return out;
}

}  // namespace veltrane::diff_detail
