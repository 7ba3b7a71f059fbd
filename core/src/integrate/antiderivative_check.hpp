#pragma once
// The verification of a candidate antiderivative F of an integrand f: is F'
// equal to f? Every heuristic integrator accepts a candidate only when the
// status is not NotVerified.
//
//   derivative_equals_exactly    simplify(simplify(F') - f) is the Integer 0
//   numeric_agreement            F' and f agree at the fixed sample points
//   check_antiderivative         the gate of the integrators: the exact test,
//                                else agreement with only var and π bound,
//                                else the exact test of a RootSum answer to
//                                a rational integrand (or of its RootSums
//                                alone, the other terms checked as above)
//   derivative_equals_expanded   F' − f expands to the Integer 0: the exact
//                                test of a polynomial (or rational function)
//                                times exponentials, whose large coefficients
//                                defeat the samples and whose product-rule
//                                terms plain simplification does not collect
//   antiderivative_verification  the status of an integration result: the
//                                exact test, the expanded one first for a
//                                polynomial times exponentials, then the
//                                samples with up to two free parameters over
//                                three values each, the expanded test last
//                                for any other shape
//
// π is evaluated wherever a Symbol named "pi" occurs and never counts as a
// parameter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <span>
#include <vector>

#include "eval/eval_ball.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

enum class VerificationStatus : std::uint8_t { Exact = 0, Numeric = 1, NotVerified = 2 };

// The points var takes, in this order.
inline constexpr std::array<double, 12> kVerificationPoints = {0.3719,  0.9137,  1.4231,  2.1719,  2.8123,  3.6411,
                                                               -0.3719, -0.9137, -1.4231, -2.1719, -2.8123, -3.6411};

bool derivative_equals_exactly(ExprId F, ExprId f, ExprId var, ExprPool& pool);
// False also when the expansion is stopped by the budget or cancellation.
bool derivative_equals_expanded(ExprId F, ExprId f, ExprId var, ExprPool& pool);

// Over the sample points, with env (cloned per point) plus var bound to the
// point: a point where either side fails to evaluate or f is not finite is
// skipped; one where f is finite but d is not, or where the two differ by
// more than 1e-7·(1 + max(|d|, |f|)), ends the test with agreed = false.
// Where the two agree in doubles they must also agree at the working
// precision of balls (ball_values_disagree): a candidate whose constants are
// roundings agrees in doubles and is told apart there.
// `compared` counts the points that agreed before the answer.
struct NumericAgreement {
  bool agreed = false;
  std::size_t compared = 0;
};
NumericAgreement numeric_agreement(ExprId d, ExprId f, ExprId var, const F64Bindings& env, const ExprPool& pool);

// True when d and f, evaluated with balls of 128 bits at the point (var bound
// to x, the other symbols of env to their values, π as π), are both finite,
// narrow enough to tell (radius at most 1e-20·(1 + |f|)) and apart: the ball
// of d − f does not hold 0. False when either side has no such ball.
bool ball_values_disagree(ExprId d, ExprId f, ExprId var, double x, const F64Bindings& env, const ExprPool& pool);
// The same test at the next of several points of one (d, f, var, env): the
// balls of what is free of var are computed at the first point only.
bool ball_values_disagree(ExprId d, ExprId f, ExprId var, double x, const F64Bindings& env, const ExprPool& pool,
                          BallPointWalks& walks);

// True when d and f both have principal values at the real point
// (principal_value.hpp: real subexpressions kept real, no value on a cut
// where conventions part) and differ by more than 1e-9·(1 + |f|). Where the
// integrand is not real an antiderivative is still tested there: √(u³) is
// not u^(3/2) where u < 0.
bool complex_values_disagree(ExprId d, ExprId f, ExprId var, double x, const F64Bindings& env, const ExprPool& pool);
// complex_values_disagree at some point of the list where f has no finite
// real value; false when f or d holds a free symbol other than var and π.
bool derivative_fails_where_not_real(ExprId d, ExprId f, ExprId var, std::span<const double> points, ExprPool& pool);

// e with the exact constant in place of each 53-bit Float that the
// derivatives of erf, erfc and the Fresnel integrals carry (±2/√π, π/2, and
// their reciprocals) and that no expression of `kept` holds; e itself when
// there is none. The derivative of an answer free of those Floats is
// compared with them exact, and an answer that holds one where its
// integrand does not takes the exact constant.
ExprId with_exact_derivative_constants(ExprId e, std::span<const ExprId> kept, ExprPool& pool);

VerificationStatus check_antiderivative(ExprId F, ExprId f, ExprId var, ExprPool& pool);
VerificationStatus antiderivative_verification(ExprId F, ExprId f, ExprId var, ExprPool& pool);

// Walks Add and Mul arguments, Func arguments, Pow base then exponent: a
// Symbol named "pi" is bound to π in env and not listed, "∞" is ignored,
// every other Symbol but var is appended to params once.
void collect_free_parameters(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& params, F64Bindings& env);
// One triple of sample values per parameter, chosen by its domain: Integer
// (-2, 1, 3), Positive and NonNegative (0.6131, 1.3719, 2.8123), any other
// (-1.7231, 0.6131, 2.8123).
std::vector<std::array<double, 3>> parameter_sample_values(const std::vector<ExprId>& params, const ExprPool& pool);

}  // namespace veltrane
