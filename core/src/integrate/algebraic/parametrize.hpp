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
//   algebraic_genus0_parametrize  an m-th root (m ≥ 2) of a linear fractional
//                                 (α·x + β)/(γ·x + δ): s = R^(1/m),
//                                 x = (β − δ·s^m)/(γ·s^m − α) ("$param_s$")
//
// Each answers found (one step tagged with its name) or declined; every
// error of a sub-computation, a budget stop or a non-elementarity finding of
// the sub-integral included, is a decline (the budget state is left as it
// is, so the driver's next check reports a stop).

#include "integrate/algebraic/algebraic_routing.hpp"

namespace veltrane {

RouteResult algebraic_genus0_euler(ExprId expr, ExprId x, ExprPool& pool);
RouteResult algebraic_genus0_parametrize(ExprId expr, ExprId x, ExprPool& pool);

}  // namespace veltrane
