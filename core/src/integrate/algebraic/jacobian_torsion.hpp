#pragma once
// Whether a divisor class on y² = P(x) (genus at least 2) has finite order,
// from its orders in the Jacobians over the fields of p elements at up to
// four good primes p < 200, confirmed by exact arithmetic over ℚ.
//
//   jacobian_torsion_order  from the residue places (those at infinity are
//                           ignored) and conjugate components: scaled to the
//                           primitive integral divisor, an even-degree model
//                           moved to an odd one through a rational root
//   jacobian_torsion        the search on an odd-degree model: each prime's
//                           order, the least n with n·D = 0 when it is at
//                           most min(B + 4, 2²⁰) (B the Weil bound
//                           (√p + 1)^(2g)), by baby steps and giant steps
//                           over the Weil interval or over 1 … cap,
//                           whichever is narrower (the order repeated
//                           Cantor addition would find); a prime passing
//                           the cap is skipped. The orders
//                           must agree prime by prime (away from p) on a
//                           candidate N < 2³², and N·D = 0 is then checked
//                           over ℚ (Undecided when the multiples there grow
//                           past kMumfordCoefficientBitLimit bits)
//   jacobian_order_mod_p    the search's step at one odd prime p < 2³²: the
//                           order of the divisor's reduction, or Failed
//                           when p is unusable for it (bad reduction, a
//                           denominator divisible by p, a point off the
//                           reduced curve, a component not split into
//                           distinct roots) or the cap is passed, or Stopped
//   candidate_torsion_order the one order consistent with the records
//                           (p, order at p), prime by prime away from p:
//                           Torsion(N) for a candidate N < 2³², NonTorsion
//                           when the records contradict each other or N
//                           passes 2⁶⁴, Undecided for fewer than two records
//                           or N from 2³² on
//   move_root_to_infinity   X = 1/(x − r), Y = y·X^(g+1): Y² = Q(X) of odd
//                           degree d − 1 when r is a simple root of P
//
// The search polls cancellation and the budget every 1024 additions (a
// scalar multiple counts as 128); a stop answers Undecided, like every
// other refusal. Nothing here raises.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/primitive_divisor.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

inline constexpr std::uint64_t kJacobianAdditionCap = std::uint64_t{1} << 20;

struct PrimeOrder {
  enum class Outcome : std::uint8_t { Order, Failed, Stopped };
  Outcome outcome = Outcome::Failed;
  std::uint64_t order = 0;  // Order only
};

TorsionVerdict jacobian_torsion_order(std::uint64_t exponent, const QPoly& radicand,
                                      const std::vector<ResiduePlace>& entries,
                                      const std::vector<ConjugatePoints>& components);
TorsionVerdict jacobian_torsion(const QPoly& coefficients, const std::vector<DivisorPoint>& points,
                                const std::vector<ConjugatePoints>& components);
PrimeOrder jacobian_order_mod_p(const QPoly& coefficients, const std::vector<DivisorPoint>& points,
                                const std::vector<ConjugatePoints>& components, std::uint64_t p);
TorsionVerdict candidate_torsion_order(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& records);
std::optional<std::pair<QPoly, std::vector<DivisorPoint>>> move_root_to_infinity(
    const QPoly& radicand, const BigRat& root, const std::vector<DivisorPoint>& points);

}  // namespace veltrane
