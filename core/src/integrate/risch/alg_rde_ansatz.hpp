#pragma once
// The exact ansatz of the Risch differential equation D(v) + f·v = g over
// ℚ(x)(α): for a chosen denominator D and degree N, v = Σ cᵢₖ·(xᵏ/D)·αⁱ
// with rational unknowns cᵢₖ (i < deg q, k ≤ N, numbered i·(N+1) + k),
// coefficients compared over ℚ, the system solved exactly (free unknowns
// 0) and the candidate checked by substitution.
//
// Solved carries a checked v; Inconsistent proves that no v of this shape
// exists (for this D and N only); CheckFailed means the candidate did not
// satisfy the equation; Stopped carries the budget or cancellation stop
// that cut the elimination short.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/risch/alg_field.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

struct AnsatzOutcome {
  enum class Kind : std::uint8_t { Solved = 0, Inconsistent = 1, CheckFailed = 2, Stopped = 3 };
  Kind kind;
  AlgElem v;                             // Solved only
  std::optional<BudgetExceeded> budget;  // Stopped only
};

// d nonzero; n the degree of the defining polynomial.
AnsatzOutcome alg_rde_ansatz_solve(const AlgField& field, const AlgElem& f, const AlgElem& g, const QPoly& d,
                                   std::uint64_t big_n, std::size_t n);

// The basis elements (xᵏ/d)·αⁱ and their images D(e) + f·e, kept per i for
// k = 0, 1, … so that the ansätze of one denominator and growing degrees
// share them. extend computes the missing ones up to k = big_n; after a
// budget or cancellation stop the lists are incomplete and unusable.
struct AnsatzImages {
  QPoly d;
  std::size_t n;
  std::vector<std::vector<AlgElem>> basis;   // basis[i][k]
  std::vector<std::vector<AlgElem>> images;  // images[i][k]
  std::optional<BudgetExceeded> extend(const AlgField& field, const AlgElem& f, std::uint64_t big_n);
};
// The ansatz of degree big_n from images extended at least that far: the
// same system, solution and outcome as alg_rde_ansatz_solve.
AnsatzOutcome alg_rde_ansatz_solve_from(const AlgField& field, const AlgElem& f, const AlgElem& g,
                                        const AnsatzImages& all, std::uint64_t big_n);

// a·b over their monic gcd (leading coefficient lc(a)·lc(b)).
QPoly qpoly_lcm(const QPoly& a, const QPoly& b);
// xᵏ.
QPoly qpoly_monomial(std::uint64_t k);

}  // namespace veltrane
