#pragma once
// Elements of a radical extension E = F(θ), θⁿ = a, of one transcendental
// tower level F = ℚ(x)(t), held as θ-coordinates, and the exact linear
// algebra that turns an identity in F or E with unknown rational constants
// into a system over ℚ.
//
// The level's derivation is carried by TowerLevel: D t = η·t on an
// exponential level, D t = η on a logarithmic one. Every operation that
// differentiates takes the level and differs between the kinds only in the
// derivation it calls, so one body serves both.
//
// θ-coordinates: a vector of TExpr, entry i the coefficient of θⁱ. Inputs
// may have any length (missing entries are zero); the vectors returned here
// have exactly n entries, zeros included.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "flint/rational_rref_solve.hpp"
#include "integrate/risch/tower.hpp"

namespace veltrane {

struct TowerLevel {
  enum class Kind : std::uint8_t { Exp = 0, Log = 1 };
  Kind kind = Kind::Exp;
  RatFn eta;  // D t = η·t (Exp) or D t = η (Log)

  TExpr derivative(const TExpr& a) const {
    return kind == Kind::Exp ? texpr_derivative_exp(eta, a) : texpr_derivative_log(eta, a);
  }
};

// The simple radical extension F(θ), θⁿ = a, of one tower level: the level
// data, the radicand and the degree. Its element arithmetic is in
// radical_ext.hpp.
struct RadicalExt {
  TowerLevel level;
  TExpr a;
  std::uint64_t n = 1;

  // A degree of zero panics "RadicalExt: degree n must be ≥ 1".
  static RadicalExt make(TowerLevel level, TExpr a, std::uint64_t n);
};

using RadCoords = std::vector<TExpr>;

// The first min(n, len v) entries of v, zeros after: exactly n entries.
RadCoords pad_coords(std::size_t n, const RadCoords& v);
// D a / a, nothing when a is zero.
std::optional<TExpr> texpr_log_derivative(const TowerLevel& level, const TExpr& a);
std::optional<TExpr> radicand_log_derivative(const RadicalExt& ext);
// D p with D θ = (D a/(n·a))·θ as n coordinates; nothing when a is zero.
std::optional<RadCoords> radical_coords_derivative(const TowerLevel& level, const TExpr& a, std::size_t n,
                                                   const RadCoords& p);
// p·q reduced by θⁿ = a, n entries.
RadCoords radical_coords_mul(const TExpr& a, std::size_t n, const RadCoords& p, const RadCoords& q);
// The product p·q formed as the canonical quotient of the two products.
TExpr texpr_product(const TExpr& p, const TExpr& q);

// lcm(a, b), not made monic; a zero operand gives the other.
QPoly level_qpoly_lcm(const QPoly& a, const QPoly& b);
// lcm over ℚ(x); an empty operand gives the other.
FieldPoly<RatFnField> poly_lcm(const FieldPoly<RatFnField>& a, const FieldPoly<RatFnField>& b);

// A linear system over ℚ: one row per equation, one entry per unknown.
struct RationalSystem {
  std::vector<std::vector<BigRat>> rows;
  std::vector<BigRat> rhs;
};
// Σ cₘ·Tₘ = d in F with unknown rationals cₘ, cleared of denominators in t
// and then in x: one equation per coefficient of tᵉxʰ, ordered by e, then h.
RationalSystem coefficient_equations(const std::vector<TExpr>& terms, const TExpr& d);
// The polynomials behind those equations: for each power e of t, the
// x-polynomial of every term (terms[e][m]) and of d (target[e]) over the
// common denominator λ(t)·lₑ(x), so that the equation of tᵉxʰ reads
// Σ cₘ·coefficient h of terms[e][m] = coefficient h of target[e]. The same
// denominators serve xʲ·Tₘ, whose polynomials are those of Tₘ shifted by j.
struct CoefficientPolys {
  std::vector<std::vector<QPoly>> terms;
  std::vector<QPoly> target;
};
CoefficientPolys coefficient_polys(const std::vector<TExpr>& terms, const TExpr& d);
// Σ cₘ·Lₘ = g in E: the equations of each θ-coordinate in turn.
RationalSystem radical_rde_system(const std::vector<RadCoords>& columns, const RadCoords& g, std::size_t n);

// The solution of exact Gauss–Jordan elimination with pivots by column order
// and free unknowns 0. Systems of 16 to 1023 unknowns are solved modulo a
// prime with Dixon lifting and an exact certificate (rational_rref_solve),
// others by the elimination over ℚ itself. Both poll the budget and
// cancellation; a stop is returned as the stop.
struct RationalSolve {
  std::optional<std::vector<BigRat>> solution;  // nothing: inconsistent (or stopped)
  std::optional<BudgetExceeded> stop;
};
RationalSolve rational_linear_solve(std::vector<std::vector<BigRat>> rows, std::vector<BigRat> rhs, std::size_t n);
// The same for a system given by the non-zero entries of its rows (columns
// below n; the same solution): rows of one unknown are solved and
// substituted first (single_row_cascade), and the size of what remains
// chooses between the two ways.
struct SparseRationalSystem {
  std::vector<SparseRationalRow> rows;
  std::vector<BigRat> rhs;
};
RationalSolve rational_linear_solve_sparse(SparseRationalSystem sys, std::size_t n);

}  // namespace veltrane
