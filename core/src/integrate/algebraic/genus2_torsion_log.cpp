// The torsion logarithm of a genus-two (in general odd-degree) square-root
// integral through Coates' construction, checked numerically.
#include "integrate/algebraic/genus2_torsion_log.hpp"

#include <cmath>

#include "integrate/algebraic/coates.hpp"
#include "integrate/algebraic/numeric_derivative_check.hpp"
#include "integrate/algebraic/primitive_divisor.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// The value of e at the first of the check points, then of their negatives,
// where P > 1e-6 and e has a finite nonzero value.
std::optional<double> g2_value_where_real(ExprId e, const QPoly& p, ExprId var, const ExprPool& pool) {
  for (double sign : {1.0, -1.0}) {
    for (double x : kCheckPointsSix) {
      double px = 0.0;
      for (std::size_t i = p.size(); i-- > 0;) px = px * (sign * x) + p[i].get_d();
      if (!(px > 1e-6)) continue;
      const std::optional<double> v = eval_check_f64(e, var, pool, sign * x);
      if (v && std::isfinite(*v) && *v != 0) return v;
    }
  }
  return std::nullopt;
}

}  // namespace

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
  std::optional<ExprId> h = coates(p, prim->points, var, pool);
  if (!h) return std::nullopt;
  // h is determined up to a constant factor: its sign is taken so that h is
  // positive at the first check point where the curve is real, and so is
  // the logarithm there (log(−h) = log(h) + iπ has the same derivative).
  if (std::optional<double> v = g2_value_where_real(*h, p, var, pool); v && *v < 0) {
    h = pool.mul({pool.integer(-1), *h});
  }
  BigRat c(prim->g, BigInt(prim->l * k));
  c.canonicalize();
  const ExprId candidate = pool.mul({rational_to_expr(pool, c), pool.func("log", {*h})});
  const ExprId f = simplify(candidate, pool).value;
  if (!numeric_derivative_check(f, integrand, p, var, pool)) return std::nullopt;
  steps.push(DerivationStep{"genus2_coates_torsion_log", pool.func("sqrt", {qpoly_to_expr(p, var, pool)}), f, {}});
  return f;
}

}  // namespace veltrane
