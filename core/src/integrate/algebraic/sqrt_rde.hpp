#pragma once
// ∫ B(x)·√P(x) dx for a radicand of degree 3 or more, through the Risch
// differential equation on y² = P.
//
// d/dx (b·√P) = (b′ + (P′/2P)·b)·√P, so b·√P is an antiderivative exactly
// when the rational function b solves b′ + (P′/2P)·b = B over ℚ(x). The
// route asks solve_rde_rational first, then its own complete ansatz
// b = A/E (E = gcd(den, den′) of the weight's denominator, deg A bounded):
// 2P·(A′E − AE′) + P′EA = Q, Q = 2P·E²·num/den, solved exactly; an
// inconsistent system, or a Q that is no polynomial, proves that no b
// exists, and a solution is proved by substituting it back. Without an
// algebraic part the residue divisor of B·y dx decides: residue
// components go to Trager's ℚ-basis criterion (residue_basis_linear or
// residue_basis_quadratic), an empty certified divisor with a proved
// unsolvable equation proves non-elementarity, and rational places go to
// FIND-ORDER and, when torsion, to the torsion logarithm by Coates'
// construction (genus2_torsion_log).
//
// Only three verdicts are proofs (NonElementary): a non-torsion residue
// component, the empty divisor with the unsolvable equation, a non-torsion
// divisor. Every other end is NotImplemented with a text naming what was
// left open ("NotDecided: …" where a torsion question stays open).
//
//   sqrt_rde_input   P and B read exactly (the first three refusals)
//   sqrt_rde_algebraic_part  b·√P from solve_rde_rational alone
//   sqrt_rde_ansatz  the bounded ansatz: solved (A, E), proved unsolvable
//                    or not decided (P not squarefree, deg A above 512,
//                    a system past kSqrtRdeMaxCells cells)
//   sqrt_rde_solve   the augmented system by FLINT's reduced echelon form:
//                    inconsistent exactly when a pivot sits in the
//                    right-hand column; free unknowns 0
//   curve_genus      "on y² = P, deg P = d squarefree ⇒ genus g"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// The largest degree of A the ansatz tries (513 unknowns), and the most
// cells (rows × columns) of its system: a radicand of huge degree keeps
// the unknowns few but not the equations.
inline constexpr std::int64_t kSqrtRdeMaxDegree = 512;
inline constexpr std::int64_t kSqrtRdeMaxCells = std::int64_t{1} << 22;

// B·√P integrated; at most one step ("alg_integral_part_sqrt", or the
// torsion logarithm's own) is appended to log. Errors: NotImplemented or
// NonElementary with the texts of the verdicts, or a budget stop.
Result<ExprId, IntegrateError> alg_integral_part_sqrt(ExprId B, ExprId P, ExprId g, ExprId var, ExprPool& pool,
                                                      DerivationLog& log);

struct SqrtRdeInput {
  QPoly p;
  RatFn b;
};
// P as a polynomial (an expression with a constant denominator is read as
// one too), B as a rational function, deg P ≥ 3; otherwise the refusal of
// the first failing check, in this order: P, B, the degree.
Result<SqrtRdeInput, IntegrateError> sqrt_rde_input(ExprId B, ExprId P, ExprId var, const ExprPool& pool);

// b·g when solve_rde_rational finds b for b′ + (P′/2P)·b = B, with the step
// "alg_integral_part_sqrt" (before B, after b·g) pushed; nothing otherwise.
std::optional<ExprId> sqrt_rde_algebraic_part(const SqrtRdeInput& in, ExprId B, ExprId g, ExprId var, ExprPool& pool,
                                              DerivationLog& log);

struct SqrtRdeStatus {
  enum class Kind : std::uint8_t { Solved = 0, Unsolvable = 1, NotDecided = 2 };
  Kind kind = Kind::NotDecided;
  QPoly a;  // Solved: b = a/e
  QPoly e;
};
// The bounded ansatz; a budget stop before or after the exact solve is an
// error (the budget text).
Result<SqrtRdeStatus, IntegrateError> sqrt_rde_ansatz(const QPoly& p, const RatFn& b);

// rows × (n + 1) augmented entries, row-major (n coefficients, then the
// right-hand side); nothing when inconsistent.
std::optional<std::vector<BigRat>> sqrt_rde_solve(std::vector<BigRat> entries, std::size_t rows, std::size_t n);

std::string curve_genus(const QPoly& p);

}  // namespace veltrane
