#pragma once
// The sign-persistence search of validated numerics.
//
// Near an end point a of a box, validated numerics writes its objective as
//   g(a ± t) = v + c₁t + … + cₙtⁿ + R(t),   |R(t)| ≤ w·t^k  (0 < t ≤ h),
// with balls v, cᵢ, w. ball_sign_analysis looks for a step t in h, h/2, …,
// h/2^239 at which the sign of v is certain to dominate on all of (0, t]: the
// lower magnitude T of v exceeds the upper magnitude of
// |c₁|t + … + |cₙ|tⁿ + |w|·t^k, each coefficient taken by its upper magnitude.
// The comparison uses magnitudes throughout, so the answer stays sound for
// coefficient balls of either sign.
//
// Both callers use this one interface:
//   - sign proofs from a local expansion fill SignExpansion directly;
//   - endpoint collars {tail |c(k+1)|, |c(k+2)|, |c(k+3)|; width; lead;
//     remainder; zero_order k; degree k + 4} map to {coefficients = tail,
//     step = width, value = lead, tail = remainder, tail_from = zero_order,
//     tail_to = degree} (so the tail exponent is 4) and read the result as
//     {δ = step, status = sign (1 positive, 0 negative)}, or status 2
//     (undetermined) when there is no result.

#include <cstdint>
#include <optional>
#include <vector>

#include "ball/ball.hpp"

namespace veltrane {

struct SignExpansion {
  std::vector<ArbBall> coefficients;  // c₁ … cₙ, each at its own working precision
  BigFloat step;                      // the initial step h
  ArbBall value;                      // v
  ArbBall tail;                       // w
  std::int64_t tail_from = 0;         // the tail exponent is tail_to − tail_from
  std::int64_t tail_to = 0;
};

struct SignStep {
  BigFloat step;      // the step t found, at p bits
  std::uint8_t sign;  // 1 positive, 0 negative
};

// At most 240 tries. No result when v may be 0 (or has a NaN end), when the
// step is not positive, when the tail exponent is negative or overflows, or
// when no try succeeds.
std::optional<SignStep> ball_sign_analysis(const SignExpansion& e, std::uint32_t p);

}  // namespace veltrane
