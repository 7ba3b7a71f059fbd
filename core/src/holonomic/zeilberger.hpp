#pragma once
// Zeilberger's creative telescoping: for a proper hypergeometric F(n, k),
// polynomials a_0(n), …, a_J(n) and a rational certificate R(n, k) with
//
//   Σ_{i=0..J} a_i(n)·F(n+i, k) = G(n, k+1) − G(n, k),   G = R·F,
//
// returned only after the identity has been re-checked exactly in
// ℚ(n)(k). The statement is the identity in k alone; whether a recurrence
// for Σ_k F(n, k) follows over a range is the boundary analysis's question.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "holonomic/holonomic_errors.hpp"
#include "holonomic/qfield.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The bounds of the grid of candidates (order J, degree d of x(k)); both at
// least 1.
struct ZeilbergerOpts {
  std::uint64_t max_order = 4;
  std::uint64_t max_degree = 16;
};

struct ZeilbergerRelation {
  // a_0(n), …, a_J(n): integer polynomials in n without a common integer
  // factor, the leading coefficient of a_J positive.
  std::vector<ExprId> coeffs;
  std::uint64_t order = 0;
  // R(n, k), scaled to these coefficients.
  ExprId certificate = 0;
  // Every lower order had all of its degrees probed (and refused) first.
  bool order_is_minimal = false;
  // Candidates visited per order, order 1 first, the answer included.
  std::vector<std::uint64_t> probes;
  // One step "zeilberger_certificate" from the summand to the certificate.
  DerivationLog steps;
};

// The search over the grid, cheapest first by 3·(J − 1) + d (the smaller J
// first at equal cost), or order by order when `minimal`. The budget is
// checked at every candidate and every pivot column; a stop ends the search
// with SearchExhausted carrying the BudgetExceeded.
Result<ZeilbergerRelation, HolonomicError> zeilberger(ExprId term, ExprId n, ExprId k, ExprPool& pool,
                                                      const ZeilbergerOpts& opts, bool minimal);
// G = R·F, simplified.
ExprId zeilberger_mul_simplify(const ZeilbergerRelation& relation, ExprId term, ExprPool& pool);

// Gauss–Jordan elimination over ℚ(n), the pivot of each column taken in the
// first row at or below the pivot position with a non-zero entry: the
// solution with the unknowns of the columns that never held a pivot set to
// 0, or none when the system is inconsistent. One right-hand side per row,
// rows of equal length. Checks the budget at every pivot column and polls
// it row by row.
Result<std::optional<std::vector<QFieldElem>>, BudgetExceeded> qfield_linear_solve(
    std::vector<std::vector<QFieldElem>> rows, std::vector<QFieldElem> rhs);

// The exact check of a relation: Σ_i coeffs[i]·ratios[i] = R(k+1)·ρ − R in
// ℚ(n)(k), with ratios[i] = F(n+i, k)/F(n, k) and ρ = F(n, k+1)/F(n, k).
// Polls the budget between its products.
Result<bool, BudgetExceeded> zeilberger_identity_holds(const std::vector<RatUniPoly>& coeffs,
                                                       const std::vector<QFieldFrac>& ratios, const QFieldFrac& rho,
                                                       const QFieldFrac& certificate);

}  // namespace veltrane
