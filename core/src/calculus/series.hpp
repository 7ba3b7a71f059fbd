#pragma once
// Truncated Taylor and Laurent series of an expression in one variable.
//
//   series                the expansion as one expression ending in O(h^k),
//                         h = var - point; a stopped or indeterminate
//                         expansion is refused (OrderUnreachable) and leaves a
//                         per-thread SeriesTruncation report
//   series_expand         the coefficient engine beneath it: coefficients,
//                         valuation and base, without an expression; a stop
//                         only shortens the list
//   series_rational_coefficients
//                         the exact rational coefficients about 0 (the bridge
//                         of the formal power series)
//
// Coefficients are Taylor coefficients taken by repeated differentiation at
// the point; products of integer powers take an exact polynomial route
// first, and removable 0/0 forms are rescued by a division of power series.
// Work is bounded by a per-thread node ceiling on pool growth, the caller's
// budget and the cancellation flag.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "calculus/calculus_errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// Coefficient k belongs to h^(valuation + k). Coefficients are free of the
// expansion symbol; they are not necessarily numbers.
struct SeriesData {
  std::vector<ExprId> coeffs;
  std::int32_t valuation = 0;
  ExprId base = 0;
};

// The per-thread node ceiling of coefficient computations: while active, a
// coefficient computation stops once the pool is longer than `ceiling`.
struct SeriesWorkCeiling {
  bool active = false;
  std::uint64_t ceiling = 0;
};
SeriesWorkCeiling& series_work_ceiling();

// Sets this thread's ceiling to the pool's length plus `allowance`
// (saturating) for the scope's life and restores the previous one after.
class SeriesCeilingScope {
 public:
  SeriesCeilingScope(const ExprPool& pool, std::uint64_t allowance);
  ~SeriesCeilingScope();
  SeriesCeilingScope(const SeriesCeilingScope&) = delete;
  SeriesCeilingScope& operator=(const SeriesCeilingScope&) = delete;

 private:
  SeriesWorkCeiling saved_;
};

// The pool growth one series call may cause.
inline constexpr std::uint64_t kSeriesNodeAllowance = 50000;

Result<ExprId, TaylorError> series(ExprId expr, ExprId var, ExprId point, std::uint32_t order, ExprPool& pool);
// The report of the last failed series call on this thread; empties it.
std::optional<SeriesTruncation> take_series_stop_report();

Result<SeriesData, TaylorError> series_expand(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                              ExprPool& pool);

// var when point is the Integer 0, else var + (-1)·point (not simplified).
ExprId series_base(ExprId var, ExprId point, ExprPool& pool);
// The Real symbol "__sxp" the expression is expanded in.
ExprId series_expansion_symbol(ExprPool& pool);

// The Taylor coefficients c_0 .. c_(count-1) of f in t at t = 0; fewer when
// the computation was stopped.
Result<std::vector<ExprId>, TaylorError> taylor_coefficients(ExprId f, ExprId t, std::uint32_t count, ExprPool& pool);

// Coefficient tests: a zero raised to a negative power or tan at an odd
// multiple of π/2; a value that evaluates to NaN or an infinity
// (sub-expressions tested where the whole has no value); atan at a point of
// its branch cut, i·c with |c| ≥ 1, where the expansion would take one side.
bool has_division_by_zero(ExprId e, const ExprPool& pool);
bool has_non_finite_value(ExprId e, const ExprPool& pool);
bool has_value_on_branch_cut(ExprId e, const ExprPool& pool);
std::optional<std::size_t> first_indeterminate_coefficient(const std::vector<ExprId>& coeffs, const ExprPool& pool);
bool is_integer_zero(ExprId e, const ExprPool& pool);

// `order` exact rationals a_0 .. a_(order-1) of expr about 0 in var. A stop
// of the expansion is a failure here (Budget, or SeriesFailed naming the
// ceiling), never a list padded with zeros.
Result<std::vector<BigRat>, FpsError> series_rational_coefficients(ExprId expr, ExprId var, std::uint32_t order,
                                                                   ExprPool& pool);
std::optional<BigRat> exact_rational_value(ExprId e, const ExprPool& pool);

std::string series_error_text(const TaylorError& e);

}  // namespace veltrane
