#pragma once
// The sample points on which the elliptic answers are checked, and the
// in-domain predicate the gate applies to them. An elliptic formula holds on
// one interval (lo, hi), away from the points where its amplitude jumps and
// where the radicand P is not clearly positive; these helpers keep every
// check inside that region.
//
//   in-domain test        x finite, lo < x < hi, |x − b| > (|b| + 1)·1e-6
//                         for every breakpoint b, P(x) > 1e-6 (Horner; an
//                         empty coefficient list fails)
//   domain_windows        the stretches between lo′ = max(lo, −R), the
//                         breakpoints inside and hi′ = min(hi, R), those at
//                         least w wide (a NaN bound yields to the other)
//   numeric_check_plan    the fixed grid −3.5 … 5.3 filtered by the test,
//                         then per window of the whole domain 11 fractions
//                         of a finite window or 9 offsets from the finite
//                         end of a half-infinite one, filtered alike; the
//                         in-domain checker installed; boxes for a caller
//                         that turns the gate's box stage on
//   box_numeric_checker   installs the in-domain test over a heap copy of
//                         the domain and the coefficients (replacing any
//                         previous predicate)
//   ansatz_sample_points  −4, −3.863, … ≤ 6 filtered by the test and by
//                         |D(g)| > 0.001 (the fit's points, off the poles)
//   merge_breakpoints     appends each finite extra point inside (lo, hi)
//                         not already a breakpoint, then sorts (stable)
//
// Nothing here fails.

#include <utility>
#include <vector>

#include "integrate/antiderivative_gate.hpp"

namespace veltrane {

struct CheckDomain {
  std::vector<double> breakpoints;
  double lo;
  double hi;
};

bool check_domain_admits(const CheckDomain& domain, const std::vector<double>& coefficients, double x);

std::vector<std::pair<double, double>> domain_windows(const CheckDomain& domain, double radius, double min_width);
NumericCheckPlan numeric_check_plan(const std::vector<double>& coefficients, const CheckDomain& domain);
NumericCheckPlan box_numeric_checker(NumericCheckPlan plan, CheckDomain domain, std::vector<double> coefficients);
std::vector<double> ansatz_sample_points(const std::vector<double>& coefficients,
                                         const std::vector<double>& denominator, const CheckDomain& domain);
CheckDomain merge_breakpoints(CheckDomain domain, const std::vector<double>& extra);

}  // namespace veltrane
