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
//
// At ∞ and −∞ the expansion is one in t = ±1/var about t = 0, written back
// in powers of 1/var (the O(·) term too); any other point that holds ∞ is
// refused (InfinitePoint), since a Taylor expansion there would put ∞ into
// its coefficients.

#include <limits>

#include "calculus/limit_helpers.hpp"
#include "calculus/limits.hpp"
#include "calculus/series_internal.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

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

ExprId series_expansion_symbol(ExprPool& pool) {
  // Every expansion asks for it: the thread keeps the last pool's id (pool
  // serials are never reused, and start at 1).
  thread_local std::uint64_t known_serial = 0;
  thread_local ExprId known = 0;
  if (known_serial != pool.serial()) {
    known = pool.symbol("__sxp", Domain::Real);
    known_serial = pool.serial();
  }
  return known;
}

namespace {

// The expansion of expr in var about point, computed to `expand_order`, as
// one expression in the exponents shift + valuation + k: each non-zero
// coefficient c_k times power(exponent), then O(power(R)) with R = order for
// a leading exponent v ≥ 0 and v + order for a Laurent series; terms at or
// past R are dropped. With `negate_odd`, the coefficients of odd exponents
// change sign.
template <class Power>
Result<ExprId, TaylorError> series_assembled(ExprId expr, ExprId var, ExprId point, std::uint32_t expand_order,
                                             std::uint32_t order, ExprPool& pool, const Power& power,
                                             std::int64_t shift = 0, bool negate_odd = false) {
  Result<TestedSeries, TaylorError> expanded = series_expand_tested(expr, var, point, expand_order, pool);
  if (!expanded.ok()) return err(std::move(expanded).error());
  if (tl_series_stop_report) return err(TaylorError{});
  const SeriesData& data = expanded.value().data;
  if (std::optional<std::size_t> bad =
          expanded.value().passed ? std::nullopt : first_indeterminate_coefficient(data.coeffs, pool)) {
    tl_series_stop_report = SeriesTruncation{*bad, static_cast<std::uint64_t>(data.coeffs.size()), std::nullopt, true};
    return err(TaylorError{});
  }
  // The leading exponent; behind a shift, c's own leading zeros count (the
  // valuation of t^s·c is s plus that of c).
  std::int64_t lead = shift + std::int64_t{data.valuation};
  for (std::size_t k = 0; shift != 0 && k < data.coeffs.size() && is_integer_zero(data.coeffs[k], pool); ++k) ++lead;
  const std::int64_t remainder_exponent = lead >= 0 ? std::int64_t{order} : lead + std::int64_t{order};
  std::vector<ExprId> terms;
  terms.reserve(data.coeffs.size() + 1);
  for (std::size_t k = 0; k < data.coeffs.size(); ++k) {
    if (is_integer_zero(data.coeffs[k], pool)) continue;
    const std::int64_t j = shift + std::int64_t{data.valuation} + static_cast<std::int64_t>(k);
    if (j >= remainder_exponent) break;
    ExprId c = data.coeffs[k];
    if (negate_odd && j % 2 != 0) c = simplify(pool.mul({pool.integer(-1), c}), pool).value;
    terms.push_back(pool.mul({c, power(data.base, j)}));
  }
  terms.push_back(pool.big_o(power(data.base, remainder_exponent)));
  return pool.add(std::move(terms));
}

// True when the point holds the symbol ∞ anywhere.
bool series_point_holds_infinity(ExprId point, ExprPool& pool) {
  return contains_subexpr(pool, point, pool.pos_infinity());
}

}  // namespace

Result<ExprId, TaylorError> series(ExprId expr, ExprId var, ExprId point, std::uint32_t order, ExprPool& pool) {
  tl_series_stop_report.reset();
  SeriesCallScope scope(pool);
  const bool at_plus = is_pos_infinity(point, pool);
  if (at_plus || is_neg_infinity(point, pool)) {
    // At ±∞ through var = ±1/t, t → 0+: the expansion of f(±1/t) in t,
    // read back with t^j = (±1)^j·var^(−j).
    const ExprId t = pool.symbol("__sinf", Domain::Positive);
    const ExprId reciprocal = pool.pow(t, pool.integer(-1));
    SubsMapping m;
    m.emplace(var, at_plus ? reciprocal : pool.mul({pool.integer(-1), reciprocal}));
    ExprId g = simplify(subs(expr, m, pool), pool).value;
    // f(±1/t) = t^s·c with c regular at 0 (1/(1/t + 1) = t·1/(1 + t)): c is
    // expanded to the exponents below `order` that t^s leaves.
    std::int64_t shift = 0;
    if (std::optional<std::pair<std::int64_t, ExprId>> split = leading_power(g, t, pool)) {
      shift = split->first;
      g = split->second;
    }
    auto power = [&](ExprId, std::int64_t j) {
      if (j == 0) return pool.integer(1);
      return j == -1 ? var : pool.pow(var, pool.integer_i64(-j));
    };
    if (shift >= std::int64_t{order}) return pool.big_o(power(t, std::int64_t{order}));
    // Enough coefficients of c for every exponent of t^s·c below the
    // remainder (c may still vanish at 0, as sin t does in sin(t)/t).
    const std::int64_t inner = std::int64_t{order} + (shift < 0 ? -shift : 0) + 1;
    if (inner > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return err(TaylorError{});
    return series_assembled(g, t, pool.integer(0), static_cast<std::uint32_t>(inner), order, pool, power, shift,
                            !at_plus);
  }
  if (series_point_holds_infinity(point, pool)) return err(TaylorError{TaylorError::Kind::InfinitePoint, {}});
  // A branch cut or a pole met off the real line (log(e^(ix)) at π, tanh at
  // iπ/2): the Taylor series of the principal value holds on one side of the
  // cut at best, and a pole has none; the point is a singularity.
  if (order >= 1 && meets_cut_off_real_line(expr, var, point, pool)) {
    tl_series_stop_report = SeriesTruncation{0, order, std::nullopt, true};
    return err(TaylorError{});
  }
  return series_assembled(expr, var, point, order, order, pool,
                          [&](ExprId base, std::int64_t j) { return series_power_of_base(base, j, pool); });
}

}  // namespace veltrane
