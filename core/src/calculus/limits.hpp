#pragma once
// Limits of an expression in one variable at a point, from one side or both.
//
//   limit_with_notes  one outermost limit computation: the value or the
//                     error, with the budget stop and the sign note the
//                     computation left (per-call state, not thread slots)
//   limit             the same, value or error only
//   asymptotic_expand the first terms of the expansion as var → +∞
//   leading_power     the split e = t^m · c of the asymptotic expansion
//
// The engine tries a fixed sequence of strategies (constants, exp/log of the
// bare variable, special functions at infinity, continuous outer functions,
// powers with indeterminate forms, Gruntz's algorithm at +∞, radicals at ±∞,
// the substitutions x = ±1/t, and at a finite point substitution, x·log x,
// L'Hôpital, series, Puiseux substitutions and constant factors). Every
// strategy that recurses adds one level (at most 48); the pool may grow by at
// most 100,000 nodes over one outermost computation, and the caller's budget
// and the cancellation flag are checked at every level. A stop is
// DepthExceeded (with the budget stop in the notes when the budget or the
// cancellation caused it), never a shorter answer.
//
// An outermost computation that ends without a value but with a sign note
// for a real parameter p computes the limit again for p > 0 and p < 0 (each
// pushed as an assumption) and for p = 0 (substituted); when all three give
// the same value that value is the limit for every real p. A case may split
// on one more parameter (kLimitMaxSignSplits); a case that fails keeps the
// note's refusal, and a budget stop inside a case is the stop.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "calculus/calculus_errors.hpp"
#include "calculus/limit_helpers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The pool growth one outermost limit computation may cause.
inline constexpr std::uint64_t kLimitNodeAllowance = 100000;
// The deepest recursion level of the limit core.
inline constexpr std::uint32_t kLimitMaxDepth = 48;
// The most parameters one computation splits into sign cases, nested.
inline constexpr std::uint32_t kLimitMaxSignSplits = 2;

// The state one outermost limit computation shares with every limit nested
// in it (Gruntz, the reflection, the sub-limits of the strategies): the pool
// length at its start, the first budget stop and the first sign note met,
// the number of active Gruntz calls, and the quotients L'Hôpital's rule is
// working on (so that a rule that leads back to one of them, as
// √(x²)/x → x/√(x²) → √(x²)/x does, stops instead of cycling), the number of
// limits running in it (the outermost is 1) and whether the numeric check
// confirmed the outermost value, and the answers of the limits at +∞ that
// Gruntz's algorithm asked for (its comparisons ask the same questions many
// times over).
struct LimitRun {
  std::uint64_t pool_mark = 0;
  std::optional<BudgetExceeded> report;
  std::optional<LimitSignNote> sign_note;
  std::optional<ExprId> sign_parameter;  // the symbol the note names
  std::uint32_t gruntz_depth = 0;
  std::vector<std::pair<ExprId, ExprId>> lhopital_active;  // (expression, variable)
  std::uint32_t nesting = 0;
  bool confirmed = false;
  // (expression, variable) → the value, or the kind of a refusal that
  // carries nothing else with the Gruntz depth it was met at (a stop is
  // never kept; a refusal is reused only at that depth or deeper, where
  // fewer routes are open).
  struct KeptRefusal {
    LimitError::Kind kind;
    std::uint32_t gruntz_depth;
  };
  std::map<std::pair<ExprId, ExprId>, std::variant<ExprId, KeptRefusal>> gruntz_answers;
};

struct LimitAnswer {
  Result<ExprId, LimitError> result;
  std::optional<BudgetExceeded> report;
  std::optional<LimitSignNote> sign_note;
  // The ball enclosures near the point bore the value out.
  bool numerically_confirmed = false;
  // The parameters, outermost first, whose sign the value was computed for
  // case by case (p > 0, p < 0 and p = 0 each gave it).
  std::vector<ExprId> sign_cases;
};

// What the ball enclosures of expr near the limit point say of a value.
enum class LimitCheck : std::uint8_t { Undecided, Confirmed, Contradicted };
// The check of a limit value (±∞ or a constant) against enclosures of expr
// at points approaching the point; undecided when expr, the point or the
// value holds a symbol other than var and pi, or the budget runs out.
LimitCheck check_limit_value(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprId value,
                             const ExprPool& pool);

LimitAnswer limit_with_notes(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool);
Result<ExprId, LimitError> limit(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool);
// A limit nested in the computation `run` (it shares the mark, the report,
// the note and the Gruntz depth).
Result<ExprId, LimitError> limit_nested(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                                        ExprPool& pool);

// --- asymptotic expansion ----------------------------------------------------------

// The series behind the expansion is taken to at most this order, so no more
// terms than this come back.
inline constexpr std::uint32_t kAsymptoticMaxOrder = 40;

// The first n_terms terms c·var^j of f as var → +∞, most significant first,
// each confirmed by the numeric o()-gate at var = 100, 10^4, 10^6.
Result<std::vector<ExprId>, AsymptoticError> asymptotic_expand(ExprId f, ExprId var, std::uint64_t n_terms,
                                                               ExprPool& pool);
// (j, term) sorted by descending power j of var: the series of f(1/t) at
// t = 0 to `order`, read back in var.
Result<std::vector<std::pair<std::int64_t, ExprId>>, AsymptoticError> expand_at_infinity(ExprId f, ExprId var,
                                                                                         std::uint32_t order,
                                                                                         ExprPool& pool);
// e = t^m · c exactly, c simplified (it may still hold t); none when e has
// no such split (an odd power under sqrt, a log of a vanishing quantity, a
// function of a pole).
std::optional<std::pair<std::int64_t, ExprId>> leading_power(ExprId e, ExprId t, ExprPool& pool);
// The longest prefix of terms that passes the o()-gate for f.
std::vector<ExprId> asymptotic_o_gate(ExprId f, ExprId var, const std::vector<ExprId>& terms, const ExprPool& pool);
// e simplified bottom-up, sin/tan/sinh/tanh of a zero made 0 and
// cos/exp/cosh of a zero made 1.
ExprId fold_zero_values(ExprId e, ExprPool& pool);

}  // namespace veltrane
