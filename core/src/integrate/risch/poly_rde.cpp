// y′ + k·f·y = g for polynomial y, by back substitution from the top degree.
//
// Comparing the coefficients of x^(i+W) (W = deg f) gives
//   (i+W+1)·y_(i+W+1) + Σ_j k·f_j·y_(i+W−j) = g_(i+W),
// in which y_i (j = W) is the only unknown once the higher ones are known.
// Only g's coefficients of degree ≥ W are used; the exact check of the
// whole equation afterwards rejects a g without polynomial solution.
#include "integrate/risch/poly_rde.hpp"

#include <vector>

#include "base/panic.hpp"
#include "integrate/risch/index_coeff.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

// Both solvers run the same steps, over ℚ and over K: settle the zero cases, fix the degree of y,
// fill its coefficients downwards, then substitute y back. For k = 1, f = 2x, g = 2x² + 1 the loop
// finds y = x, and 1 + 2x² matches g; g = 2x² leads to the same y but fails the check.
// split_constant_factor stands apart and works on expressions.
std::optional<QPoly> solve_poly_rde(std::int64_t k, std::span<const BigRat> f_in, std::span<const BigRat> g_in) {
  QPoly f(f_in.begin(), f_in.end()), g(g_in.begin(), g_in.end());
  qpoly_trim(f);
  qpoly_trim(g);
  if (g.empty()) return QPoly{};
  if (f.empty()) return qpoly_integrate(g);
  // Placed after the zero cases, so k = 0 is accepted when f or g vanishes.
  if (k == 0) panic("solve_poly_rde called with k=0: caller bug");
  const std::int64_t W = qpoly_degree(f), n = qpoly_degree(g);
  const std::int64_t Y = n - W;
  if (Y < 0) return std::nullopt;
  const BigRat kk(static_cast<long>(k));
  std::vector<BigRat> kf(f.size());
  for (std::size_t j = 0; j < f.size(); ++j) kf[j] = kk * f[j];
  // Nonzero because f is trimmed and k ≠ 0, which the division by c below needs.
  const BigRat c = kf.back();
  QPoly y(static_cast<std::size_t>(Y + 1));
  BigRat t;
  for (std::int64_t i = Y; i >= 0; --i) {
    BigRat w = g[static_cast<std::size_t>(i + W)];
    // The y′ term exists only up to the degree of y; past Y there is no coefficient to read.
    if (i + W + 1 <= Y) w -= BigRat(static_cast<long>(i + W + 1)) * y[static_cast<std::size_t>(i + W + 1)];
    for (std::int64_t j = 0; j < W; ++j) {
      // j < W makes m > i, so y_m has already been computed by the downward loop.
      const std::int64_t m = i + W - j;
      if (m > Y || kf[static_cast<std::size_t>(j)] == 0) continue;
      mpq_mul(t.get_mpq_t(), kf[static_cast<std::size_t>(j)].get_mpq_t(), y[static_cast<std::size_t>(m)].get_mpq_t());
      w -= t;
    }
    y[static_cast<std::size_t>(i)] = w / c;
  }
  qpoly_trim(y);
  QPoly dy;
  if (y.size() >= 2) dy = collect_index_times_coeff(std::span<const BigRat>(y).subspan(1));
  QPoly sum = qpoly_add(dy, qpoly_scale(qpoly_mul(f, y), kk));
  qpoly_trim(sum);
  if (sum != g) return std::nullopt;
  return y;
}

// Three outcomes must stay apart: an error means undecided, an empty optional proves that no
// polynomial solution exists, and a value is the solution, possibly the zero polynomial.
KResult<std::optional<KPoly>> solve_poly_rde_k(const NumberField& field, std::int64_t k, const KPoly& f_in,
                                               const KPoly& g_in) {
  const KPoly f = kpoly_normalize(f_in), g = kpoly_normalize(g_in);
  if (g.empty()) return std::optional<KPoly>{KPoly{}};
  if (f.empty()) return std::optional<KPoly>{kpoly_integrate(field, g)};
  if (k == 0) panic("solve_poly_rde_k called with k=0: caller bug");
  const auto W = static_cast<std::int64_t>(f.size()) - 1;
  const auto n = static_cast<std::int64_t>(g.size()) - 1;
  const std::int64_t Y = n - W;
  if (Y < 0) return std::optional<KPoly>{};
  const QPoly kk = field.from_i64(k);
  std::vector<QPoly> kf;
  kf.reserve(f.size());
  for (const QPoly& fj : f) kf.push_back(field.mul(kk, fj));
  // One inverse serves every step, and its failure leaves as the error, not as an empty optional.
  KResult<QPoly> inv = field.inv(kf.back());
  if (!inv) return err(std::move(inv).error());
  KPoly y(static_cast<std::size_t>(Y + 1));
  for (std::int64_t i = Y; i >= 0; --i) {
    QPoly w = field.reduce(g[static_cast<std::size_t>(i + W)]);
    if (i + W < Y) {
      w = field.sub(w, field.mul(field.from_i64(i + W + 1), y[static_cast<std::size_t>(i + W + 1)]));
    }
    for (std::int64_t j = 0; j < W; ++j) {
      const std::int64_t m = i + W - j;
      if (m > Y || qpoly_is_zero(kf[static_cast<std::size_t>(j)])) continue;
      w = field.sub(w, field.mul(kf[static_cast<std::size_t>(j)], y[static_cast<std::size_t>(m)]));
    }
    y[static_cast<std::size_t>(i)] = field.mul(w, *inv);
  }
  y = kpoly_normalize(std::move(y));
  const KPoly sum = kpoly_add(field, kpoly_derivative(field, y), kpoly_scale(field, kpoly_mul(field, f, y), kk));
  if (!kpoly_eq(sum, g)) return std::optional<KPoly>{};
  return std::optional<KPoly>{std::move(y)};
}

// The two parts multiply back to e: 3·z·sin(x) with var x gives (3·z, sin(x)), and 3·z gives (3·z,
// 1). Only the top-level factors are sorted; a factor that mixes both kinds goes whole to the
// variable part.
std::pair<ExprId, ExprId> split_constant_factor(ExprId e, ExprId var, ExprPool& pool) {
  const ExprId one = pool.integer(1);
  // The reference is taken after the pool call for 1 and last read before build can add a product,
  // so it does not span an insertion.
  const ExprNode& n = pool.get(e);
  if (kind_of(n) != NodeKind::Mul) {
    if (is_free_of(pool, e, var)) return {e, one};
    return {one, e};
  }
  std::vector<ExprId> free, bound;
  for (ExprId a : std::get<node::Mul>(n).args) (is_free_of(pool, a, var) ? free : bound).push_back(a);
  if (free.empty()) return {one, e};
  auto build = [&](std::vector<ExprId>& v) {
    if (v.empty()) return one;
    if (v.size() == 1) return v.front();
    return pool.mul(std::move(v));
  };
  const ExprId c = build(free);
  const ExprId b = build(bound);
  return {c, b};
}

}  // namespace veltrane
