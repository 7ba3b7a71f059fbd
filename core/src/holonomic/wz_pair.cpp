// The check of a Wilf–Zeilberger pair: F(n+1, k) − F(n, k) = G(n, k+1) −
// G(n, k).
//
// First both differences are simplified and compared, structurally and as
// rational functions of n and k. The simplifier does not merge shifted
// binomials or gammas, so a pair of hypergeometric terms is then checked
// through the quotient R = G/F: when F and G have the same exponential
// factors and their gamma factors cancel up to integer shifts, R is
// rational and the identity divided by F reads
//   F(n+1, k)/F(n, k) − 1 = R(n, k+1)·F(n, k+1)/F(n, k) − R(n, k),
// an equation in ℚ(n)(k) checked exactly.
#include <algorithm>
#include <utility>

#include "holonomic/boundary.hpp"
#include "kernel/subs.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

ExprId wz_difference(ExprId e, ExprId var, ExprId shifted, ExprPool& pool) {
  SubsMapping m;
  m.emplace(var, shifted);
  const ExprId moved = simplify(subs(e, m, pool), pool).value;
  return simplify(pool.add({moved, pool.mul({e, pool.integer(-1)})}), pool).value;
}

// The gamma factors of g/f collected by (a, b, fractional part of c); each
// group must have exponents summing to zero and becomes a product of
// Pochhammer quotients against its first member's argument.
std::optional<QFieldFrac> wz_gamma_quotient(const HolonomicTerm& f, const HolonomicTerm& g) {
  std::vector<std::vector<GammaFactor>> groups;
  auto add = [&](GammaFactor x) {
    for (std::vector<GammaFactor>& grp : groups) {
      const GammaFactor& h = grp.front();
      if (h.a == x.a && h.b == x.b && BigRat(h.c - x.c).get_den() == 1) {
        grp.push_back(std::move(x));
        return;
      }
    }
    groups.push_back({std::move(x)});
  };
  for (const GammaFactor& x : g.gammas) add(x);
  for (GammaFactor x : f.gammas) {
    x.e = -x.e;
    add(std::move(x));
  }
  QFieldFrac acc = qfield_frac_one();
  for (const std::vector<GammaFactor>& grp : groups) {
    std::int64_t total = 0;
    for (const GammaFactor& x : grp) total += x.e;
    if (total != 0) return std::nullopt;
    const GammaFactor& base = grp.front();
    const QFieldPoly x0 = affine_form_to_poly({base.a, base.b, base.c});
    for (const GammaFactor& x : grp) {
      const BigRat shift = x.c - base.c;
      if (x.e == 0 || shift == 0) continue;
      if (!shift.get_num().fits_slong_p()) return std::nullopt;
      Result<QFieldFrac, HolonomicError> r = gamma_shift_ratio(x0, shift.get_num().get_si());
      if (!r.ok()) return std::nullopt;
      if (x.e > kHolonomicMaxPower || x.e < -kHolonomicMaxPower) return std::nullopt;
      std::optional<QFieldFrac> p = qfield_frac_pow(*r, x.e);
      if (!p) return std::nullopt;
      acc = qfield_frac_mul(acc, *p);
    }
  }
  return acc;
}

bool wz_hypergeometric_pair(ExprId f, ExprId g, ExprId n, ExprId k, ExprPool& pool) {
  Result<HolonomicTerm, HolonomicError> tf = parse_holonomic_term(f, n, k, pool);
  Result<HolonomicTerm, HolonomicError> tg = parse_holonomic_term(g, n, k, pool);
  if (!tf.ok() || !tg.ok() || tf->rational.is_zero()) return false;
  if (tf->z != tg->z || tf->w != tg->w) return false;
  std::optional<QFieldFrac> gammas = wz_gamma_quotient(*tf, *tg);
  if (!gammas) return false;
  std::optional<QFieldFrac> r = qfield_frac_div(tg->rational, tf->rational);
  if (!r) return false;
  const QFieldFrac ratio = qfield_frac_mul(*r, *gammas);
  Result<QFieldFrac, HolonomicError> nr = n_shift_ratio(*tf, 1);
  Result<QFieldFrac, HolonomicError> kr = k_shift_ratio(*tf);
  if (!nr.ok() || !kr.ok()) return false;
  const QFieldFrac lhs = qfield_frac_sub(*nr, qfield_frac_one());
  const QFieldFrac rhs = qfield_frac_sub(qfield_frac_mul(qfield_frac_shift(ratio, 1), *kr), ratio);
  return qfield_frac_sub(lhs, rhs).num.is_zero();
}

}  // namespace

bool verify_wz_pair(ExprId f, ExprId g, ExprId n, ExprId k, ExprPool& pool) {
  const ExprId n1 = simplify(pool.add({n, pool.integer(1)}), pool).value;
  const ExprId k1 = simplify(pool.add({k, pool.integer(1)}), pool).value;
  const ExprId h = wz_difference(f, n, n1, pool);
  const ExprId p = wz_difference(g, k, k1, pool);
  if (h == p) return true;
  std::optional<QFieldFrac> hf = expr_to_qfield_frac(h, n, k, pool);
  std::optional<QFieldFrac> pf = expr_to_qfield_frac(p, n, k, pool);
  if (hf && pf && qfield_frac_sub(*hf, *pf).num.is_zero()) return true;
  return wz_hypergeometric_pair(f, g, n, k, pool);
}

}  // namespace veltrane
