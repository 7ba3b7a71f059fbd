// series_expand: the coefficients, valuation and base of the expansion of
// expr in var about point.
//
// The expression is rewritten as U = f(point + t) in the expansion symbol t.
// When U is a product of integer powers of factors that are symbols,
// numbers or function nodes, it is tried as a rational function of t first:
// the valuation comes from exact polynomial arithmetic (the lowest
// coefficients of numerator and denominator), and the Taylor coefficients
// are those of the one simplified quotient left after dividing both by
// their power of t. Anything else is differentiated as it is. Coefficients
// that are not numbers (0^-1, NaN, ∞) send U to the removable-singularity
// rescue; when that gives up they are returned as they are.

#include <algorithm>
#include <limits>

#include "calculus/series_internal.hpp"
#include "kernel/subs.hpp"
#include "poly/rational_function.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

struct SeriesSplit {
  std::vector<ExprId> numerator;
  std::vector<ExprId> denominator;
};

// One factor's share of the split; false when the factor has no split.
bool se_split_factor(ExprId f, ExprPool& pool, SeriesSplit& out) {
  const ExprNode& n = pool.get(f);
  switch (kind_of(n)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float:
    case NodeKind::Func: out.numerator.push_back(f); return true;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool.get(p.exp));
      if (k == nullptr) return false;
      if (k->value >= 1) {
        out.numerator.push_back(f);
      } else if (k->value == 0) {
        out.numerator.push_back(pool.integer(1));
      } else {
        const BigInt m = -k->value;
        if (m > BigInt(std::numeric_limits<std::uint32_t>::max())) return false;
        const ExprId base = p.base;
        out.denominator.push_back(pool.pow(base, pool.intern(node::Integer{m})));
      }
      return true;
    }
    default: return false;
  }
}

std::optional<SeriesSplit> se_split(ExprId u, ExprPool& pool) {
  SeriesSplit split;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(u))) {
    const std::vector<ExprId> args = m->args;
    for (ExprId a : args) {
      if (!se_split_factor(a, pool, split)) return std::nullopt;
    }
    return split;
  }
  if (!se_split_factor(u, pool, split)) return std::nullopt;
  return split;
}

ExprId se_factor_product(std::vector<ExprId> list, ExprPool& pool) {
  if (list.empty()) return pool.integer(1);
  if (list.size() == 1) return list[0];
  return pool.mul(std::move(list));
}

// The index of the lowest non-zero coefficient; none for the zero polynomial.
std::optional<std::size_t> se_poly_valuation(const std::vector<BigInt>& coeffs) {
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (coeffs[i] != 0) return i;
  }
  return std::nullopt;
}

// What the polynomial route decided: fall back to the Taylor route on U, or
// the expansion of the quotient g with valuation v (g none: the coefficient
// list is fixed already).
struct PolynomialRoute {
  bool applies = false;
  std::optional<ExprId> quotient;
  std::vector<ExprId> fixed;
  std::int64_t valuation = 0;
};

// Whether a factor of the split is a function node or a power of one, which
// the conversion to polynomials refuses whatever the other factors hold.
bool se_split_holds_function(const SeriesSplit& split, const ExprPool& pool) {
  auto is_function = [&](ExprId f) {
    const ExprNode& n = pool.get(f);
    if (const auto* p = std::get_if<node::Pow>(&n)) return kind_of(pool.get(p->base)) == NodeKind::Func;
    return kind_of(n) == NodeKind::Func;
  };
  return std::any_of(split.numerator.begin(), split.numerator.end(), is_function) ||
         std::any_of(split.denominator.begin(), split.denominator.end(), is_function);
}

