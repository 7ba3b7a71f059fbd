#pragma once
// Affine constraints for the support analysis of q-Pochhammer factors:
// divisibility of an integer-affine form by a base step, the regions where
// a factor vanishes or has a pole, one bounded Fourier–Motzkin elimination
// step, the choice among bounds of one slope, and the exact quotient of two
// polynomials over ℚ. A constraint L stands for L(n, k) ≤ 0. Nothing here
// fails: absence (none, Never, Undecided) is itself the answer.

#include <cstdint>
#include <optional>
#include <vector>

#include "holonomic/qzeil/q_term.hpp"
#include "matrix/rat_uni_poly.hpp"

namespace veltrane::qzeil {

// n coefficient, k coefficient, constant.
struct RationalAffineForm {
  BigRat n;
  BigRat k;
  BigRat c;

  bool operator==(const RationalAffineForm&) const = default;
};

struct AffineRegion {
  enum class Kind : std::uint8_t { Constraints = 0, Never = 1, Undecided = 2 };
  Kind kind = Kind::Constraints;
  std::vector<RationalAffineForm> constraints;  // Constraints: their conjunction

  bool operator==(const AffineRegion&) const = default;
};

enum class AffineDivisibility : std::uint8_t { Always = 0, Never = 1, Sometimes = 2 };

// (slope, intercept).
struct AffineBound {
  BigRat slope;
  BigRat intercept;

  bool operator==(const AffineBound&) const = default;
};

enum class AffineVariable : std::uint8_t { N = 0, K = 1 };

inline constexpr std::size_t kMaxFourierMotzkinConstraints = 64;

AffineDivisibility affine_divisibility(const AffineForm& u, std::int64_t d);
std::optional<RationalAffineForm> affine_div_exact(const AffineForm& u, std::int64_t d);
RationalAffineForm affine_to_rational_form(const AffineForm& u);
RationalAffineForm rational_form_add(const RationalAffineForm& a, const RationalAffineForm& b);
RationalAffineForm rational_form_sub(const RationalAffineForm& a, const RationalAffineForm& b);
// Where (q^u; q^d)_v has the factor 1 − q^0.
AffineRegion qpochhammer_zero_region(const QPochhammerFactor& factor);
// Where (q^u; q^d)_v, of negative length, has a pole.
AffineRegion qpochhammer_pole_region(const QPochhammerFactor& factor);
// The conjunction with `variable` eliminated; none when it would exceed 64
// constraints.
std::optional<std::vector<RationalAffineForm>> fourier_motzkin_step(std::vector<RationalAffineForm> constraints,
                                                                    AffineVariable variable);
// The bound with the largest (or smallest) intercept when all slopes agree;
// none for an empty list or differing slopes.
std::optional<AffineBound> tightest_bound(const std::vector<AffineBound>& bounds, bool take_largest);
AffineBound merge_bound(const std::optional<AffineBound>& current, const AffineBound& candidate, bool take_largest);
// a / b when b is non-zero and divides a.
std::optional<RatUniPoly> ratunipoly_exact_quotient(const RatUniPoly& a, const RatUniPoly& b);

}  // namespace veltrane::qzeil
