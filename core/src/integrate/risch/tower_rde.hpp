#pragma once
// Particular solutions of the Risch differential equation D v + f·v = g
// over one tower level F = ℚ(x)(t) and over a radical extension F(θ),
// θⁿ = a, by a bounded ansatz.
//
// v is sought as P/Z: Z runs through at most seven candidate denominators
// built from the data (1, b, q, b·q, b², b²·q, b·q², b and q clearing the
// denominators of g and of f), P has degree ≤ 3 in t and ≤ B in x (one
// such polynomial per θ-coordinate), B ∈ [5, 48]. The equation becomes a
// linear system over ℚ; a solution is checked by substitution and returned
// only when the check holds exactly. No value is therefore a decline, never
// a proof that no solution exists. The elimination and the basis loops poll
// the budget and cancellation; a stop is returned as the stop.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/risch/radical_coords.hpp"

namespace veltrane {

template <class T>
struct TowerRdeOutcome {
  std::optional<T> value;
  std::optional<BudgetExceeded> stop;
};

// The largest t-degree of the numerator ansatz and the x-degree limits.
inline constexpr std::uint64_t kTowerRdeTDegree = 3;
inline constexpr std::uint64_t kTowerRdeMinBound = 5;
inline constexpr std::uint64_t kTowerRdeMaxBound = 48;

TowerRdeOutcome<TExpr> solve_rde_over_level(const TowerLevel& level, const TExpr& f, const TExpr& g, bool use_bound,
                                            std::uint64_t bound);
TowerRdeOutcome<RadCoords> solve_rde_over_tower(const TowerLevel& level, std::uint64_t n, const TExpr& a,
                                                const RadCoords& f, const RadCoords& g);

std::vector<TExpr> denominator_candidates(const TExpr& x_data, const TExpr& y_data);
TExpr texpr_denominator_poly(const TExpr& t);
TExpr texpr_monomial(std::uint64_t k, std::uint64_t j, const BigRat& c);
// The largest x-degree among the coefficients of t's numerator and
// denominator, at least 0.
std::int64_t texpr_x_degree(const TExpr& t);

}  // namespace veltrane
