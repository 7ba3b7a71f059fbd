#pragma once
// Exact isolation of the real roots of an integer polynomial, and the
// refinement of one isolating interval to a floating-point ball.
//
// Reading a result:
//   - [r, r] (lo == hi): r is a root, exactly.
//   - lo < hi: the OPEN interval (lo, hi) holds exactly one distinct real
//     root. An endpoint is not a root of that interval: it may be a root
//     reported separately as its own [e, e] (x·(x − 1)·(2x² − 1) style
//     neighbours), or no root at all (x⁴ − 10x² + 1 has the two intervals
//     [−1/2, 0] and [0, 1/2] sharing the endpoint 0). Consumers that need
//     disjoint closed sets must treat the endpoints as excluded.
//   - The list is sorted by lo and covers every distinct real root once.

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"
#include "poly/poly_errors.hpp"

namespace veltrane {

struct RootInterval {
  BigRat lo;
  BigRat hi;

  bool is_exact() const { return lo == hi; }
  bool operator==(const RootInterval&) const = default;
};

// The most work items one positive-root search may process before it gives
// up with RealRootError::TaskLimit (so a partial list is never returned).
inline constexpr std::uint64_t kRealRootTaskLimit = 500'000;

// The intervals of every distinct real root of p, sorted by lo (stable:
// equal lo keep the order zero root, positive roots, negative roots).
// ZeroPolynomial for p = 0; TaskLimit when a search ran out of work items;
// Budget when the calling thread's budget or the cancel flag stopped it.
Result<std::vector<RootInterval>, RealRootError> isolate_real_roots(const FlintPoly& p);

// The same for p already known to be squarefree (a squarefree part or lcm
// just computed): the gcd with p′ that would confirm it is not made again,
// which on a long polynomial is one long FLINT call that no poll reaches.
Result<std::vector<RootInterval>, RealRootError> isolate_real_roots_of_squarefree(const FlintPoly& p);

// The roots of expr as a polynomial in var; rational coefficients are
// accepted (the denominators are cleared). A conversion failure is
// NotPolynomial carrying the conversion error unchanged.
Result<std::vector<RootInterval>, RealRootError> real_roots(ExprId expr, ExprId var, const ExprPool& pool);

// A ball that encloses a root of p in an isolating interval, as the two
// doubles the caller stores at `bits` precision (both are exact there, as
// bits ≥ 53). mid = +0 with rad = +∞ when the midpoint is not a finite
// double.
struct RootBall {
  double mid = 0.0;
  double rad = 0.0;
  std::uint32_t bits = 53;
};

// Bisects the interval by the sign of p at exact midpoints until it is at
// most 2^-bits wide (bits below 53 count as 53; at most min(2·bits + 4, 4096)
// halvings), and returns the ball of the final interval. A midpoint or end
// that is a root gives the ball of that point; an interval without a sign
// change is returned unrefined. Never fails.
RootBall refine_root(const FlintPoly& p, const RootInterval& interval, std::uint32_t bits);

// refine_root for an interval a caller gave: it must isolate a root of p as
// an interval of isolate_real_roots does ([r, r] with p(r) = 0, or an open
// (lo, hi) holding exactly one distinct real root, counted by a Sturm chain
// of the squarefree part). NotIsolating otherwise, ZeroPolynomial for p = 0,
// Budget when the budget or the cancel flag stopped the count. The root is
// refined on the squarefree part, so a root of even multiplicity is refined
// too, and an endpoint that is another root is moved inward first.
Result<RootBall, RealRootError> refine_isolated_root(const FlintPoly& p, const RootInterval& interval,
                                                     std::uint32_t bits);

// The sign (−1, 0, 1) of p at r: from enclosures of p(r) in interval
// arithmetic, exactly where they all hold 0. The exact evaluation of a long
// polynomial at a point of many bits is one long loop whose numbers grow to
// the length times the point's bits: it is weighed first
// (check_unpolled_step), and refused with the budget's stop.
Result<int, BudgetExceeded> sign_at_rational(const FlintPoly& p, const BigRat& r);

// The ball of [lo, hi] with a double midpoint: the exact midpoint truncated
// toward zero, and a radius rounded up to cover both ends (a point that is
// not a double gets a small positive radius).
RootBall interval_to_ball(const BigRat& lo, const BigRat& hi, std::uint32_t bits);

}  // namespace veltrane
