#pragma once
// The double-precision gate of the square-root routes: a candidate F is an
// antiderivative of Σ R_j(x)·y^j on y² = P(x) (y = √P) when F′ agrees with
// the integrand at fixed sample points. F′ is differentiated and simplified
// once; every sample x with P(x) > 1e-6 is evaluated and must agree within
// 1e-6·(1 + |J|), J the integrand's value, and at least two must be
// evaluated. When fewer than two of the points are usable (P ≤ 1e-6 there,
// as for P = 1 − x⁵ at all but 0.3) their negatives are tried as well, in
// the same order and on the same terms, so a curve that is real only on
// the negative axis can still be checked.
//
//   eval_check_f64           the small evaluator of these checks: the
//                            variable, Integer and Rational (mpz/mpq get_d,
//                            truncating), Add, Mul, Pow, and one-argument
//                            exp, log, sqrt, cbrt; every other node (another
//                            symbol, Float, π, other functions, Piecewise,
//                            RootSum …) has no value. NaN and infinities are
//                            passed up, the caller's finiteness test
//                            rejects them.
//   numeric_derivative_check the check at 0.3, 1.4, 2.7, 3.6, 4.9, 5.8 (or
//                            the caller's points)
//   numeric_check_on_curve   the same at 0.3, 1.4, 2.7, 3.6, 4.9 (the
//                            genus-one logarithm)
//
// The check never fails with an error: a failed differentiation, a node
// without value, a non-finite value or a mismatch is the answer false.
#include <optional>
#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

inline constexpr double kCheckPointsSix[] = {0.3, 1.4, 2.7, 3.6, 4.9, 5.8};
inline constexpr double kCheckPointsFive[] = {0.3, 1.4, 2.7, 3.6, 4.9};

std::optional<double> eval_check_f64(ExprId e, ExprId var, const ExprPool& pool, double x);

// integrand[j] is the coefficient of y^j (an empty list is the integrand 0);
// P holds the radicand's rational coefficients, lowest degree first.
bool numeric_derivative_check(ExprId F, const std::vector<RatFn>& integrand, const QPoly& P, ExprId var, ExprPool& pool,
                              std::span<const double> points = kCheckPointsSix);
bool numeric_check_on_curve(ExprId F, const std::vector<RatFn>& integrand, const QPoly& P, ExprId var, ExprPool& pool);

}  // namespace veltrane
