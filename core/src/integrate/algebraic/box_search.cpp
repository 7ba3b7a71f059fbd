// Sample predicates and box-search helpers (see the header).

#include "integrate/algebraic/box_search.hpp"

#include <cmath>

#include "eval/eval_f64.hpp"

namespace veltrane {
namespace {

// Folds two failures into one: an expression that cannot be evaluated at x and one that evaluates
// to infinity or NaN both give none.
std::optional<double> bs_finite_at(ExprId e, ExprId var, double x, const ExprPool& pool) {
  const std::optional<double> v = eval_f64_at(e, var, x, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The half [lo, lo + w] is queued when expr is finite at 0.02, 0.5, 0.98 of w.
void bs_queue_half(double lo, double hi, std::uint32_t depth, ExprId expr, ExprId var, const ExprPool& pool,
                   std::deque<GateWorkItem>& queue) {
  // The three samples lie inside the half, so a singularity exactly at an end does not reject it
  // by itself. One failing sample drops the whole half without queueing anything.
  const double w = hi - lo;
  for (double t : {0.02, 0.5, 0.98}) {
    if (!bs_finite_at(expr, var, lo + t * w, pool)) return;
  }
  queue.push_back(GateWorkItem{lo, hi, depth});
}

// A non-finite φ is not filtered here: its sine is NaN, and the callers' std::isfinite tests drop
// that value.
std::optional<double> bs_sin_square(ExprId phi, ExprId var, double x, const ExprPool& pool) {
  const std::optional<double> p = eval_f64_at(phi, var, x, pool);
  if (!p) return std::nullopt;
  const double s = std::sin(*p);
  return s * s;
}

// The first bracketed root of sin²(φ(x)) − s₀ away from x₀, or none.
std::optional<double> bs_repeated_abscissa(double x0, ExprId phi, ExprId var, const ExprPool& pool) {
  // s₀ is fixed once, so g measures how far sin²(φ) at another point is from its value at x₀. No
  // value at x₀ means there is nothing to repeat.
  const std::optional<double> s0 = bs_sin_square(phi, var, x0, pool);
  if (!s0) return std::nullopt;
  auto g = [&](double x) -> std::optional<double> {
    const std::optional<double> s = bs_sin_square(phi, var, x, pool);
    if (!s) return std::nullopt;
    return *s - *s0;
  };
  // The scan walks from −40 to 40 in steps of 0.05 and looks for two neighbouring points where g
  // is finite and changes sign or is zero. Its left-to-right order makes the leftmost accepted
  // root the answer.
  double prev_x = -40.0;
  std::optional<double> first = g(prev_x);
  bool have_prev = first.has_value();
  double prev = first.value_or(0.0);
  for (double x = prev_x + 0.05; x <= 40.0; x += 0.05) {
    const std::optional<double> cur = g(x);
    if (cur && have_prev && std::isfinite(prev) && std::isfinite(*cur) && prev * *cur <= 0 &&
        std::abs(x - x0) > 0.001) {
      double lo = prev_x;
      double hi = x;
      double glo = prev;
      std::optional<double> r;
      // Eighty halvings shrink a 0.05 wide bracket far below the spacing of doubles. glo moves
      // together with lo, so the sign test keeps comparing the midpoint with the current left end.
      for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) * 0.5;
        const std::optional<double> gm = g(mid);
        if (!gm || !std::isfinite(*gm)) {
          r = mid;
          break;
        }
        if (glo * *gm > 0) {
          lo = mid;
          glo = *gm;
        } else {
          hi = mid;
        }
      }
      if (!r) r = (lo + hi) * 0.5;
      // x₀ is itself a root of g, so a bracket around it converges back to x₀. Such a root is
      // passed over and the scan goes on.
      if (std::isfinite(*r) && std::abs(*r - x0) > 0.0001) return r;
    }
    // A point without a value clears have_prev, so no bracket ever spans a gap in the domain.
    have_prev = cur.has_value();
    prev = cur.value_or(0.0);
    prev_x = x;
  }
  return std::nullopt;
}

}  // namespace

// The pool must be set, as it is dereferenced without a test. u has to be finite and above 0.001,
// and w below a million in size. The comparisons are written so that a NaN in either one fails.
bool PositiveAndBoundedCheck::operator()(double x) const {
  const std::optional<double> uv = eval_f64_at(u, var, x, *pool);
  if (!uv || !std::isfinite(*uv) || !(*uv > 0.001)) return false;
  const std::optional<double> wv = eval_f64_at(w, var, x, *pool);
  return wv && std::abs(*wv) < 1000000.0;
}

bool IntervalPolyPositiveCheck::operator()(double x) const {
  if (!std::isfinite(x) || !(lo < x && x < hi)) return false;
  for (double b : excluded) {
    // The distance kept from an excluded point grows with its size: 1e-6 around 0, but 1e-4 around
    // 99. Written as a negated greater-than, the test also rejects a NaN entry.
    if (!(std::abs(x - b) > (std::abs(b) + 1) * 1e-6)) return false;
  }
  if (coefficients == nullptr || coefficients->empty()) return false;
  // Horner's scheme from the back, so coefficients are stored lowest degree first: {3, 2, −1} at x
  // = 1 runs through −1, 1 and 4. An empty or null list was refused above, since it has no value
  // to judge.
  double v = 0.0;
  for (auto it = coefficients->rbegin(); it != coefficients->rend(); ++it) v = v * x + *it;
  return v > 1e-6;
}

bool FiniteValueCheck::operator()(double x) const { return bs_finite_at(expr, var, x, *pool).has_value(); }

bool FinitePositiveOrAnyCheck::operator()(double x) const {
  const std::optional<double> v = bs_finite_at(expr, var, x, *pool);
  // With any_sign a finite value is enough; otherwise it must also exceed 0.0001, which keeps
  // samples away from a zero of the expression.
  return v && (any_sign || *v > 0.0001);
}

std::vector<std::pair<double, double>> collect_finite_boxes(const std::vector<std::pair<double, double>>& boxes,
                                                            ExprId expr, ExprId var, const ExprPool& pool) {
  // The prescreen depends on the expression alone, so it is built once and then applied to each
  // box. Boxes that pass keep their order and their exact bounds.
  const F64BoxPrescreen finite = box_prescreen_f64(expr, var, pool);
  std::vector<std::pair<double, double>> out;
  for (const auto& [lo, hi] : boxes) {
    if (finite(lo, hi)) out.emplace_back(lo, hi);
  }
  return out;
}

void subdivide_box(const GateWorkItem& item, ExprId expr, ExprId var, const ExprPool& pool,
                   std::deque<GateWorkItem>& queue) {
  // Depths 0, 1 and 2 may be split, so queued halves reach depth 3 at most. A box [0, 1] at depth
  // 0 gives widths 0.5, 0.25 and 0.125, and stops there. The negated comparison also turns away a
  // NaN width.
  if (item.depth > 2 || !(item.hi - item.lo >= 0.2)) return;
  const double m = (item.lo + item.hi) * 0.5;
  bs_queue_half(item.lo, m, item.depth + 1, expr, var, pool, queue);
  bs_queue_half(m, item.hi, item.depth + 1, expr, var, pool, queue);
}

std::optional<std::pair<GateVerdict, ExprId>> gate_first_accepted_candidate(const std::vector<ExprId>& candidates,
                                                                            const GateIntegrand& integrand, ExprId var,
                                                                            const NumericCheckPlan& plan,
                                                                            const GateOptions& options,
                                                                            ExprPool& pool) {
  // The order of the candidates decides: the first one the gate accepts is returned with its
  // verdict and the rest are not examined. Verdicts of rejected candidates are dropped, so an
  // empty result carries no reason.
  for (ExprId c : candidates) {
    GateVerdict v = gate_box_enclosure(c, integrand, var, plan, options, pool);
    if (gate_accepts(v)) return std::pair{std::move(v), c};
  }
  return std::nullopt;
}

// Pairs each usable sample x with w = 1/sin²(φ(x)); sin² = 0.25 gives w = 4. Samples within 1e-7
// of an excluded point are skipped, so the result can be shorter than the input.
std::vector<std::pair<double, double>> sin_square_reciprocal_samples(const std::vector<double>& samples,
                                                                     const std::vector<double>& excluded, ExprId phi,
                                                                     ExprId var, const ExprPool& pool) {
  std::vector<std::pair<double, double>> out;
  for (double x : samples) {
    bool near = false;
    for (double b : excluded) near = near || std::abs(x - b) < 1e-7;
    if (near) continue;
    const std::optional<double> s = bs_sin_square(phi, var, x, pool);
    // Tested before the division, because a sine this close to zero would make w huge or infinite.
    if (!s || std::abs(*s) < 1e-12) continue;
    const double w = 1.0 / *s;
    // Values of w within 1e-9 of 1, where sin² reaches its maximum, are left out as well.
    if (std::isfinite(w) && std::abs(w - 1.0) > 1e-9) out.emplace_back(x, w);
  }
  return out;
}

// Each item adds at most one abscissa, and items without a repeat add nothing, so positions in the
// result do not match positions in items. Only the x of each pair is read; its second value plays
// no part.
std::vector<double> repeated_sin_square_abscissae(const std::vector<std::pair<double, double>>& items, ExprId phi,
                                                  ExprId var, const ExprPool& pool) {
  std::vector<double> out;
  for (const auto& item : items) {
    if (std::optional<double> r = bs_repeated_abscissa(item.first, phi, var, pool)) out.push_back(*r);
  }
  return out;
}

}  // namespace veltrane
