#pragma once
// Squarefree parts of univariate integer polynomials and the squarefree
// product of a set of them: the polynomials whose real roots are exactly the
// distinct roots of their inputs. The integer content is whatever FLINT's
// gcd and exact division leave; only the roots matter to the callers (root
// isolation, cylindrical decomposition, the factor split of triangular sets).

#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

// p divided by gcd(p, p′) until that gcd is constant; the zero polynomial
// and constants come back as copies. The variable is p's. Each FLINT gcd
// and quotient is charged first (charge_flint_gcd): the budget's refusal,
// or with no wall-clock limit the refusal of one call predicted to run
// longer than a poll may wait.
Result<UniPoly, BudgetExceeded> squarefree_part(const UniPoly& p);

// A squarefree polynomial in var whose roots are the distinct roots of the
// non-zero inputs (the lcm of their squarefree parts); the constant 1 when
// no input is non-zero. All inputs must be in var. Charged as
// squarefree_part is.
Result<UniPoly, BudgetExceeded> squarefree_lcm(const std::vector<UniPoly>& polys, ExprId var);

}  // namespace veltrane
