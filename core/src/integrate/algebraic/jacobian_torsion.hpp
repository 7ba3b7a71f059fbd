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
//                           order by repeated Cantor addition, at most
//                           min(B + 4, 2²⁰) additions (B the Weil bound
//                           (√p + 1)^(2g)); a prime passing the cap is
//                           skipped. The orders must agree prime by prime
//                           (away from p) on a candidate N < 2³², and
//                           N·D = 0 is then checked over ℚ
//   move_root_to_infinity   X = 1/(x − r), Y = y·X^(g+1): Y² = Q(X) of odd
//                           degree d − 1 when r is a simple root of P
//
// The search polls cancellation and the budget every 1024 additions; a stop
// answers Undecided, like every other refusal. Nothing here raises.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/primitive_divisor.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

inline constexpr std::uint64_t kJacobianAdditionCap = std::uint64_t{1} << 20;

TorsionVerdict jacobian_torsion_order(std::uint64_t exponent, const QPoly& radicand,
                                      const std::vector<ResiduePlace>& entries,
                                      const std::vector<ConjugatePoints>& components);
TorsionVerdict jacobian_torsion(const QPoly& coefficients, const std::vector<DivisorPoint>& points,
                                const std::vector<ConjugatePoints>& components);
std::optional<std::pair<QPoly, std::vector<DivisorPoint>>> move_root_to_infinity(
    const QPoly& radicand, const BigRat& root, const std::vector<DivisorPoint>& points);

}  // namespace veltrane