PolynomialRoute se_polynomial_route(const SeriesSplit& split, ExprId t, ExprPool& pool) {
  PolynomialRoute route;
  const ExprId n = se_factor_product(split.numerator, pool);
  const ExprId d = se_factor_product(split.denominator, pool);
  // The conversion would refuse: the Taylor route follows without it (and
  // without its estimate of the expansion's size).
  if (se_split_holds_function(split, pool)) return route;
  Result<RationalFunction, ConversionError> rf = RationalFunction::from_symbolic(n, d, {t}, pool);
  if (!rf.ok()) return route;
  if (rf->numer.is_zero()) {
    route.applies = true;
    route.fixed = {pool.integer(0)};
    return route;
  }
  Result<UniPoly, ConversionError> np = UniPoly::from_symbolic(rf->numer.to_expr(pool), t, pool);
  Result<UniPoly, ConversionError> dp = UniPoly::from_symbolic(rf->denom.to_expr(pool), t, pool);
  if (!np.ok() || !dp.ok()) return route;
  const std::vector<BigInt> nc = fmpz_poly_coeffs_to_vec(np->poly);
  const std::vector<BigInt> dc = fmpz_poly_coeffs_to_vec(dp->poly);
  const std::optional<std::size_t> vn = se_poly_valuation(nc);
  if (!vn) {
    route.applies = true;
    route.fixed = {pool.integer(0)};
    return route;
  }
  const std::optional<std::size_t> vd = se_poly_valuation(dc);
  if (!vd) return route;
  const std::vector<BigInt> ns(nc.begin() + static_cast<std::ptrdiff_t>(*vn), nc.end());
  const std::vector<BigInt> ds(dc.begin() + static_cast<std::ptrdiff_t>(*vd), dc.end());
  if (ds.empty() || ds[0] == 0) return route;
  const ExprId num_expr = int_poly_to_expr(UniPoly{fmpz_poly_from_fmpz_coeffs(ns), t}, pool);
  const ExprId den_expr = int_poly_to_expr(UniPoly{fmpz_poly_from_fmpz_coeffs(ds), t}, pool);
  const ExprId g = simplify(pool.mul({num_expr, pool.pow(den_expr, pool.integer(-1))}), pool).value;
  route.applies = true;
  route.quotient = g;
  route.valuation = static_cast<std::int64_t>(*vn) - static_cast<std::int64_t>(*vd);
  return route;
}

}  // namespace

Result<SeriesData, TaylorError> series_expand(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                              ExprPool& pool) {
  Result<TestedSeries, TaylorError> tested = series_expand_tested(expr, var, point, order, pool);
  if (!tested.ok()) return err(std::move(tested).error());
  return std::move(tested.value().data);
}

Result<TestedSeries, TaylorError> series_expand_tested(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                                       ExprPool& pool) {
  if (order == 0) return err(TaylorError{});
  const ExprId t = series_expansion_symbol(pool);
  const ExprId u = subs_one(expr, var, pool.add({point, t}), pool);
  const ExprId h = series_base(var, point, pool);

  SeriesData data;
  data.base = h;
  std::optional<ExprId> taylor_of = u;
  if (std::optional<SeriesSplit> split = se_split(u, pool)) {
    PolynomialRoute route = se_polynomial_route(*split, t, pool);
    if (route.applies) {
      taylor_of.reset();
      data.valuation = static_cast<std::int32_t>(route.valuation);
      if (route.quotient) {
        std::int64_t n = order;
        if (route.valuation >= 0) n = std::int64_t{order} - route.valuation;
        if (n >= 1) {
          Result<std::vector<ExprId>, TaylorError> c =
              taylor_coefficients(*route.quotient, t, static_cast<std::uint32_t>(n), pool);
          if (!c.ok()) return err(std::move(c).error());
          data.coeffs = std::move(c).value();
        }
      } else {
        data.coeffs = std::move(route.fixed);
      }
    }
  }
  if (taylor_of) {
    Result<std::vector<ExprId>, TaylorError> c = taylor_coefficients(*taylor_of, t, order, pool);
    if (!c.ok()) return err(std::move(c).error());
    data.coeffs = std::move(c).value();
    data.valuation = 0;
  }
  if (!first_indeterminate_coefficient(data.coeffs, pool)) return TestedSeries{std::move(data), true};
  Result<std::optional<SeriesData>, TaylorError> rescued = series_rescue(u, t, h, order, pool);
  if (!rescued.ok()) return err(std::move(rescued).error());
  // The rescue returns only coefficients that pass the tests.
  if (rescued.value()) return TestedSeries{std::move(*rescued.value()), true};
  return TestedSeries{std::move(data), false};
}

}  // namespace veltrane
