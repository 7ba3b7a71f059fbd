#pragma once
// What the files of the series engine share beyond series.hpp: the
// per-thread flags and report slots, the stop test of the coefficient loops
// and the removable-singularity rescue.

#include <cstdint>
#include <optional>

#include "calculus/distinct_nodes.hpp"
#include "calculus/series.hpp"
#include "flint/flint.hpp"
#include "kernel/subs.hpp"

namespace veltrane {

// Set while series runs; only then does a stopped coefficient computation
// write the stop report.
bool& series_in_progress_flag();
// The report series leaves for the binding.
std::optional<SeriesTruncation>& series_stop_slot();
// The last stop of a coefficient computation on this thread, whoever called
// it: callers that cannot accept a shortened list empty it, expand, and look.
std::optional<SeriesTruncation>& series_expand_stop_cell();

// Why a coefficient loop must stop now: the node ceiling (when active), then
// the cancellation flag, then the budget. None to go on. The reason is the
// truncation without counts: cause empty for the ceiling.
std::optional<SeriesTruncation> series_poll_stop(const ExprPool& pool);

// u with each tan(w) that image(w) maps to a replacement replaced by it (a
// tan inside a replaced one stays); u itself when none is.
template <class Image>
ExprId replace_tan_nodes(ExprId u, ExprPool& pool, Image&& image) {
  SubsMapping replaced;
  find_distinct_node(u, pool, [&](ExprId e) {
    const auto* f = std::get_if<node::Func>(&pool.get(e));
    if (f == nullptr || f->name != "tan" || f->args.size() != 1) return NodeVisit::Enter;
    if (std::optional<ExprId> r = image(f->args[0])) replaced.emplace(e, *r);
    return NodeVisit::Skip;
  });
  if (replaced.empty()) return u;
  return subs(u, replaced, pool);
}

// The rescue of a removable singularity of U (in t) at t = 0: a division of
// power series of the cancelled numerator and denominator. None when it gives
// up; a failed derivative is returned.
Result<std::optional<SeriesData>, TaylorError> series_rescue(ExprId u, ExprId t, ExprId h, std::uint32_t order,
                                                             ExprPool& pool);

// series_expand, and whether every coefficient is known to pass the
// coefficient tests (has_division_by_zero, has_non_finite_value), so that
// series need not test them again.
struct TestedSeries {
  SeriesData data;
  bool passed = false;
};
Result<TestedSeries, TaylorError> series_expand_tested(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                                       ExprPool& pool);

// The Taylor coefficients at t = 0 of an expression whose coefficients are
// rational by construction, computed by power-series arithmetic over ℚ:
// c_0 … c_(known-1), the coefficients of `coefficients` (those past its
// length being 0). known is the count asked for unless the budget stopped
// the computation (stop); past the list of a whole value (a polynomial)
// every coefficient is 0.
struct ExactTaylorSeries {
  FmpqPoly coefficients;
  std::uint32_t known = 0;
  bool whole = false;
  std::optional<BudgetExceeded> stop;
};
// None when f is outside the class or its coefficients grow too large for
// this route; the caller then differentiates.
std::optional<ExactTaylorSeries> exact_taylor_series(ExprId f, ExprId t, std::uint32_t count, const ExprPool& pool);
// taylor_coefficients without that route: c_i = F_i(0)/i! with F_(i+1) the
// derivative of F_i.
Result<std::vector<ExprId>, TaylorError> taylor_coefficients_by_differentiation(ExprId f, ExprId t, std::uint32_t count,
                                                                                ExprPool& pool);
// While one is alive on this thread, taylor_coefficients differentiates
// only. For callers whose printed result depends on the order in which
// nodes entered the pool (the exact route interns fewer of them): the
// Puiseux expansion keeps the operand order it always had.
class ExactTaylorRouteOff {
 public:
  ExactTaylorRouteOff();
  ~ExactTaylorRouteOff();
  ExactTaylorRouteOff(const ExactTaylorRouteOff&) = delete;
  ExactTaylorRouteOff& operator=(const ExactTaylorRouteOff&) = delete;

 private:
  bool previous_;
};

}  // namespace veltrane
