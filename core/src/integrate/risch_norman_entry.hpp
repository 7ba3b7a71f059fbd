#pragma once
// integrate_parallel_risch(integrand, var): the Risch–Norman ("parallel
// Risch") heuristic integrator.
//
// The integrand is simplified and written as a rational function over its
// exp/log ring (risch_norman_ring.hpp); the ansatz of
// risch_norman_ansatz.hpp gives a candidate F, which is returned only when
// F' equals the integrand in the ring or passes check_antiderivative. Every
// other outcome is a RischNormanError that says why the attempt declined;
// a decline never says that the integral is not elementary.
//
// Refused before any work: a variable that is not a Symbol, an opaque node
// (Piecewise, predicate, quantifier, BigO, RootSum) that holds the
// variable, and an integrand nested deeper than 256.
//
// The route polls the budget and the cancellation flag in its exact solve
// and its common-denominator loop; an attempt that a stop cut short
// declines with Stopped, which carries the stop (whatever step the stop
// made fail).

#include <cstdint>

#include <optional>

#include "base/result.hpp"
#include "integrate/risch_norman_error.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using RischNormanAnswer = Result<RischNormanSolution, RischNormanError>;

RischNormanAnswer integrate_parallel_risch(ExprId integrand, ExprId var, ExprPool& pool);

// The stage of the integrate driver: the antiderivative simplified, with
// the step "risch_norman" (integrand → simplified F) then the simplifier's
// steps; none on any decline, whose reason is dropped, and none inside a
// substitution's recursive integration (root-sum policy 2).
std::optional<DerivationLog> risch_norman_stage(ExprId integrand, ExprId var, ExprPool& pool);

// The nesting depth over the operands of sums, products, functions and
// powers (any other node is a leaf of depth 1), without recursion; each
// distinct node is visited once.
std::uint32_t expression_depth(ExprId e, const ExprPool& pool);

}  // namespace veltrane
