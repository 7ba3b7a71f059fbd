// Simplified values, integer bounds and integer roots of linear factors.
#include "sum/term_helpers.hpp"

#include <algorithm>
#include <variant>

#include "simplify/simplify.hpp"

namespace veltrane {

ExprId simplify_value(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

std::optional<std::int64_t> integer_node_i64(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || !i->value.fits_slong_p()) return std::nullopt;
  return i->value.get_si();
}

std::vector<std::int64_t> linear_integer_roots(const UniPolyFactorization& f, std::int64_t lo, std::int64_t hi) {
  std::vector<std::int64_t> out;
  for (const auto& entry : f.factors) {
    const UniPoly& factor = entry.first;
    if (factor.degree() != 1) continue;
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(factor.poly);
    BigRat root(-c[0], c[1]);
    root.canonicalize();
    if (root.get_den() != 1 || !root.get_num().fits_slong_p()) continue;
    const long v = root.get_num().get_si();
    if (lo <= v && v <= hi) out.push_back(v);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace veltrane
