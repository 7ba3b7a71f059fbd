// The EllipticPi and logarithm candidates of the higher-kind elliptic
// ansatz (see the header). The pole and scan arithmetic is the sample code
// shared with the other curve checks.

#include "integrate/algebraic/elliptic_pi_terms.hpp"

#include <cmath>

#include "eval/eval_f64.hpp"
#include "integrate/algebraic/box_search.hpp"
#include "integrate/algebraic/f64_constant.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

std::vector<PolePair> pole_characteristics(const std::vector<double>& poles, const std::vector<double>& real_roots,
                                           ExprId phi, ExprId x, const ExprPool& pool) {
  // Each resulting pair holds a pole abscissa first and its EllipticPi characteristic second; the
  // functions below rely on that order.
  return sin_square_reciprocal_samples(poles, real_roots, phi, x, pool);
}

// Appends one simplified term per pair, in pair order, and leaves what out already holds. Only the
// characteristic is used, not the abscissa.
void elliptic_pi_terms(const std::vector<PolePair>& pairs, ExprId phi, ExprId m, ExprPool& pool,
                       std::vector<ExprId>& out) {
  for (const auto& [a, n] : pairs) {
    (void)a;
    const ExprId term = pool.func("EllipticPi", {recognize_f64_constant(pool, n), phi, m});
    out.push_back(simplify(term, pool).value);
  }
}

std::vector<double> branch_points_of_poles(const std::vector<PolePair>& pairs, ExprId phi, ExprId x,
                                           const ExprPool& pool) {
  return repeated_sin_square_abscissae(pairs, phi, x, pool);
}

// Gives log(x − c), plus log(√P + v) when v = √P(c) is finite and positive. For P = x³ + 1 and c =
// 2, v = 3, so the terms are log(x − 2) and log(√P + 3). With v > 0 the second argument stays
// positive wherever √P is real.
std::vector<ExprId> branch_point_log_terms(ExprId sqrt_p, ExprId x, ExprPool& pool, double c) {
  std::vector<ExprId> out{pool.func("log", {pool.add({x, recognize_f64_constant(pool, -c)})})};
  const std::optional<double> v = eval_f64_at(sqrt_p, x, c, pool);
  if (v && std::isfinite(*v) && *v > 0) {
    out.push_back(pool.func("log", {pool.add({sqrt_p, recognize_f64_constant(pool, *v)})}));
  }
  return out;
}

}  // namespace veltrane
