// Univariate integer polynomial to expression: one term per non-zero
// coefficient, ascending degree.
#include "poly/uni_poly.hpp"

namespace veltrane {

// The index in coeffs is the power, so {3, 0, -1} gives the terms 3 and -1·var^2; an empty or
// all-zero vector gives no terms, which the caller must handle.
std::vector<ExprId> collect_fmpz_poly_terms(const std::vector<BigInt>& coeffs, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < coeffs.size(); ++k) {
    const BigInt& c = coeffs[k];
    if (c == 0) continue;
    if (k == 0) {
      terms.push_back(pool.intern(node::Integer{c}));
      continue;
    }
    // Degree 1 uses var itself, so no power with exponent 1 is built.
    const ExprId power = k == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(k)));
    if (c == 1)
      terms.push_back(power);
    else if (c == -1)
      terms.push_back(pool.mul({pool.integer(-1), power}));
    else
      terms.push_back(pool.mul({pool.intern(node::Integer{c}), power}));
  }
  return terms;
}

ExprId int_poly_to_expr(const UniPoly& p, ExprPool& pool) {
  std::vector<ExprId> terms = collect_fmpz_poly_terms(fmpz_poly_coeffs_to_vec(p.poly), p.var, pool);
  // The zero polynomial leaves no terms and becomes the integer 0; a single term is returned bare,
  // so add gets at least two operands.
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace veltrane
