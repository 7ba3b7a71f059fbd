// The removable-singularity rescue of series_expand.
//
// U, with tan written as sin/cos, is written as one fraction N/D over t
// (cancel_to_fraction). When D is 1
// the Taylor coefficients of N are the answer. Otherwise the coefficients
// of N and D are taken a few terms past the order, both are shifted down to
// their first non-zero coefficient (the valuations vN and vD, v = vN - vD),
// and the quotient series is the power series division
// q_k = (N'_k - Σ_(j≥1) D'_j q_(k-j)) / D'_0. D need not vanish at the
// point: 1/tan t at π/2 fails as written (tan has its pole there) and is
// cos/sin after the rewrite, whose D is 1 at the point. The rescue only
// ever returns coefficients that pass the coefficient tests; anything it
// cannot establish makes it give up, and the first computation stands. A
// stop report written while it ran is dropped.

#include <limits>

#include "calculus/series_internal.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

std::optional<std::size_t> sr_first_nonzero(const std::vector<ExprId>& coeffs, const ExprPool& pool) {
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (!is_integer_zero(coeffs[i], pool)) return i;
  }
  return std::nullopt;
}

// Entries start .. start+count-1 of the coefficients of expr, from the list
// when it is long enough, else from a longer computation; none when those
// cannot be had.
Result<std::optional<std::vector<ExprId>>, TaylorError> sr_window(const std::vector<ExprId>& list, ExprId expr,
                                                                  ExprId t, std::size_t start, std::size_t count,
                                                                  ExprPool& pool) {
  const std::uint64_t end = std::uint64_t{start} + count;
  const std::vector<ExprId>* source = &list;
  std::vector<ExprId> longer;
  if (list.size() < end) {
    if (end > std::numeric_limits<std::uint32_t>::max()) return std::optional<std::vector<ExprId>>{};
    Result<std::vector<ExprId>, TaylorError> c = taylor_coefficients(expr, t, static_cast<std::uint32_t>(end), pool);
    if (!c.ok()) return err(std::move(c).error());
    longer = std::move(c).value();
    if (longer.size() < end) return std::optional<std::vector<ExprId>>{};
    source = &longer;
  }
  return std::optional<std::vector<ExprId>>{std::vector<ExprId>(source->begin() + static_cast<std::ptrdiff_t>(start),
                                                                source->begin() + static_cast<std::ptrdiff_t>(end))};
}

bool sr_all_numbers(const std::vector<ExprId>& coeffs, const ExprPool& pool) {
  return !first_indeterminate_coefficient(coeffs, pool).has_value();
}

ExprId sr_reciprocal(ExprId c, ExprPool& pool) {
  if (std::optional<BigRat> q = node_rational_value(pool, c); q && *q != 0) {
    return rational_to_expr(pool, BigRat(1) / *q);
  }
  return simplify(pool.pow(c, pool.integer(-1)), pool).value;
}

// u with each tan(w) written sin(w)·cos(w)^-1 (a tan inside a replaced
// argument stays): a pole of tan is then a zero of the denominator, which
// the division below turns into the Laurent series.
ExprId sr_tan_as_quotient(ExprId u, ExprPool& pool) {
  return replace_tan_nodes(u, pool, [&](ExprId w) -> std::optional<ExprId> {
    return pool.mul({pool.func("sin", {w}), pool.pow(pool.func("cos", {w}), pool.integer(-1))});
  });
}

// The rescue proper; none when it gives up.
Result<std::optional<SeriesData>, TaylorError> sr_attempt(ExprId u, ExprId t, ExprId h, std::uint32_t order,
                                                          ExprPool& pool) {
  using Out = std::optional<SeriesData>;
  u = sr_tan_as_quotient(u, pool);
  auto fraction = cancel_to_fraction(u, {t}, pool);
  if (!fraction.ok() || fraction->first == u) return Out{};
  const auto [n, d] = fraction.value();
  if (const auto* one = std::get_if<node::Integer>(&pool.get(d)); one != nullptr && one->value == 1) {
    Result<std::vector<ExprId>, TaylorError> l = taylor_coefficients(n, t, order, pool);
    if (!l.ok()) return err(std::move(l).error());
    if (l->size() < order) return Out{};
    if (!sr_all_numbers(l.value(), pool)) return Out{};
    return Out{SeriesData{std::move(l).value(), 0, h}};
  }
  const std::uint32_t m =
      order > std::numeric_limits<std::uint32_t>::max() - 4 ? std::numeric_limits<std::uint32_t>::max() : order + 4;
  Result<std::vector<ExprId>, TaylorError> dc = taylor_coefficients(d, t, m, pool);
  if (!dc.ok()) return err(std::move(dc).error());
  const std::optional<std::size_t> vd = sr_first_nonzero(dc.value(), pool);
  if (!vd) return Out{};
  Result<std::vector<ExprId>, TaylorError> nc = taylor_coefficients(n, t, m, pool);
  if (!nc.ok()) return err(std::move(nc).error());
  const std::optional<std::size_t> vn = sr_first_nonzero(nc.value(), pool);
  if (!vn) return Out{};
  const std::int64_t v = static_cast<std::int64_t>(*vn) - static_cast<std::int64_t>(*vd);
  std::int64_t count = order;
  if (v >= 0) {
    count = std::int64_t{order} - v;
    if (count < 1) return Out{SeriesData{{}, static_cast<std::int32_t>(v), h}};
  }
  const auto cnt = static_cast<std::size_t>(count);
  auto nw = sr_window(nc.value(), n, t, *vn, cnt, pool);
  if (!nw.ok()) return err(std::move(nw).error());
  auto dw = sr_window(dc.value(), d, t, *vd, cnt, pool);
  if (!dw.ok()) return err(std::move(dw).error());
  if (!nw.value() || !dw.value()) return Out{};
  const std::vector<ExprId>& num = *nw.value();
  const std::vector<ExprId>& den = *dw.value();
  if (!sr_all_numbers(num, pool) || !sr_all_numbers(den, pool)) return Out{};
  const ExprId inv = sr_reciprocal(den[0], pool);
  const ExprId minus_one = pool.integer(-1);
  std::vector<ExprId> q;
  q.reserve(cnt);
  for (std::size_t k = 0; k < cnt; ++k) {
    std::vector<ExprId> terms{num[k]};
    for (std::size_t j = 1; j <= k && j < den.size(); ++j) terms.push_back(pool.mul({minus_one, den[j], q[k - j]}));
    const ExprId s = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
    q.push_back(simplify(pool.mul({s, inv}), pool).value);
    if (series_poll_stop(pool)) return Out{};
  }
  if (!sr_all_numbers(q, pool)) return Out{};
  return Out{SeriesData{std::move(q), static_cast<std::int32_t>(v), h}};
}

}  // namespace

Result<std::optional<SeriesData>, TaylorError> series_rescue(ExprId u, ExprId t, ExprId h, std::uint32_t order,
                                                             ExprPool& pool) {
  const std::optional<SeriesTruncation> remembered = series_stop_slot();
  Result<std::optional<SeriesData>, TaylorError> out = sr_attempt(u, t, h, order, pool);
  if (out.ok() && out.value()) series_stop_slot() = remembered;
  return out;
}

}  // namespace veltrane
