#pragma once
// The small walks integration by parts chooses and rebuilds its parts with.
// Every list walk returns a new list in the input order and never fails.
//
// Being free of x is structural here and uses no memo: a symbol other than x
// and every number are free; a sum, product or function application is free
// when all its arguments are, a power when base and exponent are; x itself
// and every other node kind (Piecewise, predicates, quantifiers, BigO,
// RootSum) are not free, so an opaque node is never taken for a constant.

#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

bool by_parts_free_of(ExprId e, ExprId x, const ExprPool& pool);

// The two halves of a product's factors: those not free of x, and those free
// of it; every factor lands in exactly one, in its order.
std::vector<ExprId> collect_dependent_factors(const std::vector<ExprId>& factors, ExprId x, const ExprPool& pool);
std::vector<ExprId> collect_constant_factors(const std::vector<ExprId>& factors, ExprId x, const ExprPool& pool);

// Pow(e, k) for each e, not simplified (k = 0 keeps Pow(e, 0)).
std::vector<ExprId> raise_each_to_power(const std::vector<ExprId>& exprs, std::int64_t k, ExprPool& pool);
// simplify(Mul(e, c)) for each e, the log dropped.
std::vector<ExprId> scale_each_simplified(const std::vector<ExprId>& exprs, ExprId c, ExprPool& pool);
// Pow(base, exponent) for each pair, not simplified (exponent 1 kept).
std::vector<ExprId> powers_from_pairs(const std::vector<std::pair<ExprId, std::int64_t>>& pairs, ExprPool& pool);

// Exactly the Integer 1 (a Float one is not).
bool is_literal_one(ExprId e, const ExprPool& pool);
// The Integer 0, a Rational equal to 0, or a Float zero of either sign.
bool is_exact_zero(ExprId e, const ExprPool& pool);

}  // namespace veltrane
