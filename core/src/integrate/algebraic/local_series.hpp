#pragma once
// Truncated Laurent series over ℚ in a local parameter t, the arithmetic the
// residue computations on a curve share: sums, truncated products and
// reciprocals, the expansion of a polynomial and of an integrand
// Σ Rᵢ(x)·yⁱ at x = x₀ + t^K, the series of y from a Puiseux branch, and the
// test whether a point above the roots of a polynomial is not a rational
// point of y² = P.
//
// A LocalSeries maps an exponent to a nonzero coefficient, in increasing
// exponent order. Nothing in it marks the truncation: every operation takes
// its bound (exponents at or above the bound are not computed).
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "poly/puiseux.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

using LocalSeries = std::map<std::int64_t, BigRat>;

// a + b, without zero coefficients.
LocalSeries local_series_add(const LocalSeries& a, const LocalSeries& b);
// a·b with the exponents below bound only; empty when a factor is empty.
LocalSeries local_series_mul(const LocalSeries& a, const LocalSeries& b, std::int64_t bound);
// 1/s with the exponents below precision; nothing for the empty series.
std::optional<LocalSeries> local_series_reciprocal(const LocalSeries& s, std::int64_t precision);
// p(x₀ + t^K) (coefficients lowest degree first) below bound, by the
// binomial expansion. K ≥ 1.
LocalSeries expand_poly_at_place(const QPoly& p, const BigRat& x0, std::uint64_t k, std::int64_t bound);
// Σ Rᵢ(x₀ + t^K)·yⁱ below bound, y given as a series in t.
LocalSeries expand_integrand_at_place(const std::vector<RatFn>& integrand, const BigRat& x0, std::uint64_t k,
                                      std::int64_t bound, const LocalSeries& y);
// y as a series in t (x − x₀ = t^K, K the branch's ramification): the term
// of exponent q goes to the exponent q·K; the coefficients are copied as
// they are, a later term replacing an earlier one of the same exponent.
LocalSeries branch_to_local_series(const CurveBranch& branch);
// True when some factor (monic irreducible, with its degree) has degree
// other than 1, or its root r gives a P(r) that is not the square of a
// rational; false otherwise (also for no factor).
bool has_irrational_place(const std::vector<std::pair<QPoly, std::uint64_t>>& factors, const QPoly& p);

}  // namespace veltrane
