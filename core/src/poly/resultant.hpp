#pragma once
// Eliminating a variable between two polynomial expressions with integer
// coefficients.
//
// resultant(p, q, x) leaves the whole elimination to FLINT's multivariate
// resultant: every symbol of p and q becomes a polynomial variable, and the
// result is a polynomial in the symbols other than x. One and two variables
// of moderate degree take modular routes, which poll the budget; the
// multivariate library call, which nothing interrupts, is first weighed
// against the wall-clock limit. subresultant_prs(p, q,
// x) computes the subresultant remainder sequence of two univariate
// polynomials in x with exact integer arithmetic on coefficient vectors.
// Both return their value with a derivation log of one step.
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "kernel/log.hpp"
#include "poly/multipoly.hpp"
#include "poly/poly_errors.hpp"

namespace veltrane {

// Integer coefficients, lowest degree first, no trailing zero (the zero
// polynomial is empty).
using IntVec = std::vector<BigInt>;

struct ResultantResult {
  ExprId value;
  DerivationLog log;
};

struct SubresultantResult {
  std::vector<ExprId> sequence;
  DerivationLog log;
};

Result<ResultantResult, ResultantError> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool);
Result<SubresultantResult, ResultantError> subresultant_prs(ExprId p, ExprId q, ExprId var, ExprPool& pool);

// The modular routes of resultant (resultant_modular.cpp), each giving the
// value FLINT's multivariate resultant gives. Nothing when an input has
// degree below 1 in the eliminated variable (those keep FLINT's own
// conventions) or the dense sizes would be too large.
// FLINT's univariate resultant over ℤ, as a constant polynomial.
std::optional<FlintPoly> resultant_univariate_fmpz(const FlintPoly& p, const FlintPoly& q);
// Terms over two variables; eliminates position elim (0 or 1). The result
// is a polynomial in the other variable. The work is charged for its bytes
// before it starts and polls the budget per prime, per 16384 column values and per
// 256 points: a stop gives nothing, with the stop in *stop when it is given.
std::optional<FlintPoly> resultant_bivariate_modular(const MultiTerms& p, const MultiTerms& q, std::size_t elim,
                                                     std::optional<BudgetExceeded>* stop = nullptr);

// The free symbols of expr (bound variables included) in ascending id order,
// the order in which the pool created them.
std::vector<ExprId> default_poly_vars(ExprId expr, const ExprPool& pool);

// The pseudo-remainder of A by B: lc(B)^(deg A - deg B + 1)·A reduced by B.
// Nothing for a zero B or when a leading coefficient of the reduction is not
// divisible by lc(B); a copy of A when deg A < deg B.
std::optional<IntVec> int_vec_prem(const IntVec& a, const IntVec& b);
// Every coefficient divided exactly by d; nothing for d = 0 or an inexact
// division.
std::optional<IntVec> int_vec_exact_div(const IntVec& v, const BigInt& d);

}  // namespace veltrane
