#pragma once
// The rewrites integration by parts cleans its new integrands with: powers
// of square roots, products and quotients of roots, square factors under a
// root, roots in denominators, and like terms with different rational
// coefficients; with the two occurrence tests and small utilities they share.
//
// All are pure functions of their arguments and the pool: a rewrite that
// does not apply returns its input (or says so). A square-root node is a
// Func "sqrt" of one argument. merge_sqrt_factors and extract_square_factors
// take factors out of roots as if every radicand were non-negative, and
// split_sqrt_quotients picks a sign split by numeric evidence: the caller
// accepts a rewritten integrand only after comparing it numerically with the
// original, and verifies its final antiderivative.

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The points the numeric comparisons bind the variable to, in this order.
inline constexpr std::array<double, 10> kPartsCheckPoints = {0.1237,  -0.1237, 0.3719,  -0.3719, 0.6113,
                                                             -0.6113, 1.4231,  -1.4231, 2.8123,  -2.8123};
// Two values agree when |a − b| ≤ 1e-9·(1 + max(|a|, |b|)).
bool parts_values_agree(double a, double b);
// The f64 value of e with only var bound, when it exists and is finite.
std::optional<double> parts_eval_at(ExprId e, ExprId var, double at, const ExprPool& pool);

// e contains x through Add, Mul and Func arguments and Pow operands (x may be
// any node, a square root too); false for every other node kind.
bool parts_contains(ExprId e, ExprId x, const ExprPool& pool);
// Integer 1 for none, the single id, or their Mul.
ExprId product_of(const std::vector<ExprId>& factors, ExprPool& pool);
ExprId negate_simplified(ExprId e, ExprPool& pool);
// (the product of the Integer and Rational factors, the product of the
// others) for a Mul; (value, 1) for a number; (1, e) otherwise.
std::pair<BigRat, ExprId> split_rational_coefficient(ExprId e, ExprPool& pool);
// Terms of a sum with the same rest gathered, their coefficients added.
ExprId collect_rational_like_terms(ExprId e, ExprPool& pool);
// sqrt(a)^n as a^(n quo 2)·sqrt(a)^(n rem 2) for |n| ≥ 2, integer powers of
// products and of powers distributed and merged.
ExprId normalize_sqrt_powers(ExprId e, ExprPool& pool);
// The square-root nodes of e, once each in order of discovery; a root is not
// searched further.
void collect_sqrt_nodes(ExprId e, const ExprPool& pool, std::vector<ExprId>& out);
// The roots whose argument depends on var (an outer root before the roots in
// its argument).
void collect_dependent_sqrt_nodes(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out);
// Several roots of one product merged into one root of the cancelled
// product of their radicands, with a power of var taken out of it when every
// term of the radicand holds one. None when it does not apply.
std::optional<ExprId> merge_sqrt_factors(ExprId e, ExprId var, ExprPool& pool);
// merge_sqrt_factors at every product, bottom-up.
ExprId merge_sqrt_products(ExprId e, ExprId var, ExprPool& pool);
// (S, R) with P = S²·R from the integer factorisation of the polynomial P;
// none below degree 2 or without a repeated factor.
std::optional<std::pair<ExprId, ExprId>> split_square_part(ExprId P, ExprId var, ExprPool& pool);
// sqrt(S²·R) as S·sqrt(R) wherever a radicand has a square part.
ExprId extract_square_factors(ExprId e, ExprId var, ExprPool& pool);
// Whether sqrt(r) = sqrt(n)·sqrt(d)^(-1) at every check point where both are
// finite, and at how many points they were compared.
std::pair<bool, std::size_t> sqrt_quotient_agrees(ExprId r, ExprId n, ExprId d, ExprId var, ExprPool& pool);
// sqrt(n/d) as sqrt(n)·sqrt(d)^(-1) with the sign split the samples support.
ExprId split_sqrt_quotients(ExprId e, ExprId var, ExprPool& pool);
// (a + b·√R)^(-k) as ((a − b·√R)/(a² − b²·R))^k, for a single root.
ExprId rationalize_sqrt_denominators(ExprId e, ExprPool& pool);

}  // namespace veltrane
