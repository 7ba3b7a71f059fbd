#pragma once
// The Taylor rules of the functions the expression walker knows. Each takes
// the model X of the argument and returns a model of f(X) with X's nvars,
// order and prec that encloses f of every value X encloses, or refuses with a
// ValidatedError naming the reason (DomainViolation for a box that leaves the
// function's domain or may do so, NotFinite for an overflowing enclosure).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "validated/taylor_model.hpp"
#include "validated/validated_error.hpp"

namespace veltrane {

using TaylorResult = Result<TaylorModel, ValidatedError>;

// ---- algebraic ---------------------------------------------------------------------
// |X| on a box where X keeps one sign; DomainViolation where it may change.
TaylorResult taylor_abs(const TaylorModel& x);
// X^k; NoRule for |k| ≥ 2^32, the reciprocal rule's errors for k < 0.
TaylorResult taylor_powi(const TaylorModel& x, std::int64_t k);
// 1/X on a box where X stays away from 0.
TaylorResult taylor_reciprocal(const TaylorModel& x);

// ---- exp, log, sqrt, real powers, hyperbolic -----------------------------------------
TaylorResult taylor_exp(const TaylorModel& x);
TaylorResult taylor_log(const TaylorModel& x);
TaylorResult taylor_sqrt(const TaylorModel& x);
enum class HyperbolicKind : std::uint8_t { Sinh = 0, Cosh = 1 };
TaylorResult taylor_sinh_cosh(const TaylorModel& x, HyperbolicKind kind);
TaylorResult taylor_tanh(const TaylorModel& x);
// X^b = exp(b·log X) for a constant exponent ball b.
TaylorResult taylor_pow_const(const TaylorModel& x, const ArbBall& b);

// ---- trigonometric and inverse trigonometric ------------------------------------------
enum class TrigKind : std::uint8_t { Sin = 0, Cos = 1 };
TaylorResult taylor_sin_cos(const TaylorModel& x, TrigKind kind);
TaylorResult taylor_tan(const TaylorModel& x);
TaylorResult taylor_atan(const TaylorModel& x);
TaylorResult taylor_asin(const TaylorModel& x);
TaylorResult taylor_acos(const TaylorModel& x);

// ---- error function and inverse hyperbolic functions ----------------------------------
TaylorResult taylor_erf(const TaylorModel& x);
TaylorResult taylor_erfc(const TaylorModel& x);
TaylorResult taylor_acosh(const TaylorModel& x);
TaylorResult taylor_asinh(const TaylorModel& x);
TaylorResult taylor_atanh(const TaylorModel& x);
// The Taylor coefficients g_0 … g_(n−1) of (x² + a)^(−1/2) about x0 (a = ±1).
Result<std::vector<ArbBall>, ValidatedError> inv_sqrt_quadratic_coeffs(const ArbBall& x0, int a, std::size_t n,
                                                                       std::uint32_t p);
// An upper bound of (r/d)^N / (N·(1 − r/d)), the tail from N of Σ (r/d)^k/k;
// none when d ≤ 0, r is not finite or r/d reaches 1.
std::optional<BigFloat> log_series_tail_bound(const BigFloat& r, const BigFloat& d, std::size_t big_n, std::uint32_t p);

}  // namespace veltrane
