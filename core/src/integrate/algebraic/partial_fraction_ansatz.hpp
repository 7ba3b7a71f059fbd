#pragma once
// A numeric partial-fraction ansatz for ∫ N(u)/D(u) du with f64
// coefficients (lowest degree first): the roots of D in f64, a basis of the
// functions a partial-fraction antiderivative is made of (powers of u for the
// polynomial part; logarithms and negative powers of u − r for real roots;
// logarithms, arctangents and negative powers of the quadratic factor for
// conjugate pairs; root values as exact constants where recognised), fitted
// by least squares to the right of every real pole and snapped to small
// rationals. The result is a candidate only: the caller's gate decides.
//
//   partial_fraction_ansatz  none for a denominator of degree 0 or above 8
//                            (coefficients of magnitude ≤ 1e-14 ignored), a
//                            failed root finder, a pair with imaginary part
//                            below 1e-9, a basis outside 1 … 12 entries, or
//                            a failed fit or assembly
//   ratfn_f64_value          N(t)/D(t) by Horner's rule; none when
//                            |D(t)| < 1e-6 or the quotient is not finite

#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

std::optional<ExprId> partial_fraction_ansatz(const std::vector<double>& N, const std::vector<double>& D, ExprId u,
                                              ExprPool& pool);
std::optional<double> ratfn_f64_value(const std::vector<double>& D, const std::vector<double>& N, double t);

}  // namespace veltrane
