// Sample points and the in-domain predicate of the elliptic checks (see the
// header).

#include "integrate/algebraic/numeric_check_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "integrate/algebraic/curve_list_helpers.hpp"
#include "integrate/algebraic/f64_poly_roots.hpp"

namespace veltrane {
namespace {

// Picks the points and intervals on which a formula is compared numerically, given a radicand's
// coefficients (lowest degree first) and a domain. numeric_check_plan filters a fixed grid and
// further candidates from each window through check_domain_admits, adds the boxes from cp_boxes,
// then lets box_numeric_checker install that same test as the plan's predicate, so the points and
// the predicate follow one rule. domain_windows cuts the domain for both points and boxes; it
// passes the breakpoints on in stored order, which merge_breakpoints leaves ascending.
constexpr double kCpGrid[] = {-3.5, -2.7, -1.6, -0.9, -0.4, 0.15, 0.3, 0.55, 0.7,
                              0.9,  1.1,  1.4,  1.9,  2.6,  3.4,  4.7, 5.3};
// Strictly between 0 and 1, so candidates fall inside a finite window: on (0, 2) the first is
// 0.0274 and the last 1.9534.
constexpr double kCpFractions[] = {0.0137, 0.0731, 0.1523, 0.2417, 0.3313, 0.4909,
                                   0.6121, 0.7213, 0.8317, 0.9109, 0.9767};
constexpr double kCpOffsets[] = {0.0613, 0.1373, 0.2917, 0.6131, 1.2437, 2.5391, 5.1173, 10.241, 20.487};

// Runs from the highest coefficient down: {1, 0, 2} at x = 3 goes 2, 6, 19. An empty list gives 0.
double cp_horner(const std::vector<double>& c, double x) {
  double v = 0.0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * x + *it;
  return v;
}

bool cp_off_breakpoints(const CheckDomain& d, double x) {
  for (double b : d.breakpoints) {
    // The margin grows with the breakpoint: 1e-6 at b = 0, 1e-5 at b = 9. The negated comparison
    // also turns x away when b is NaN.
    if (!(std::abs(x - b) > (std::abs(b) + 1) * 1e-6)) return false;
  }
  return true;
}

// The box radius: 4 without a computable real root, else the largest real
// root's magnitude (at least 1) plus 3.
double cp_box_radius(const std::vector<double>& coefficients) {
  const auto roots = f64_poly_complex_roots(coefficients);
  if (!roots) return 4.0;
  const RootSplit split = split_real_and_conjugate_roots(*roots);
  if (split.real.empty()) return 4.0;
  double big = 1.0;
  for (double r : split.real) big = std::max(big, std::abs(r));
  return big + 3.0;
}

std::vector<std::pair<double, double>> cp_boxes(const std::vector<double>& coefficients, const CheckDomain& domain) {
  const double R = cp_box_radius(coefficients);
  std::vector<std::pair<double, double>> boxes;
  for (const auto& [a, b] : domain_windows(domain, R, 0.3)) {
    // The margin is 12% of the width, held within 0.05 … 1: (0, 2) shrinks to (0.24, 1.76). An end
    // lying on ±R is not moved, since there the window is cut by the radius.
    const double s = std::clamp(0.12 * (b - a), 0.05, 1.0);
    const double a2 = a <= -R ? a : a + s;
    const double b2 = b >= R ? b : b - s;
    const double len = b2 - a2;
    if (!(len >= 0.2)) continue;
    bool positive = true;
    // Three probes sample the window and do not prove P positive between them. The 0.001 threshold
    // is stricter than the 1e-6 of the point test.
    for (double t : {0.15, 0.5, 0.85}) positive = positive && cp_horner(coefficients, a2 + t * len) > 0.001;
    if (!positive) continue;
    const double mid = (a2 + b2) / 2;
    // A box is at most 4.4 wide, centred on the window, and a window longer than 2.6 adds a second
    // box of width 2. For len = 6 and mid = 1 these are (−1.2, 3.2) and (0, 2).
    if (len <= 4.4) {
      boxes.emplace_back(a2, b2);
    } else {
      boxes.emplace_back(mid - 2.2, mid + 2.2);
    }
    if (len > 2.6) boxes.emplace_back(mid - 1.0, mid + 1.0);
  }
  // Widest first; boxes of equal width keep the order of their windows.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const auto& p, const auto& q) { return (p.second - p.first) > (q.second - q.first); });
  std::vector<std::pair<double, double>> kept;
  for (const auto& box : boxes) {
    if (std::isfinite(box.first) && std::isfinite(box.second) && box.first < box.second) kept.push_back(box);
  }
  return kept;
}

}  // namespace

bool check_domain_admits(const CheckDomain& domain, const std::vector<double>& coefficients, double x) {
  if (!std::isfinite(x) || !(domain.lo < x && x < domain.hi)) return false;
  if (!cp_off_breakpoints(domain, x)) return false;
  if (coefficients.empty()) return false;
  return cp_horner(coefficients, x) > 1e-6;
}

std::vector<std::pair<double, double>> domain_windows(const CheckDomain& domain, double radius, double min_width) {
  // An infinite radius leaves the bounds as they are, which is how numeric_check_plan asks for the
  // whole domain.
  const double lo = std::fmax(domain.lo, -radius);
  const double hi = std::fmin(domain.hi, radius);
  if (!(lo < hi)) return {};
  std::vector<double> points{lo};
  for (double b : domain.breakpoints) {
    // Strict comparisons keep a breakpoint equal to a bound from being listed twice.
    if (lo < b && b < hi) points.push_back(b);
  }
  points.push_back(hi);
  return wide_windows(points, min_width);
}

NumericCheckPlan numeric_check_plan(const std::vector<double>& coefficients, const CheckDomain& domain) {
  NumericCheckPlan plan;
  for (double g : kCpGrid) {
    if (check_domain_admits(domain, coefficients, g)) plan.points.push_back(g);
  }
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [a, b] : domain_windows(domain, inf, 0.0)) {
    const bool fa = std::isfinite(a);
    const bool fb = std::isfinite(b);
    // Stays empty when both ends are infinite; such a window is covered by the fixed grid alone.
    std::vector<double> cand;
    if (fa && fb) {
      for (double f : kCpFractions) cand.push_back(a + (b - a) * f);
    } else if (fa) {
      for (double o : kCpOffsets) cand.push_back(a + o);
    } else if (fb) {
      for (double o : kCpOffsets) cand.push_back(b - o);
    }
    for (double p : cand) {
      if (check_domain_admits(domain, coefficients, p)) plan.points.push_back(p);
    }
  }
  plan.boxes = cp_boxes(coefficients, domain);
  return box_numeric_checker(std::move(plan), domain, coefficients);
}

