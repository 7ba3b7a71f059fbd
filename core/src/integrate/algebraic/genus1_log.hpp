#pragma once
// The elementary antiderivatives on a genus-one curve y² = P(x) (P
// squarefree of degree 3 or 4) whose logarithmic part is one logarithm:
// ∫ f = g + c·log(u). Hermite reduction on the curve gives the algebraic
// part g and a remainder h with simple poles; the residues of h·dx form a
// divisor D; when D is torsion in the Jacobian (FIND-ORDER), the places
// are mapped to a Weierstrass model, the multiple n·L·D/G (L the residues'
// common denominator, G the gcd of the scaled residues, n the order of the
// sum on the model) is principal and the chord-and-tangent construction
// writes its function u as a product of line factors pulled back to x and
// y; then c = G/(n·L). The candidate is accepted only when c·u′/u equals h
// exactly on the curve (so that D(g + c·log u) = f is proved: the numeric
// check alone passes errors below its tolerance, such as a non-elementary
// part 10⁻⁸ times the logarithm's, or a whole integrand of size 10⁻¹⁰), and,
// simplified, passes the numeric derivative check at 0.3, 1.4, 2.7, 3.6,
// 4.9.
//
//   genus1_log             the antiderivative of f = [A, B] (A + B·y), or
//                          nothing: wrong genus or degree, no Hermite
//                          reduction, no torsion, no model (a residue at
//                          infinity on a quartic, a place over the point
//                          the quartic model is built at), a multiplicity
//                          past 64 bits, Σ|n·k| above 4096 line steps, or
//                          a failed exact or numeric check. A refusal
//                          proves nothing (no non-elementarity), nothing
//                          is raised; budget stops inside the parts it
//                          calls make it decline.
//   curve_element_to_expr  Σ gᵢ(x)·yⁱ as an expression (zero coefficients
//                          skipped; yⁱ as Pow(y, i) also for i = 1; the
//                          Integer 0 when nothing is left)
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// The largest Σ|n·k| of line-construction steps genus1_log takes on.
inline constexpr std::uint64_t kGenus1LineStepLimit = 4096;

std::optional<ExprId> genus1_log(const QPoly& P, const std::vector<RatFn>& f, ExprId x, ExprPool& pool);
ExprId curve_element_to_expr(const std::vector<RatFn>& g, ExprId y, ExprId x, ExprPool& pool);

}  // namespace veltrane
