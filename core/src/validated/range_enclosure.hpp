#pragma once
// Certified range enclosures of expressions over boxes.
//
// The enclosure of one box is the Taylor-model range ball of the expression
// over it. That is often much wider than the true range, so the box is
// refined by branch and bound: one pass drives up a certified lower bound of
// the minimum of f, another drives down a certified upper bound of its
// maximum (as the minimum of −f), each bisecting the box that holds the
// weakest bound at the midpoint of its widest side until the gap between
// that bound and the best upper bound of the minimum seen on any box is
// within tol. A work limit (max_subdivisions, the budget, cancellation)
// stops a pass early; the enclosure is then wider but still true, and it is
// flagged budget_exhausted.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "validated/taylor_expr.hpp"
#include "validated/validated_error.hpp"

namespace veltrane {

// A box coordinate with f64 ends, as the bindings pass it.
struct BoxBound {
  double lo;
  ExprId var;
  double hi;
};

struct BoundOptions {
  std::uint64_t order = 6;
  double tol = 1e-9;
  std::uint64_t max_subdivisions = 2048;
  std::uint32_t prec = 128;
};

struct Enclosure {
  ArbBall ball;
  std::uint64_t subdivisions = 0;  // bisections of both passes together
  bool budget_exhausted = false;
};

enum class BoundDirection : std::uint8_t { Lower = 0, Upper = 1 };

struct DirectedBound {
  BigFloat bound;
  std::uint64_t subdivisions = 0;
  bool budget_exhausted = false;
};

// The true range of expr over the box lies inside the returned ball.
Result<Enclosure, ValidatedError> bound_on_box(ExprId expr, const ExprPool& pool, const std::vector<BoxBound>& box,
                                               const BoundOptions& opts);
// The same with the monotonicity test, for a caller that lets the pool
// grow: the derivative of expr in each box variable is formed first, and a
// box on which one keeps a certified sign is replaced, before it is split,
// by the face that holds the pass's extremum. An extremum on an edge or a
// face of the box (x**y on [1, 2]×[0.5, 1], least all along x = 1) is then
// reached without bisecting along it.
Result<Enclosure, ValidatedError> bound_on_box(ExprId expr, ExprPool& pool, const std::vector<BoxBound>& box,
                                               const BoundOptions& opts);
Result<Enclosure, ValidatedError> range_enclosure(ExprId expr, const ExprPool& pool, const std::vector<BoxEntry>& box,
                                                  const BoundOptions& opts);
// One pass: a lower bound of f (Lower) or an upper bound of f (Upper) over
// the box. With sign_stop the pass also ends as soon as the objective is
// proven positive, and never on the tolerance.
Result<DirectedBound, ValidatedError> branch_and_bound(ExprId expr, const ExprPool& pool,
                                                       const std::vector<BoxEntry>& box, const BoundOptions& opts,
                                                       BoundDirection direction, bool sign_stop);
// The range ball of one box; absent when the box has no enclosure yet and is
// wider than min_width (a domain or finiteness failure that splitting may
// cure). Errors that splitting cannot cure are returned.
Result<std::optional<ArbBall>, ValidatedError> enclose_box(ExprId expr, const ExprPool& pool,
                                                           const std::vector<BoxEntry>& box, std::size_t order,
                                                           std::uint32_t prec, double min_width);
// The two halves of the box split at the midpoint of its widest side.
std::pair<std::vector<BoxEntry>, std::vector<BoxEntry>> bisect_widest(const std::vector<BoxEntry>& box,
                                                                      std::uint32_t prec);
// The objective's bounds on a ball: g = f for Lower, g = −f for Upper.
BigFloat directed_lower(BoundDirection direction, const ArbBall& ball);
BigFloat directed_upper(BoundDirection direction, const ArbBall& ball);

}  // namespace veltrane
