#pragma once
// The logarithmic-derivative rule of the integration driver: an integrand
// c·log(u)ⁿ whose only transcendental generator is log(u) and whose cofactor
// c is a constant multiple k of u'/u integrates to k·log(u)^(n+1)/(n+1), or
// to k·log(log(u)) for n = -1.
//
//   split_generator_power  e as (c, n) with e = c·gⁿ, g a generator node
//   qpoly_constant_ratio   the rational k with p = k·q, when there is one
//   log_derivative_rule    the antiderivative, simplified, with its log

#include <cstdint>
#include <optional>
#include <utility>

#include "kernel/log.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// e = g gives (1, 1); a product adds up the powers of g among its factors
// (each factor split recursively) and keeps the rest as the cofactor; a
// power b^m with m a small integer scales the split of b by m. None when the
// total power is 0, on 64-bit overflow, and for every other shape.
std::optional<std::pair<ExprId, std::int64_t>> split_generator_power(ExprId e, ExprId g, ExprPool& pool);

// Both non-empty and of equal length, and every coefficient of p equal to k
// times the one of q at the same index, k = lc(p)/lc(q).
std::optional<BigRat> qpoly_constant_ratio(const QPoly& p, const QPoly& q);

// The rule on the integrand `expr`; `before` is the integrand as the caller
// got it (the step's before). The value is simplified; the log is the step
// "log_derivative_rule" followed by the simplifier's steps.
std::optional<DerivationLog> log_derivative_rule(ExprId expr, ExprId before, ExprId var, ExprPool& pool);

}  // namespace veltrane
