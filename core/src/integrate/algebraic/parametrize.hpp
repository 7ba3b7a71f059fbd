#pragma once
// The genus-zero substitution routes of the algebraic integrator. Each makes
// the integrand rational in a new variable, has the integration driver
// integrate that (with the rational integrator allowed a RootSum only when
// it can be expanded), expands the root sums, writes the answer back in x
// and accepts it only through the numeric check of genus0_check:
//
//   algebraic_genus0_euler        √(a·x² + b·x + c) with a or c a rational
//                                 square: √P = t − √a·x, else √P = x·t + √c
//                                 (variable "$euler_t$")
//   algebraic_genus0_euler_conic_point
//                                 √(a·x² + b·x + c) through a rational point
//                                 (x₀, y₀) of y² = P: y = y₀ + t·(x − x₀)
//                                 ("$euler_t$"); Δ = 0 or no point declines
//   find_conic_point              a rational root of P when Δ is a rational
//                                 square (y₀ = 0), else the first x = l/h
//                                 (h = 1 … 12 outer, l = −144 … 144 inner)
//                                 with P(x) a positive rational square
//   algebraic_genus0_parametrize  an m-th root (m ≥ 2) of a linear fractional
//                                 (α·x + β)/(γ·x + δ): s = R^(1/m),
//                                 x = (β − δ·s^m)/(γ·s^m − α) ("$param_s$")
//
// Each answers found (one step tagged with its name) or declined; every
// error of a sub-computation, a budget stop or a non-elementarity finding of
// the sub-integral included, is a decline (the budget state is left as it
// is, so the driver's next check reports a stop).

#include <optional>
#include <utility>

#include "integrate/algebraic/algebraic_routing.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {

RouteResult algebraic_genus0_euler(ExprId expr, ExprId x, ExprPool& pool);
RouteResult algebraic_genus0_parametrize(ExprId expr, ExprId x, ExprPool& pool);

// The bounds of the conic-point search.
inline constexpr long kConicPointMaxDenominator = 12;
inline constexpr long kConicPointMaxNumerator = 144;
RouteResult algebraic_genus0_euler_conic_point(ExprId expr, ExprId x, ExprPool& pool);
std::optional<std::pair<BigRat, BigRat>> find_conic_point(const BigRat& a, const BigRat& b, const BigRat& c,
                                                          const BigRat& disc);

}  // namespace veltrane
