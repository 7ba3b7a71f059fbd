#pragma once
// Polyhedral start systems for two polynomial equations in two variables.
//
// The Newton polygons (convex hulls of the supports) and their mixed area
// bound the number of isolated solutions with non-zero coordinates
// (Bernstein–Kushnirenko), often far below the Bézout number. The start
// cells come from a regular mixed subdivision: every support, with the
// origin added so that roots with a zero coordinate are counted too, is
// lifted by random heights; each mixed cell (an edge of each lifted lower
// hull sharing one inner normal) gives a binomial system whose roots are
// written in closed form, and the polyhedral homotopy of the cell carries
// them to roots of a start system Q with the same supports and random
// complex coefficients. The cells together hold every root of Q, so the
// γ-randomised linear homotopy from Q to the target reaches every isolated
// root.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.hpp"
#include "solver/homotopy_tracker.hpp"

namespace veltrane {

struct LatticePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const LatticePoint&) const = default;
};

struct HullEdge {
  LatticePoint start, end, direction;
  bool operator==(const HullEdge&) const = default;
};

// The terms' exponents (e₀, e₁) in term order; missing entries read 0.
std::vector<LatticePoint> support_points(const GbPoly& p);
// Andrew's monotone chain: with three or more distinct points a closed
// counter-clockwise list from the smallest point (repeated at the end),
// collinear boundary points dropped; otherwise the distinct points
// ascending.
std::vector<LatticePoint> convex_hull(std::vector<LatticePoint> points);
// One edge per hull entry, the last entry paired with the first.
std::vector<HullEdge> hull_edges(std::span<const LatticePoint> hull);
// area(P ⊕ Q) − area(P) − area(Q) of the hulls, at least 0.
std::uint64_t mixed_area(std::span<const LatticePoint> a, std::span<const LatticePoint> b);
// The mixed area of two polynomials over two variables; nothing otherwise.
std::optional<std::uint64_t> mixed_area_bound(std::span<const GbPoly> polys);
// Two polynomials whose mixed area is non-zero and below d₁·d₂.
bool use_polyhedral_start(std::span<const GbPoly> polys);

// One mixed cell: the roots of the common start system Q it supplies.
struct PolyhedralCell {
  std::vector<ComplexVec> start_points;
};
struct PolyhedralStart {
  // Q₁, Q₂ over two variables, complex coefficients.
  std::array<DoubleSystem::ComplexTerms, 2> start_system;
  std::vector<PolyhedralCell> cells;
  // The number of roots of Q: the mixed area of the supports with the
  // origin added.
  std::uint64_t expected_points = 0;
};

// The cells in the order found; no cells when the subdivision cannot be
// formed (a degenerate lifting on every try, supports too large for the
// pair search, more than max_points roots of Q, or a cell path that does
// not reach its end).
Result<PolyhedralStart, BudgetExceeded> polyhedral_start_system(const GbPoly& f1, const GbPoly& f2, std::uint64_t seed,
                                                                const TrackerSettings& settings,
                                                                std::uint64_t max_points);

}  // namespace veltrane
