#pragma once
// The reduction of ∫ dx/√P, P real of degree 3 or 4, to Legendre's
// incomplete integral of the first kind: scale·EllipticF(φ(x), m) has
// derivative 1/√P on the interval (lo, hi) of the reduction, away from its
// breakpoints (where φ jumps). The root configuration picks the row, with
// the real roots named in decreasing order and the pairs as (re, |im|):
//
//   cubic, one root r, one pair      φ = acos((A − (x − r))/(A + (x − r))),
//                                    A = √((r − g)² + h²), on [r, ∞)
//   cubic, three roots e1 > e2 > e3  φ = asin(√(d/(x − e3))), d = e1 − e3,
//                                    on [e1, ∞)
//   quartic, two roots a > b, a pair φ = acos of a Möbius quotient, on [b, a]
//   quartic, four roots              φ = asin(√(…)), on [r2, r1]
//   quartic, two pairs               φ = atan((αx + β)/(γx + δ)), on ℝ,
//                                    with the breakpoint −δ/γ
//
// The constants inside φ are exact (recognize_f64_constant); scale and m
// are doubles. A configuration outside the table, a zero discriminant
// quantity or a failed pair reduction gives no reduction. Whether P is
// positive on the interval is not tested (the callers' checks find no
// admissible point then).
//
//   amplitude_pole  the zero of the denominator inside φ, which the
//                   higher-kind ansatz takes as an extra pole

#include <optional>
#include <vector>

#include "integrate/algebraic/numeric_check_plan.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct LegendreForm {
  double scale;
  double m;
  ExprId amplitude;
  std::vector<double> breakpoints;
  double lo;
  double hi;
  CheckDomain domain() const { return CheckDomain{breakpoints, lo, hi}; }
};

// The Möbius coefficients of the amplitude atan((α·x + β)/(γ·x + δ)), the
// parameter and the scale for P = lead·((x − g1)² + h1²)·((x − g2)² + h2²).
struct ConjugatePairReduction {
  double alpha;
  double beta;
  double gamma;
  double delta;
  double m;
  double scale;
};

std::optional<LegendreForm> legendre_reduction(const std::vector<double>& coefficients, int degree, ExprId x,
                                               ExprPool& pool, double lead);
std::optional<ConjugatePairReduction> reduce_two_conjugate_pairs(double g1, double h1, double g2, double h2,
                                                                 double lead);
// roots: the four real roots in decreasing order.
std::optional<LegendreForm> reduce_four_real_roots(double c0, const std::vector<double>& roots, ExprId x,
                                                   ExprPool& pool);
std::vector<double> amplitude_pole(const std::vector<double>& coefficients, int degree);

}  // namespace veltrane