NumericCheckPlan box_numeric_checker(NumericCheckPlan plan, CheckDomain domain, std::vector<double> coefficients) {
  struct State {
    CheckDomain domain;
    std::vector<double> coefficients;
  };
  // The predicate owns its data through the shared pointer, so it can outlive the caller's
  // arguments, and copies of it share one constant state.
  auto state = std::make_shared<const State>(State{std::move(domain), std::move(coefficients)});
  plan.in_domain = [state](double x) { return check_domain_admits(state->domain, state->coefficients, x); };
  return plan;
}

std::vector<double> ansatz_sample_points(const std::vector<double>& coefficients,
                                         const std::vector<double>& denominator, const CheckDomain& domain) {
  std::vector<double> out;
  if (coefficients.empty() || denominator.empty()) return out;
  // g is a running sum, so later values carry a little rounding. There are 73 candidates, the last
  // near 5.864.
  for (double g = -4.0; g <= 6.0; g += 0.137) {
    if (check_domain_admits(domain, coefficients, g) && std::abs(cp_horner(denominator, g)) > 0.001) {
      out.push_back(g);
    }
  }
  return out;
}

CheckDomain merge_breakpoints(CheckDomain domain, const std::vector<double>& extra) {
  for (double d : extra) {
    if (!std::isfinite(d) || !(domain.lo < d && d < domain.hi)) continue;
    // Equality is exact, so two values differing only by rounding both stay as breakpoints.
    if (std::find(domain.breakpoints.begin(), domain.breakpoints.end(), d) != domain.breakpoints.end()) continue;
    domain.breakpoints.push_back(d);
  }
  std::stable_sort(domain.breakpoints.begin(), domain.breakpoints.end());
  return domain;
}

}  // namespace veltrane
