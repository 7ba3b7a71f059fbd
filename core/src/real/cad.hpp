#pragma once
// The building blocks of the cylindrical algebraic decomposition.
//
//   cad_project     the projection of a polynomial set along one variable:
//                   the resultant of each polynomial with its derivative and
//                   of each pair, normalised, ascending by ExprId. It adds
//                   neither leading coefficients nor the inputs.
//   cad_lift        the isolating intervals (RootInterval, sorted by lo) of
//                   the distinct real roots of a polynomial set in one
//                   variable; cad_lift_unipolys does the same for
//                   polynomials already converted (a decision procedure that
//                   substituted a sample point calls it).
//   root_bound      a rational B with every real root strictly inside
//                   (−B, B), so the two ends of a line are never roots.
//   rational_midpoint, int_poly_eval_at: exact sample points and exact
//                   values there.
//
// squarefree_part and squarefree_lcm live with the univariate polynomials
// (poly/squarefree_part.hpp). Every failure is a CadError value; nothing is
// returned partially.

#include <span>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "poly/real_roots.hpp"
#include "poly/squarefree_part.hpp"
#include "poly/uni_poly.hpp"
#include "real/real_errors.hpp"

namespace veltrane {

Result<std::vector<ExprId>, CadError> cad_project(std::span<const ExprId> polys, ExprId elim_var, ExprPool& pool);

Result<std::vector<RootInterval>, CadError> cad_lift(std::span<const ExprId> polys, ExprId main_var,
                                                     const ExprPool& pool);
// The intervals of the distinct real roots of the non-zero polys (all in
// var); none when every input is zero or there is none.
Result<std::vector<RootInterval>, CadError> cad_lift_unipolys(const std::vector<UniPoly>& polys, ExprId var);

// 2 + (|c₀| + … + |c_{d−1}|)/|c_d| for degree d ≥ 1; 1 for constants and 0.
BigRat root_bound(const UniPoly& p);
BigRat rational_midpoint(const BigRat& a, const BigRat& b);
// p(r) exactly, by Horner's rule; 0 for the zero polynomial.
BigRat int_poly_eval_at(const UniPoly& p, const BigRat& r);

}  // namespace veltrane

#include <map>
#include <optional>

#include "logic/formula.hpp"

namespace veltrane {

// Deciding a closed sentence over the reals with at most two quantifiers
// (ground, Qx. φ(x) or Qx Qy. φ(x, y), φ a Boolean combination of polynomial
// relations with rational constants). The real lines are cut at the real
// roots of the sentence's polynomials and φ is evaluated exactly at rational
// samples and, where a non-strict relation can hold only there, at the
// algebraic roots. Where an answer would need arithmetic with irrational
// algebraic numbers the procedure refuses rather than guess. A witness (the
// bound variables' rational values) is given only for an existential outcome
// found at rational points; a universal sentence never has one.
using CadWitness = std::map<ExprId, BigRat>;
struct CadDecision {
  bool truth = false;
  std::optional<CadWitness> witness;
};

Result<CadDecision, CadError> cad_decide(ExprId expr, ExprPool& pool);
Result<CadDecision, CadError> cad_decide_sentence(const Formula& formula, ExprPool& pool);

}  // namespace veltrane
