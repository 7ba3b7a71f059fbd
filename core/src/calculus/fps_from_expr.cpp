// Formal power series of expressions.
//
// The expression-backed series expands once to order 1 when it is built (a
// pole, a non-rational coefficient or a failed expansion is refused there)
// and then re-expands in blocks as coefficients are read: to order
// max(4, n + 1, 2·block) for coefficient n past the block. A failed
// re-expansion is the coefficient request's error; the block is kept, and no
// coefficient is ever made up. Each expansion runs under its own node
// ceiling (the pool's length plus the series allowance) and polls the budget.

#include <algorithm>
#include <limits>

#include "calculus/fps.hpp"
#include "calculus/series.hpp"

namespace veltrane {

namespace {

Result<std::vector<BigRat>, FpsError> ffe_expand(ExprId expr, ExprId var, std::uint32_t order, ExprPool& pool) {
  SeriesCeilingScope ceiling(pool, kSeriesNodeAllowance);
  return series_rational_coefficients(expr, var, order, pool);
}

}  // namespace

Result<Fps, FpsError> Fps::from_expr(ExprId expr, ExprId var, ExprPool& pool) {
  if (auto first = ffe_expand(expr, var, 1, pool); !first.ok()) return err(std::move(first).error());
  auto block = std::make_shared<std::vector<BigRat>>();
  ExprPool* p = &pool;
  return make([expr, var, p, block](std::uint64_t n, const FpsView&) -> Result<BigRat, FpsError> {
    if (n < block->size()) return (*block)[n];
    const std::uint64_t wanted = std::max<std::uint64_t>({4, n + 1, 2 * block->size()});
    const auto order =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, std::numeric_limits<std::uint32_t>::max()));
    Result<std::vector<BigRat>, FpsError> again = ffe_expand(expr, var, order, *p);
    if (!again.ok()) return err(std::move(again).error());
    *block = std::move(again).value();
    return n < block->size() ? (*block)[n] : BigRat(0);
  });
}

Result<Fps, FpsError> fps_snapshot_of_expr(ExprId expr, ExprId var, std::uint64_t order, ExprPool& pool) {
  const std::uint64_t wanted = std::max<std::uint64_t>(order, 1);
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, std::numeric_limits<std::uint32_t>::max()));
  Result<std::vector<BigRat>, FpsError> c = ffe_expand(expr, var, n, pool);
  if (!c.ok()) return err(std::move(c).error());
  std::vector<BigRat> coeffs = std::move(c).value();
  coeffs.resize(static_cast<std::size_t>(std::min<std::uint64_t>(order, coeffs.size())));
  return Fps::from_poly(std::move(coeffs));
}

}  // namespace veltrane
