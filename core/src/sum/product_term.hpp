#pragma once
// The building blocks of products ∏ q(k) of a rational function q ∈ ℚ(k)
// whose numerator and denominator split into linear factors over ℤ: the
// reading of a term as an exact fraction (unlike the summation parser,
// symbols other than k are refused, and every subterm is simplified first),
// the clearing of denominators, and the closed forms of the product of one
// factorised integer polynomial from powers and gamma quotients.

#include <set>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "poly/factor_z.hpp"
#include "poly/uni_poly.hpp"
#include "sum/hypergeometric_term.hpp"
#include "sum/sum_errors.hpp"

namespace veltrane {

// L·P as an integer polynomial, L ≥ 1 the lcm of the denominators of P's
// non-zero coefficients (1 for zero and for integer coefficients).
struct ClearedPoly {
  UniPoly poly;
  BigInt multiplier;
};

// q(k) in normal form, or UnsupportedShape; a budget stop during a large
// power comes back with the stop set. A polynomial (like a power) past
// degree 65,536 is refused before it is formed.
Result<RatUniFrac, ProductError> term_to_rational_in_k(ExprPool& pool, ExprId term, ExprId k);
Result<ClearedPoly, ProductError> product_clear_denominators(const RatUniPoly& p, ExprId var);
// ∏_{k=lo}^{hi} (c·∏ f^J), n = hi − lo + 1 already simplified:
// c^n · ∏ a^(n·J)·(Γ(hi + 1 + r)/Γ(lo + r))^J for the factors a·k + b,
// r = b/a. For an integer r whose root −r is in `sign_split` (the caller's
// choice: the range lies below the root, or reaches it from below) the
// gamma quotient is the sign-split ((−1)^n·Γ(1 − lo − r)/Γ(−hi − r))^J
// instead. The forward form has no gamma at a pole for a range above the
// root (lo > −r), the sign-split one for a range below it (hi < −r); a range
// that holds the root puts a gamma of either at a pole.
Result<ExprId, ProductError> product_factor_definite(ExprPool& pool, const UniPolyFactorization& f, ExprId lo,
                                                     ExprId hi, ExprId n, const std::set<BigInt>& sign_split = {});
// F(k) with F(k+1)/F(k) = c·∏ f(k)^J: c^k · ∏ a^(k·J)·Γ(k + b/a)^J.
Result<ExprId, ProductError> product_factor_indefinite(ExprPool& pool, const UniPolyFactorization& f, ExprId k);

// A ProductError carrying a budget stop.
ProductError product_budget_stop(BudgetExceeded stop);

}  // namespace veltrane
