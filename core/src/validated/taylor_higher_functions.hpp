#pragma once
// The Taylor rules of the special functions the expression walker knows
// (gamma, digamma, trigamma, the dilogarithm, the exponential-integral
// family, Lambert W, the Fresnel integrals and the Bessel functions J0 and
// J1) and the helpers they share. Every rule has the contract of the rules in
// taylor_rules.hpp: a model of f(X) with X's nvars, order and prec that
// encloses f of every value X encloses, or a ValidatedError naming the
// reason.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "kernel/numbers.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {

// ---- Bernoulli numbers and Hurwitz zeta values ----------------------------------------
// The exact Bernoulli numbers B_0 … B_96 (B_1 = −1/2), built once per process
// on first use and shared read-only by every thread afterwards.
class BernoulliTable {
 public:
  static constexpr std::size_t kSize = 97;
  // B_m; an index of 97 or more is an invariant violation (panics).
  const BigRat& operator[](std::size_t m) const;
  std::size_t size() const { return kSize; }

 private:
  friend const BernoulliTable& bernoulli_table();
  BernoulliTable();
  std::array<BigRat, kSize> b_;
};
const BernoulliTable& bernoulli_table();

// [ζ(2, a), ζ(3, a), …, ζ(n, a)] at p bits (empty for n < 2): 100 terms
// summed directly, the Euler–Maclaurin integral and half terms at a + 100 and
// Bernoulli corrections, twice the first term left out added to each radius.
// DomainViolation unless a > 0, NotFinite "ζ(s, a)" for a non-finite value.
Result<std::vector<ArbBall>, ValidatedError> hurwitz_zeta_values(const ArbBall& a, std::size_t n, std::uint32_t p);

// ---- gamma, digamma, trigamma ---------------------------------------------------------
TaylorResult taylor_gamma(const TaylorModel& x);
TaylorResult taylor_digamma(const TaylorModel& x);
TaylorResult taylor_trigamma(const TaylorModel& x);
// A ball enclosing max Γ over [lo − ρ, hi + ρ] (Γ convex on (0, ∞): the larger
// end value); none when lo − ρ may reach 0 or the value is not finite.
std::optional<ArbBall> gamma_max_on_interval(const BigFloat& lo, const BigFloat& hi, const BigFloat& rho,
                                             std::uint32_t p);
// An upper bound of M·q^m/(1 − q), q = r/ρ: the tail from index m of Σ a_k h^k
// with |a_k| ≤ M/ρ^k and |h| ≤ r. None for ρ ≤ 0, r not finite or q ≥ 1.
std::optional<BigFloat> cauchy_tail_bound(const ArbBall& m, const BigFloat& r, const BigFloat& rho, std::size_t big_m,
                                          std::uint32_t p);

// ---- dilogarithm ------------------------------------------------------------------------
TaylorResult taylor_dilog(const TaylorModel& x);
// The Taylor coefficients a_0 … a_(n−1) of −log(1 − x)/x about the point X0.
Result<std::vector<ArbBall>, ValidatedError> dilog_derivative_coefficients(const ArbBall& x0, std::size_t n,
                                                                           std::uint32_t p);
// A ball B with |log(1 − z)/z| ≤ mag(B) for every complex z within ρ of
// [lo, hi] (hi < 1); none when that neighbourhood may reach 1.
std::optional<ArbBall> dilog_derivative_bound(const BigFloat& lo, const BigFloat& hi, const BigFloat& rho,
                                              std::uint32_t p);

// ---- exponential integrals ---------------------------------------------------------------
// The origin-centred series Σ_i c_i x^i/(i·i!) of one member (Ein: every
// power, Ci and Chi: the even powers, Si and Shi: the odd ones).
enum class ExpIntSeriesKind : std::uint8_t { Ein = 0, Si = 1, Ci = 2, Shi = 3, Chi = 4 };
TaylorResult expint_series(const TaylorModel& x, ExpIntSeriesKind kind);
// A ball of precision p containing Euler's constant γ.
ArbBall euler_gamma_ball(std::uint32_t p);
TaylorResult taylor_ei(const TaylorModel& x);
TaylorResult taylor_li(const TaylorModel& x);
TaylorResult taylor_ci(const TaylorModel& x);
TaylorResult taylor_chi(const TaylorModel& x);

// ---- Lambert W -----------------------------------------------------------------------------
TaylorResult taylor_lambert_w(const TaylorModel& x);
// Node j of the 48 pieces the range [lw, hw] of W is cut into: lw for j = 0,
// hw for j ≥ 48, lw + step·(j/48) otherwise.
BigFloat lambert_grid_node(const BigFloat& lw, const BigFloat& hw, const BigFloat& step, std::uint32_t p,
                           std::size_t j);

// ---- Fresnel integrals ---------------------------------------------------------------------
// S (sine, S′(x) = sin(πx²/2)) or C (cosine) of X.
enum class FresnelKind : std::uint8_t { S = 0, C = 1 };
TaylorResult taylor_fresnel(const TaylorModel& x, FresnelKind kind);
// cosh(π·(m + ρ)·ρ): a bound of |sin(πz²/2)| and |cos(πz²/2)| on the discs of
// radius ρ about the real points of magnitude at most m.
ArbBall fresnel_disc_bound(const BigFloat& m, const BigFloat& rho, std::uint32_t p);

// ---- Bessel functions of the first kind ---------------------------------------------------
// J0 (order1 false) or J1 (order1 true) of X.
TaylorResult taylor_bessel_j(const TaylorModel& x, bool order1);

}  // namespace veltrane
