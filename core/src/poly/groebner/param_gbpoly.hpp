#pragma once
// Polynomials in the ring variables with coefficients in ℚ(parameters), the
// polynomial of the parametric Gröbner engine. The parameters never appear
// in the exponent vectors, so they never enter the monomial order.
//
// Terms are kept in a map in ascending lexicographic order of their
// exponent vectors; no stored coefficient is zero. Results take the counts
// of their first operand. Making monic appends to a caller's condition
// list the parameter polynomials whose non-vanishing it assumes (raw: not
// factored, possibly repeated).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/solver_error.hpp"
#include "poly/param_coeff.hpp"

namespace veltrane {

struct ParametricGbPoly {
  std::map<ExpVector, ParamCoeff> terms;
  std::size_t n_vars = 0;
  std::size_t n_params = 0;

  bool operator==(const ParametricGbPoly&) const = default;
  bool is_zero() const { return terms.empty(); }
};

using ParamConditions = std::vector<ParamIntPoly>;

ParametricGbPoly param_gbpoly_add(const ParametricGbPoly& a, const ParametricGbPoly& b);
ParametricGbPoly param_gbpoly_mul(const ParametricGbPoly& a, const ParametricGbPoly& b);
ParametricGbPoly param_gbpoly_neg(const ParametricGbPoly& p);
// x^g · q · p.
ParametricGbPoly param_gbpoly_mul_term(const ParametricGbPoly& p, std::span<const std::uint32_t> g,
                                       const ParamCoeff& q);
// a − x^g · q · b, formed in place on a's terms.
void param_gbpoly_sub_term_mul(ParametricGbPoly& a, const ParametricGbPoly& b, std::span<const std::uint32_t> g,
                               const ParamCoeff& q);
std::optional<ExpVector> param_gbpoly_leading_monomial(const ParametricGbPoly& p, MonomialOrder order);
std::optional<ParamCoeff> param_gbpoly_leading_coeff(const ParametricGbPoly& p, MonomialOrder order);
// p divided by its leading coefficient, which (unless it is 1) is recorded.
ParametricGbPoly param_gbpoly_monic(const ParametricGbPoly& p, MonomialOrder order, ParamConditions& conditions);
// 0/1 for zero, the coefficient of a constant, nothing otherwise.
std::optional<ParamCoeff> param_gbpoly_constant_coeff(const ParametricGbPoly& p);
ParametricGbPoly param_gbpoly_constant(const ParamCoeff& c, std::size_t n_vars, std::size_t n_params);
std::uint32_t param_gbpoly_total_degree(const ParametricGbPoly& p);
// Every coefficient evaluated at the point, zeros dropped; nothing at a pole.
std::optional<GbPoly> param_gbpoly_specialize(const ParametricGbPoly& p, std::span<const BigRat> point);
// Appends c's numerator and then its denominator, each unless constant.
void param_basis_record_conditions(ParamConditions& conditions, const ParamCoeff& c);

// ---- expressions ---------------------------------------------------------------

// The polynomial of an expression: ids equal to vars[j] are ring variables
// (tested first), ids equal to params[k] parameters; a power with a negative
// integer exponent of a factor free of ring variables is a coefficient.
Result<ParametricGbPoly, SolverError> expr_to_parametric_gbpoly(ExprId id, std::span<const ExprId> vars,
                                                                std::span<const ExprId> params, const ExprPool& pool);
// Expressions of engine values; nothing when a non-zero exponent sits at a
// position without a symbol.
std::optional<ExprId> int_poly_to_expr(const ParamIntPoly& p, std::span<const ExprId> params, ExprPool& pool);
std::optional<ExprId> param_coeff_to_expr(const ParamCoeff& c, std::span<const ExprId> params, ExprPool& pool);
std::optional<ExprId> param_gbpoly_to_expr(const ParametricGbPoly& p, std::span<const ExprId> vars,
                                           std::span<const ExprId> params, ExprPool& pool);

}  // namespace veltrane
