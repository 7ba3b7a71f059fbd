// series: the truncated expansion as one expression, and the per-thread
// state of the series engine.
//
// series refuses rather than shortens: when a coefficient computation was
// stopped (node ceiling, budget, cancellation) or a coefficient is an
// indeterminate form, the result is OrderUnreachable and the stop report
// says what stopped it and how far it got. A returned expansion ends in an
// O(·) term one past the last computed exponent: O(h^order) for a valuation
// v ≥ 0, O(h^(v+order)) for a Laurent series (v < 0), whose order
// coefficients cover h^v … h^(v+order-1).

#include <limits>

#include "calculus/series_internal.hpp"

namespace veltrane {

namespace {

thread_local SeriesWorkCeiling tl_series_ceiling;
thread_local bool tl_series_in_progress = false;
thread_local std::optional<SeriesTruncation> tl_series_stop_report;
thread_local std::optional<SeriesTruncation> tl_series_expand_stop;

// Restores the flag and the ceiling of the caller when series ends.
class SeriesCallScope {
 public:
  explicit SeriesCallScope(const ExprPool& pool)
      : was_in_progress_(tl_series_in_progress), ceiling_(pool, kSeriesNodeAllowance) {
    tl_series_in_progress = true;
  }
  ~SeriesCallScope() {
    if (!was_in_progress_) tl_series_in_progress = false;
  }
  SeriesCallScope(const SeriesCallScope&) = delete;
  SeriesCallScope& operator=(const SeriesCallScope&) = delete;

 private:
  bool was_in_progress_;
  SeriesCeilingScope ceiling_;
};

ExprId series_power_of_base(ExprId h, std::int64_t j, ExprPool& pool) {
  if (j == 1) return h;
  if (j == 0) return pool.integer(1);
  return pool.pow(h, pool.integer_i64(j));
}

}  // namespace

SeriesWorkCeiling& series_work_ceiling() { return tl_series_ceiling; }
bool& series_in_progress_flag() { return tl_series_in_progress; }
std::optional<SeriesTruncation>& series_stop_slot() { return tl_series_stop_report; }
std::optional<SeriesTruncation>& series_expand_stop_cell() { return tl_series_expand_stop; }

SeriesCeilingScope::SeriesCeilingScope(const ExprPool& pool, std::uint64_t allowance) : saved_(tl_series_ceiling) {
  const std::uint64_t len = pool.len();
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  tl_series_ceiling = {true, len > top - allowance ? top : len + allowance};
}

SeriesCeilingScope::~SeriesCeilingScope() { tl_series_ceiling = saved_; }

std::optional<SeriesTruncation> take_series_stop_report() {
  std::optional<SeriesTruncation> out = std::move(tl_series_stop_report);
  tl_series_stop_report.reset();
  return out;
}

std::string series_error_text(const TaylorError& e) { return e.display(); }

ExprId series_base(ExprId var, ExprId point, ExprPool& pool) {
  if (is_integer_zero(point, pool)) return var;
  const ExprId minus_point = pool.mul({pool.integer(-1), point});
  return pool.add({var, minus_point});
}

ExprId series_expansion_symbol(ExprPool& pool) { return pool.symbol("__sxp", Domain::Real); }

Result<ExprId, TaylorError> series(ExprId expr, ExprId var, ExprId point, std::uint32_t order, ExprPool& pool) {
  tl_series_stop_report.reset();
  SeriesCallScope scope(pool);
  Result<SeriesData, TaylorError> expanded = series_expand(expr, var, point, order, pool);
  if (!expanded.ok()) return err(std::move(expanded).error());
  if (tl_series_stop_report) return err(TaylorError{});
  const SeriesData& data = expanded.value();
  if (std::optional<std::size_t> bad = first_indeterminate_coefficient(data.coeffs, pool)) {
    tl_series_stop_report = SeriesTruncation{*bad, static_cast<std::uint64_t>(data.coeffs.size()), std::nullopt, true};
    return err(TaylorError{});
  }
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < data.coeffs.size(); ++k) {
    if (is_integer_zero(data.coeffs[k], pool)) continue;
    const std::int64_t j = std::int64_t{data.valuation} + static_cast<std::int64_t>(k);
    terms.push_back(pool.mul({data.coeffs[k], series_power_of_base(data.base, j, pool)}));
  }
  const std::int64_t remainder_exponent =
      data.valuation >= 0 ? std::int64_t{order} : std::int64_t{data.valuation} + std::int64_t{order};
  terms.push_back(pool.big_o(pool.pow(data.base, pool.integer_i64(remainder_exponent))));
  return pool.add(std::move(terms));
}

}  // namespace veltrane
