// The antiderivative of a polynomial by expansion (see the header).
#include "integrate/polynomial_antiderivative.hpp"

#include <vector>

#include "integrate/integrand_tests.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

// Keeps three outcomes apart: a budget stop met during the expansion is passed on as an error,
// every other failed conversion is an empty optional, and success holds the expression.
Result<std::optional<ExprId>, IntegrateError> polynomial_antiderivative(ExprId expr, ExprId var, ExprPool& pool) {
  if (!is_polynomial_in_var(expr, var, pool)) return std::optional<ExprId>{};
  Result<RatTermMap, ConversionError> terms = expr_to_rat_poly_terms(expr, var, pool);
  if (!terms.ok()) {
    if (terms.error().budget) return err(budget_error_text(*terms.error().budget));
    return std::optional<ExprId>{};  // a parameter, a float, an exponent past 32 bits
  }
  std::vector<ExprId> out;
  out.reserve(terms->size());
  for (const auto& [k, c] : *terms) {
    // Widening k before adding one keeps the largest exponent from wrapping to 0, which would be
    // the divisor below. For 6·x^2, k1 is 3 and q is 2.
    const std::uint64_t k1 = std::uint64_t{k} + 1;
    BigRat q = c / BigRat(BigInt(static_cast<unsigned long>(k1)));
    const ExprId power = k1 == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(k1)));
    out.push_back(mul_by_coefficient(pool, rational_to_expr(pool, q), power));
  }
  // An empty map gives the antiderivative 0, not a decline.
  if (out.empty()) return std::optional<ExprId>{pool.integer(0)};
  if (out.size() == 1) return std::optional<ExprId>{out.front()};
  return std::optional<ExprId>{pool.add(std::move(out))};
}

}  // namespace veltrane
