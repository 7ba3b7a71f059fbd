#pragma once
// What the files of the series engine share beyond series.hpp: the
// per-thread flags and report slots, the stop test of the coefficient loops
// and the removable-singularity rescue.

#include <cstdint>
#include <optional>

#include "calculus/distinct_nodes.hpp"
#include "calculus/series.hpp"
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

}  // namespace veltrane
