#pragma once
// Coates' construction: a function f on y² = P(x), P of odd degree 2g + 1
// (one place at infinity), whose divisor is a given principal divisor
// D = Σ mᵢ·((xᵢ, yᵢ) − ∞), or nothing when D is not principal.
//
// The work runs on the monic model Y² = F(X), X = lc·x, Y = lc^g·y (lc the
// leading coefficient of P). The points are added one unit of multiplicity
// at a time to a reduced divisor in Mumford form (u, v); after each
// composition one reduction step brings deg u back to at most g. Every step
// records the function that relates the old and the new divisor:
//   - a point meeting its opposite in the divisor cancels it at the cost of
//     the factor X − X₀ (div(X − X₀) = (X₀, Y₀) + (X₀, −Y₀) − 2∞);
//   - a reduction with u·u′ = F − v² replaces D by the opposite of the
//     points (u′, v) at the cost of (Y − v(X))/u′;
//   - a negative multiplicity adds the opposite point and divides by X − X₀
//     (or removes the point when it is in the divisor already).
// The invariant is D_added = (u, v) + div(num_poly·Π(Y − vᵢ)/den_poly), so D
// is principal exactly when u ends as a constant, and then the recorded
// factors, mapped back to x and √P, are f (determined up to a constant).
//
// The work is linear in Σ|mᵢ|: more than 4096 units of multiplicity are
// refused, and the budget is polled before every unit step (a stop answers
// nothing; the caller sees the stop through the budget itself).
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/algebraic/primitive_divisor.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

inline constexpr std::uint64_t kCoatesMaxMultiplicity = 4096;

struct CoatesState {
  QPoly u{BigRat(1)};  // monic: the X-coordinates of the reduced divisor
  QPoly v;             // deg v < deg u, v² ≡ F (mod u)
  QPoly num_poly{BigRat(1)};
  QPoly den_poly{BigRat(1)};
  std::vector<QPoly> factors;       // vᵢ, each standing for the factor Y − vᵢ(X)
  const QPoly* radicand = nullptr;  // the monic F, borrowed
  std::uint64_t genus = 0;
};

// f as an expression in x and sqrt(P(x)); nothing when P has even degree or
// degree below 3, a point of nonzero multiplicity is off the curve, Σ|mᵢ|
// exceeds kCoatesMaxMultiplicity, a step finds the divisor inconsistent, D
// is not principal, or the budget stops the construction.
std::optional<ExprId> coates(const QPoly& p, const std::vector<DivisorPoint>& points, ExprId x, ExprPool& pool);

// One unit of the point (X, Y) of the monic model added to the divisor;
// false when the divisor turns out inconsistent.
bool mumford_add_point(CoatesState& state, const BigRat& X, const BigRat& Y);
// The composition alone: u times (T − X), v adjusted so that v² ≡ F still
// holds modulo the new u.
bool mumford_compose_point(CoatesState& state, const BigRat& X, const BigRat& Y);
// One root X taken out of u (X must be a root), v reduced modulo the new u.
void mumford_remove_point(CoatesState& state, const BigRat& X);
// Reduction steps until deg u ≤ g.
bool mumford_reduce(CoatesState& state);

QPoly linear_factor(const BigRat& X);  // T − X
// p(c·T): the coefficients pᵢ·cⁱ, trimmed.
QPoly qpoly_scale_variable(const QPoly& p, const BigRat& c);

}  // namespace veltrane
