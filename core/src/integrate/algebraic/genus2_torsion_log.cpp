// The torsion logarithm of a genus-two (in general odd-degree) square-root
// integral through Coates' construction, checked numerically.
#include "integrate/algebraic/genus2_torsion_log.hpp"

#include "integrate/algebraic/coates.hpp"
#include "integrate/algebraic/numeric_derivative_check.hpp"
#include "integrate/algebraic/primitive_divisor.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

std::optional<ExprId> genus2_coates_torsion_log(const QPoly& p_in, const std::vector<ResiduePlace>& places,
                                                std::uint64_t order, const std::vector<RatFn>& integrand, ExprId var,
                                                ExprPool& pool, DerivationLog& steps) {
  QPoly p = p_in;
  qpoly_trim(p);
  const std::int64_t degree = qpoly_degree(p);
  if (degree < 1 || degree % 2 == 0 || order == 0) return std::nullopt;
  // The finite places scaled to the primitive divisor, k times; nothing when
  // there is no finite place or every residue is zero.
  const BigInt k(static_cast<unsigned long>(order));
  const std::optional<PrimitiveDivisor> prim = primitive_divisor_from_residues(places, {}, k);
  if (!prim || prim->points.empty()) return std::nullopt;
  const std::optional<ExprId> h = coates(p, prim->points, var, pool);
  if (!h) return std::nullopt;
  BigRat c(prim->g, BigInt(prim->l * k));
  c.canonicalize();
  const ExprId candidate = pool.mul({rational_to_expr(pool, c), pool.func("log", {*h})});
  const ExprId f = simplify(candidate, pool).value;
  if (!numeric_derivative_check(f, integrand, p, var, pool)) return std::nullopt;
  steps.push(DerivationStep{"genus2_coates_torsion_log", pool.func("sqrt", {qpoly_to_expr(p, var, pool)}), f, {}});
  return f;
}

}  // namespace veltrane
