#pragma once
// What the files of the series engine share beyond series.hpp: the
// per-thread flags and report slots, the stop test of the coefficient loops
// and the removable-singularity rescue.

#include <cstdint>
#include <optional>

#include "calculus/series.hpp"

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

// The rescue of a removable singularity of U (in t) at t = 0: a division of
// power series of the cancelled numerator and denominator. None when it gives
// up; a failed derivative is returned.
Result<std::optional<SeriesData>, TaylorError> series_rescue(ExprId u, ExprId t, ExprId h, std::uint32_t order,
                                                             ExprPool& pool);

}  // namespace veltrane
