#pragma once
// Puiseux series: truncated expansions in rational powers of h = var − point.
//
//   puiseux_series       the checked expansion Σ c_q·h^q + O(h^N): the
//                        expander's series, its ramification limited, the
//                        series raised to the ramification index compared with
//                        an independent expansion of that power, and the
//                        residual of every truncation measured to decay at the
//                        claimed rate; an expansion that cannot be confirmed is
//                        withheld (Unverified), never returned with a caveat
//   puiseux_expand_node  the expander beneath it: an expression in the marker
//                        h as a PuiseuxSeries, leaning on series_expand
//                        wherever an ordinary Laurent series exists and doing
//                        fractional powers, their sums and products and the
//                        composition of a head with a fractional argument
//                        itself
//
// Exponents are exact rationals and coefficients pool expressions free of h.
// Work is bounded by a per-thread ceiling on pool growth, a recursion depth of
// 25, the caller's budget and the cancellation flag; every stop is an error
// (the budget failure, or NotReached), never a shorter series.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "calculus/calculus_errors.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// Σ terms + O(h^order); at most one entry per exponent, ascending.
struct PuiseuxSeries {
  std::map<BigRat, ExprId> terms;
  BigRat order;
};

// The per-thread node ceiling of the expander: a check stops once the pool
// is longer. The largest value (no ceiling) outside puiseux_series.
std::uint64_t& puiseux_work_ceiling();

// The largest ramification index an expansion is returned at.
inline constexpr std::uint64_t kMaxRamification = 8;

// --- series arithmetic ---------------------------------------------------------------

// {0 ↦ c} + O(h^N); no term when c is the Integer 0.
PuiseuxSeries puiseux_constant(ExprId c, const BigRat& n, const ExprPool& pool);
// order = min(order, N); the terms at or above it are dropped.
void puiseux_truncate(PuiseuxSeries& s, const BigRat& n);
// The smallest exponent; the order for a series without terms.
BigRat puiseux_valuation(const PuiseuxSeries& s);
// Adds c·h^q: a present coefficient is summed and simplified, a zero sum removed.
void puiseux_insert_term(std::map<BigRat, ExprId>& terms, const BigRat& q, ExprId c, ExprPool& pool);
PuiseuxSeries puiseux_add(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool);
PuiseuxSeries puiseux_mul(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool);
// s^p by the generalised binomial series, for use below h^N.
Result<PuiseuxSeries, PuiseuxError> puiseux_pow(const PuiseuxSeries& s, const BigRat& p, const BigRat& n,
                                                ExprPool& pool);

// --- the expander --------------------------------------------------------------------

// The series engine's Laurent expansion of e at h = 0 reaching at least h^N,
// or nothing when it declines (a failed derivative, an indeterminate
// coefficient).
Result<std::optional<PuiseuxSeries>, PuiseuxError> puiseux_series_fallback(ExprId e, ExprId h, const BigRat& n,
                                                                           ExprPool& pool);
Result<PuiseuxSeries, PuiseuxError> puiseux_expand_node(ExprId e, ExprId h, const BigRat& n, std::uint32_t depth,
                                                        ExprPool& pool);
// The exact value of an Integer, Rational or finite Float node.
std::optional<BigRat> rational_value_of(ExprId e, const ExprPool& pool);

// --- the checked expansion -----------------------------------------------------------

struct PuiseuxExpansion {
  std::vector<std::pair<BigRat, ExprId>> terms;  // ascending exponents
  std::uint64_t ramification = 1;
  BigRat remainder_order;
  ExprId h_expr = 0;
  ExprId expr = 0;  // Σ c·h^q + O(h^N) as one node
  // Evidence of the numeric check.
  std::uint64_t rungs = 0;
  std::uint64_t conclusive_rungs = 0;
  double worst_margin = 0.0;
  bool power_check_passed = false;
};

Result<PuiseuxExpansion, PuiseuxError> puiseux_series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                                      ExprPool& pool);

// e^p pushed through products, powers with a rational exponent and sqrt.
ExprId pow_through(ExprId e, const BigRat& p, ExprPool& pool);
// The symbols of expr other than var, first seen first; supported is false
// when expr holds a node other than numbers, symbols, Add, Mul, Pow and Func.
struct PuiseuxParameters {
  bool supported = true;
  std::vector<ExprId> symbols;
};
PuiseuxParameters collect_parameters(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace veltrane
