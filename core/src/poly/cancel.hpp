#pragma once
// Canonical rational forms of expressions.
//
// cancel (and together, the same operation) writes an expression as one
// fraction numerator · denominator^(-1) with every common factor cancelled;
// poly_normal expands a polynomial expression. Parts the arithmetic does not
// look into (function applications, powers with a non-Integer exponent,
// symbols outside the caller's list, other non-arithmetic nodes) become
// generators: variables of the rational function that reappear unchanged in
// the result. The generator list is the caller's list followed by the
// generators in order of first appearance.
#include <cstdint>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "poly/rational_function.hpp"

namespace veltrane {

Result<ExprId, ConversionError> cancel(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool);
Result<ExprId, ConversionError> together(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool);
// (numerator, denominator), both over the generator list.
Result<std::pair<ExprId, ExprId>, ConversionError> cancel_to_fraction(ExprId expr, const std::vector<ExprId>& vars,
                                                                      ExprPool& pool);
// The rational function of expr and the generator list it is over.
Result<std::pair<RationalFunction, std::vector<ExprId>>, ConversionError> rational_function_over_generators(
    ExprId expr, const std::vector<ExprId>& vars, const ExprPool& pool);
// Appends to out the generators of expr not yet in it.
void collect_generators(ExprId expr, const std::vector<ExprId>& caller_list, const ExprPool& pool,
                        std::vector<ExprId>& out);
Result<RationalFunction, ConversionError> to_rational_function(ExprId expr, const std::vector<ExprId>& generators,
                                                               const ExprPool& pool);
// rf^e with every product normalised, by squaring. A negative e inverts
// first (ZeroDenominator for a zero rf). Refused with ExponentTooLarge
// before any work when the power would pass the exponent range or the
// ceilings of multipoly_pow; long powers poll the budget.
Result<RationalFunction, ConversionError> rational_function_pow(RationalFunction rf, std::int64_t e,
                                                                const std::vector<ExprId>& generators);
RationalFunction rational_function_constant(std::int64_t c, const std::vector<ExprId>& generators);
MultiPoly multipoly_from_integer(const std::vector<ExprId>& generators, const BigInt& n);

// The expanded polynomial of expr over vars (every symbol must be listed).
Result<ExprId, ConversionError> poly_normal(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool);

}  // namespace veltrane
