#pragma once
// Partial fractions over ℚ(parameters), and the apart entry.
//
// apart_param decomposes a rational function of the variable whose
// coefficients are rational functions of other generators (symbols, or any
// sub-expression free of the variable) and records as a side condition
// p ≠ 0 every divisor p it had to assume non-zero that does not already
// divide the input's denominator. apart runs apart_rational and falls back
// to apart_param when the input is not a rational function over ℚ; the side
// conditions of its last call on a thread are kept for that thread.
#include <utility>
#include <vector>

#include "kernel/log.hpp"
#include "poly/partial_fractions.hpp"
#include "poly/rational_function.hpp"

namespace veltrane {

// The largest degree in the variable of numerator and denominator that
// apart_param accepts.
inline constexpr std::uint32_t kApartParamMaxDegree = 16;

struct ApartParamResult {
  std::vector<SideCondition> side_conditions;
  ExprId value;
};

Result<ApartParamResult, ApartError> apart_param(ExprId expr, ExprId var, ExprPool& pool);

// Clears this thread's side conditions, decomposes, and on success through
// apart_param stores that route's conditions (otherwise the list stays
// empty).
Result<ExprId, ApartError> apart(ExprId expr, ExprId var, ExprPool& pool);

// This thread's side conditions of the last apart, moved out (the list is
// empty afterwards), and their replacement.
std::vector<SideCondition> take_apart_side_conditions();
void store_apart_side_conditions(std::vector<SideCondition> conditions);

// --- polynomials in the variable over ℚ(parameters) --------------------------

// Coefficient j belongs to var^j; no trailing zero coefficient (a
// coefficient is zero when its numerator has no terms).
struct ParamPoly {
  std::vector<RationalFunction> coeffs;
};

// The polynomial of p over [var, params...] (var at position 0).
Result<ParamPoly, ApartError> param_poly_from_multipoly(const MultiPoly& p, const std::vector<ExprId>& params);
ExprId param_poly_to_expr(const ParamPoly& p, ExprId var, ExprPool& pool);
void param_poly_trim(ParamPoly& p);
std::int64_t param_poly_degree(const ParamPoly& p);  // -1 for zero
Result<ParamPoly, ApartError> param_poly_add(const ParamPoly& a, const ParamPoly& b);
Result<ParamPoly, ApartError> param_poly_sub(const ParamPoly& a, const ParamPoly& b);
Result<ParamPoly, ApartError> param_poly_mul(const ParamPoly& a, const ParamPoly& b, const std::vector<ExprId>& params);
Result<ParamPoly, ApartError> param_poly_pow(const ParamPoly& a, std::uint32_t k, const std::vector<ExprId>& params);
Result<ParamPoly, ApartError> param_poly_scale(const ParamPoly& a, const RationalFunction& c);
Result<ParamPoly, ApartError> param_poly_monic(const ParamPoly& a);
// Long division; ZeroDenominator for a zero divisor, (0, a) when deg a < deg b.
Result<std::pair<ParamPoly, ParamPoly>, ApartError> param_poly_divrem(const ParamPoly& a, const ParamPoly& b,
                                                                      const std::vector<ExprId>& params);
// The quotient; FactorizationFailed when the remainder is not zero.
Result<ParamPoly, ApartError> param_poly_exact_quo(const ParamPoly& a, const ParamPoly& b,
                                                   const std::vector<ExprId>& params);
// a divided by b; ZeroDenominator when b is zero.
Result<RationalFunction, ApartError> rational_function_recip_of(const RationalFunction& a, const RationalFunction& b);

}  // namespace veltrane
