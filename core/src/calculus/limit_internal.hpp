#pragma once
// What the files of the limit engine share beyond limits.hpp: the recursive
// core, its strategies and their stop checks.
//
// A strategy answers a value, an error (the core returns it at once), or
// nothing: it does not apply and the next strategy runs.

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <string>
#include <vector>

#include "assume/assume.hpp"
#include "base/siphash.hpp"
#include "calculus/limits.hpp"

namespace veltrane {

using LimitResult = Result<ExprId, LimitError>;
using LimitTry = std::optional<LimitResult>;

LimitError limit_error(LimitError::Kind kind);
LimitError limit_diff_error(DiffError e);
LimitResult limit_fail(LimitError::Kind kind);

// The pool has grown past the allowance of the computation.
bool limit_allowance_exhausted(const LimitRun& run, const ExprPool& pool);
// The stop checks of every level, depth aside: the cancellation flag and the
// budget (their stop is stored as the run's report) and the node allowance.
// DepthExceeded when one fails.
std::optional<LimitError> limit_stop_check(LimitRun& run, const ExprPool& pool);

// The recursive core at recursion level `depth`.
LimitResult limit_core(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool,
                       std::uint32_t depth);
// The reflection fallback for a point at -∞: var := -s, s → +∞, with the
// direction mirrored.
LimitResult limit_reflect(LimitRun& run, ExprId expr, ExprId var, LimitDirection direction, ExprPool& pool,
                          std::uint32_t depth);
// (u^m)^n → u^(m·n) for Integer m and n, through sums, products and
// function arguments (no simplification).
ExprId merge_integer_powers(ExprId expr, ExprPool& pool);
// expr as one cancelled quotient of polynomials in t (the other symbols
// allowed as parameters), or expr unchanged when it is not a rational
// function of t; DepthExceeded on a stop.
LimitResult clear_negative_powers(LimitRun& run, ExprId expr, ExprId t, ExprPool& pool);

// The limit of an expression holding a Piecewise that depends on var, from
// the branches that hold on the side of the approach (limit_piecewise.cpp);
// nothing when it holds none.
LimitTry limit_of_piecewise(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                            ExprPool& pool, std::uint32_t depth);

// --- at a finite point ----------------------------------------------------------------

std::optional<ExprId> limit_by_substitution(ExprId expr, ExprId var, ExprId point, ExprPool& pool);
// The step functions of expr (floor, ceil, round, sign, θ, δ, arg of a real
// argument, atan2 in its first argument) whose argument
// depends on var: the result is expr (unchanged) when every one is off its
// jumps at the point, and expr with each one at a jump replaced by its
// constant value on the side its argument comes from (an argument linear in
// var with a numeric slope); none when a step function is at a jump, or may
// be (its argument's value is not known), and that value cannot be read.
std::optional<ExprId> resolve_steps_at_point(ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                                             ExprPool& pool);
LimitTry limit_at_pole(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool);
LimitTry limit_x_log_x(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool,
                       std::uint32_t depth);
LimitTry limit_lhopital(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool,
                        std::uint32_t depth);
LimitTry limit_by_series(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                         ExprPool& pool);
LimitTry limit_by_constant_factor(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                                  ExprPool& pool, std::uint32_t depth);
// The limit read off the first non-zero coefficient of a series with
// valuation v (coefficient k multiplies var^(v+k)).
LimitTry limit_from_leading_term(LimitRun& run, const std::vector<ExprId>& coeffs, std::int64_t valuation, ExprId var,
                                 ExprPool& pool, LimitDirection direction);
Sign coefficient_sign(ExprId c, ExprPool& pool);
// Keeps the note naming the parameter c's sign depends on, unless the run
// holds one already (the first note of a computation stays).
void record_limit_sign_note(LimitRun& run, ExprId c, ExprId var, const ExprPool& pool);
// The symbol whose sign decides the sign of e: the first one other than var
// and ∞, left to right.
std::optional<ExprId> sign_deciding_parameter(ExprId e, ExprId var, const ExprPool& pool);

// --- fractional powers ------------------------------------------------------------------

// Updates q to the lcm of q and the denominators of the fractional powers of
// var in e; false when it would pass 12.
bool ramification_index(ExprId e, ExprId var, std::uint32_t& q, const ExprPool& pool);
LimitTry limit_puiseux_route(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                             ExprPool& pool, std::uint32_t depth);
LimitTry limit_radical_at_infinity(LimitRun& run, ExprId expr, ExprId var, bool at_plus, ExprPool& pool);

// --- Gruntz --------------------------------------------------------------------------------

// The limit at +∞ decided by the most rapidly varying exponentials; nothing
// when it does not apply or cannot decide.
LimitTry gruntz_limit(LimitRun& run, ExprId expr, ExprId var, ExprPool& pool);
// e with sinh, cosh and tanh of arguments that depend on var written as
// exponentials, and a power a^u that varies (in u, or in a with a symbolic
// exponent) as exp(u·log a); a negative constant base is left alone.
ExprId exponential_form(ExprId e, ExprId var, ExprPool& pool);
// The rewrite of each node of one call's rewriting walk: a rewrite visits
// each distinct node once, as a shared chain is a tree of exponential size.
using LimitRewriteMemo = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;
// e's rewrite by `node` (which rewrites one node, its operands through the
// caller's memoised walk), taken from the memo when e was rewritten before.
template <class Node>
ExprId memoised_rewrite(ExprId e, ExprPool& pool, LimitRewriteMemo& memo, Node node) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprId r = node(e, pool, memo);
  memo.emplace(e, r);
  return r;
}
// a is b, or b occurs in the operands of sums, products, powers and function
// nodes of a.
bool expr_contains(ExprId a, ExprId b, const ExprPool& pool);

}  // namespace veltrane
