#pragma once
// The exponential case of the Risch procedure: ∫ Σ c_k·tᵏ dx for one
// generator t = exp(η), the coefficients free of t.
//
// integrate_exp_tower reads the integrand as a Laurent polynomial in t,
// integrates the part of another shape with the rule engine and hands each
// term to one solver chosen by the shape of η′:
//   risch_exp_rde            η′ a polynomial: v′ + k·η′·v = c over ℚ[x],
//                            ℚ(x) and K(x) for a number field K of the
//                            coefficient's constants;
//   risch_exp_rational_eta   η′ a proper rational function: the same
//                            equation over ℚ(x);
//   risch_exp_nested_v1      η′ not rational: an exact derivative, or a
//                            Laurent cascade in an inner θ = exp(u), u′ = 1.
// "No solution" of a complete solver is a proof (NonElementary); a budget
// stop or an undecided solver is NotImplemented, never a proof.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/log_case.hpp"
#include "integrate/risch/number_field.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

using ExpTerms = std::vector<std::pair<ExprId, std::int64_t>>;

TowerCaseResult integrate_exp_tower(ExprId f, const TowerGenerator& g, ExprId x, ExprPool& pool, DerivationLog& log);
TowerCaseResult risch_exp_rde(ExprId c, std::int64_t k, const QPoly& p, ExprId eta_prime, ExprId eta, ExprId t,
                              ExprId x, ExprPool& pool, DerivationLog& log);
TowerCaseResult risch_exp_rational_eta(ExprId f_rest, const ExpTerms& terms, ExprId eta, ExprId t, QPoly num, QPoly den,
                                       ExprId x, ExprPool& pool, DerivationLog& log);
TowerCaseResult risch_exp_nested_v1(ExprId f_rest, const ExpTerms& terms, ExprId eta, ExprId t, ExprId eta_prime,
                                    ExprId x, ExprPool& pool, DerivationLog& log);
// Variant D of risch_exp_rde: r a polynomial in one logarithm θ over ℚ(x),
// solved as a cascade of equations over ℚ(x) from the top power of θ down;
// nothing when r is not of that shape.
std::optional<TowerCaseResult> risch_exp_poly_in_log(ExprId c, ExprId c0, ExprId r, std::int64_t k, const QPoly& p,
                                                     ExprId tk, ExprId x, ExprPool& pool, DerivationLog& log);
IntegrateError exp_rde_nonelementary_error(std::int64_t k, ExprId eta_prime, ExprId c, ExprId eta,
                                           const ExprPool& pool);
KPoly kpoly_from_qpoly(const QPoly& p, const NumberField& field);

}  // namespace veltrane
