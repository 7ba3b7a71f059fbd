// One reduction step removes the highest power Vᵐ (m ≥ 2) of the
// denominator of a component a: with D = U·Vᵐ, G = B/V^(m−1) and
// B ≡ (num(a)·U⁻¹)·(eᵢ·V − (m−1)·V′)⁻¹ mod V, the part of a over Vᵐ
// cancels in a − (G′ + eᵢ·G). A step that does not lower the degree of the
// repeated part gcd(D, D′) of the denominator ends the component (its whole
// degree may grow by the simple factors of P that eᵢ brings in); the
// squarefree test and the identity check catch an unfinished reduction.
#include "integrate/algebraic/hermite_curve.hpp"

#include "integrate/algebraic/integral_basis.hpp"
#include "integrate/risch/alg_field.hpp"
#include "integrate/risch/number_field.hpp"
#include "poly/partial_fractions.hpp"

namespace veltrane {
namespace {

// The inverse of u modulo v (reduced first), or nothing.
std::optional<QPoly> hcurve_invmod(const QPoly& u, const QPoly& v) {
  const NumberField k{v};
  KResult<QPoly> r = k.inv(u);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// deg gcd(D, D′): the degree the reduction removes.
std::int64_t hcurve_repeated_degree(const QPoly& d) { return qpoly_degree(qpoly_gcd(d, qpoly_derivative(d))); }

RatFn hcurve_mul(const RatFn& a, const RatFn& b) {
  return RatFn::make(qpoly_mul(a.num, b.num), qpoly_mul(a.den, b.den));
}

}  // namespace

std::optional<std::pair<std::vector<RatFn>, std::vector<RatFn>>> hermite_curve(std::uint32_t n, const QPoly& p_in,
                                                                               const std::vector<RatFn>& f) {
  if (n < 2) return std::nullopt;
  QPoly p = p_in;
  qpoly_trim(p);
  const std::optional<std::vector<CurveElement>> basis = integral_basis(n, p);
  if (!basis) return std::nullopt;
  const AlgField field = AlgField::radical(n, p);
  std::vector<QPoly> d(n, qpoly_one());
  for (std::uint32_t i = 0; i < n; ++i) {
    const CurveElement& w = (*basis)[i];
    if (w.size() >= static_cast<std::size_t>(i) + 1) d[i] = w[i].den;
  }
  QPoly dp = qpoly_derivative(p);
  qpoly_trim(dp);
  std::vector<RatFn> g(n, RatFn::from_i64(0)), h(n, RatFn::from_i64(0));
  for (std::uint32_t i = 0; i < n; ++i) {
    const RatFn c = i < f.size() ? f[i] : RatFn::from_i64(0);
    if (c.is_zero()) continue;
    RatFn a = hcurve_mul(c, RatFn::from_poly(d[i]));
    RatFn e = hcurve_mul(RatFn::make(QPoly{BigRat(static_cast<long>(i))}, QPoly{BigRat(static_cast<long>(n))}),
                         RatFn::make(dp, p));
    if (qpoly_degree(d[i]) > 0) e = RatFn::add(e, RatFn::neg(RatFn::make(qpoly_derivative(d[i]), d[i])));
    RatFn gs = RatFn::from_i64(0);
    const std::int64_t cap = 4 * qpoly_degree(a.den) + 7;
    for (std::int64_t step = 0; step <= cap; ++step) {
      const std::vector<QPoly> sq = qpoly_squarefree_by_multiplicity(a.den);
      if (sq.empty()) break;
      std::size_t pick = 0;
      for (std::size_t k = sq.size(); k-- > 1;) {
        if (qpoly_degree(sq[k]) >= 1) {
          pick = k;
          break;
        }
      }
      if (pick == 0) break;
      const QPoly& v = sq[pick];
      const auto m = static_cast<std::uint32_t>(pick + 1);
      const QPoly u = qpoly_divrem(a.den, qpoly_pow(v, m)).first;
      const std::optional<QPoly> ui = hcurve_invmod(u, v);
      if (!ui) return std::nullopt;
      const QPoly r = qpoly_rem(qpoly_mul(a.num, *ui), v);
      QPoly dv = qpoly_derivative(v);
      qpoly_trim(dv);
      const RatFn hh = RatFn::add(RatFn::make(qpoly_mul(e.num, v), e.den),
                                  RatFn::neg(RatFn::from_poly(qpoly_scale(dv, BigRat(static_cast<long>(m - 1))))));
      const std::optional<QPoly> hden = hcurve_invmod(hh.den, v);
      if (!hden) return std::nullopt;
      const QPoly hbar = qpoly_rem(qpoly_mul(hh.num, *hden), v);
      const std::optional<QPoly> hbi = hcurve_invmod(hbar, v);
      if (!hbi) return std::nullopt;
      const QPoly b = qpoly_rem(qpoly_mul(r, *hbi), v);
      if (b.empty()) break;
      const RatFn gg = RatFn::make(b, qpoly_pow(v, m - 1));
      gs = RatFn::add(gs, gg);
      const RatFn next = RatFn::add(a, RatFn::neg(RatFn::add(gg.derivative(), hcurve_mul(e, gg))));
      // Progress is a smaller repeated part of the denominator: eᵢ·G brings
      // in the simple factors of P, so the whole degree may grow.
      const bool progress = next.is_zero() || hcurve_repeated_degree(next.den) < hcurve_repeated_degree(a.den);
      a = next;
      if (!progress) break;
    }
    const RatFn inv_d = RatFn::make(qpoly_one(), d[i]);
    g[i] = hcurve_mul(gs, inv_d);
    h[i] = hcurve_mul(a, inv_d);
  }
  for (const RatFn& hi : h) {
    if (qpoly_degree(qpoly_gcd(hi.den, qpoly_derivative(hi.den))) > 0) return std::nullopt;
  }
  AlgElem fe(f.begin(), f.end());
  poly_trim<RatFnField>(fe);
  AlgElem sum =
      field.add(field.derivative(field.reduce(AlgElem(g.begin(), g.end()))), field.reduce(AlgElem(h.begin(), h.end())));
  if (!alg_poly_eq(sum, fe)) return std::nullopt;
  return std::pair<std::vector<RatFn>, std::vector<RatFn>>{std::move(g), std::move(h)};
}

}  // namespace veltrane
