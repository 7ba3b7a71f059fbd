#pragma once
// The small numeric pieces the curve integrators and substitution routes
// share when they check candidates in f64: admissibility predicates on a
// sample point (each route hands its checker to the antiderivative gate,
// which skips the points it does not admit), the gate's box pre-screen and
// box subdivision, the loop that tries candidates until the gate accepts
// one, and two sample operations of the elliptic output.
//
// A value is finite when it is neither infinite nor NaN; every comparison
// with a NaN fails, so a NaN never admits a point. Everything evaluates
// through eval_f64_at and keeps no state between calls.

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/antiderivative_gate.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// u defined, finite and > 0.001 at x, and |w(x)| < 10⁶.
struct PositiveAndBoundedCheck {
  ExprId u;
  ExprId w;
  ExprId var;
  const ExprPool* pool;
  bool operator()(double x) const;
};
// x finite, lo < x < hi, |x − b| > (|b| + 1)·1e-6 for every excluded b, and
// the polynomial (coefficients lowest degree first, non-empty) > 1e-6 at x.
struct IntervalPolyPositiveCheck {
  std::vector<double> excluded;
  double lo;
  double hi;
  const std::vector<double>* coefficients;
  bool operator()(double x) const;
};
// The expression defined and finite at x.
struct FiniteValueCheck {
  ExprId expr;
  ExprId var;
  const ExprPool* pool;
  bool operator()(double x) const;
};
// Defined and finite at x, and either any_sign is set or the value > 0.0001.
struct FinitePositiveOrAnyCheck {
  ExprId expr;
  ExprId var;
  const ExprPool* pool;
  bool any_sign;
  bool operator()(double x) const;
};

// A box of the gate's queue with its subdivision depth.
struct GateWorkItem {
  double lo;
  double hi;
  std::uint32_t depth;
};

// The boxes, in order, on which expr is finite at the five pre-screen points
// lo + t·(hi − lo), t = 0.02, 0.25, 0.5, 0.75, 0.98.
std::vector<std::pair<double, double>> collect_finite_boxes(const std::vector<std::pair<double, double>>& boxes,
                                                            ExprId expr, ExprId var, const ExprPool& pool);
// Splits an unsettled box at its midpoint: nothing for depth > 2 or a width
// below 0.2; each half (left first) is queued at depth + 1 when expr is
// finite at 0.02, 0.5 and 0.98 of its width.
void subdivide_box(const GateWorkItem& item, ExprId expr, ExprId var, const ExprPool& pool,
                   std::deque<GateWorkItem>& queue);
// The gate's name for the same split.
inline void box_search_numeric_check(const GateWorkItem& item, ExprId expr, ExprId var, const ExprPool& pool,
                                     std::deque<GateWorkItem>& queue) {
  subdivide_box(item, expr, var, pool, queue);
}

// gate_box_enclosure on each candidate in order; the first accepted verdict
// with its candidate, or none (an empty list runs no gate).
std::optional<std::pair<GateVerdict, ExprId>> gate_first_accepted_candidate(const std::vector<ExprId>& candidates,
                                                                            const GateIntegrand& integrand, ExprId var,
                                                                            const NumericCheckPlan& plan,
                                                                            const GateOptions& options, ExprPool& pool);

// (x, 1/sin(φ(x))²) for each sample x not within 1e-7 of an excluded point,
// where φ evaluates, sin² ≥ 1e-12, the reciprocal is finite and differs
// from 1 by more than 1e-9.
std::vector<std::pair<double, double>> sin_square_reciprocal_samples(const std::vector<double>& samples,
                                                                     const std::vector<double>& excluded, ExprId phi,
                                                                     ExprId var, const ExprPool& pool);
// For each item (x₀, ·): the first r ≠ x₀ met scanning upward from −40 to 40
// in steps of 0.05 with sin²(φ(r)) = sin²(φ(x₀)), refined by 80 bisections;
// items without one contribute nothing.
std::vector<double> repeated_sin_square_abscissae(const std::vector<std::pair<double, double>>& items, ExprId phi,
                                                  ExprId var, const ExprPool& pool);

}  // namespace veltrane
