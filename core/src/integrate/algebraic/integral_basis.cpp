// The basis of the integral closure of ℚ[x] in ℚ(x)[y]/(yⁿ − P) is
// diagonal: yⁱ is divisible by the places over a root of P of multiplicity
// m exactly ⌊i·m/n⌋ times. Integrality is certified from the
// characteristic polynomial of the element, whose coefficients follow from
// the power-sum traces by Newton's identities.
#include "integrate/algebraic/integral_basis.hpp"

#include <utility>

#include "base/panic.hpp"
#include "integrate/rational_integrate.hpp"

namespace veltrane {

std::vector<QPoly> qpoly_squarefree_by_multiplicity(const QPoly& p_in) {
  QPoly p = p_in;
  qpoly_trim(p);
  std::vector<QPoly> out;
  if (qpoly_degree(p) < 1) return out;
  QPoly dp = qpoly_derivative(p);
  qpoly_trim(dp);
  QPoly g = qpoly_gcd(p, dp);
  QPoly w = qpoly_divrem(p, g).first;
  while (true) {
    const QPoly y = qpoly_gcd(g, w);
    QPoly z = qpoly_divrem(w, y).first;
    qpoly_trim(z);
    out.push_back(std::move(z));
    if (qpoly_degree(g) < 1) break;
    g = qpoly_divrem(g, y).first;
    w = y;
    if (qpoly_degree(w) < 1) break;
  }
  return out;
}

RatFn alg_field_trace(const AlgField& field, const AlgElem& v) {
  const std::int64_t b = poly_degree<RatFnField>(field.q);
  RatFn t = RatFn::from_i64(0);
  AlgElem a = field.from_i64(1);
  const AlgElem alpha = field.reduce(AlgField::generator());
  for (std::int64_t i = 0; i < b; ++i) {
    const AlgElem c = field.mul(v, a);
    if (static_cast<std::size_t>(i) < c.size()) t = RatFn::add(t, c[static_cast<std::size_t>(i)]);
    if (i + 1 < b) a = field.mul(a, alpha);
  }
  return t;
}

bool is_integral_element(const std::vector<QPoly>& q, const CurveElement& w_in) {
  const AlgField field = AlgField::make(q);
  const auto b = static_cast<std::size_t>(poly_degree<RatFnField>(field.q));
  const AlgElem w = field.reduce(AlgElem(w_in.begin(), w_in.end()));
  std::vector<RatFn> ps(b + 1, RatFn::from_i64(0));
  AlgElem c = field.from_i64(1);
  for (std::size_t k = 1; k <= b; ++k) {
    c = field.mul(c, w);
    ps[k] = alg_field_trace(field, c);
  }
  std::vector<RatFn> e(b + 1, RatFn::from_i64(0));
  e[0] = RatFn::from_i64(1);
  for (std::size_t g = 1; g <= b; ++g) {
    RatFn s = RatFn::from_i64(0);
    for (std::size_t j = 1; j <= g; ++j) {
      RatFn term = RatFn::mul(e[g - j], ps[j]);
      if (j % 2 == 0) {
        QPoly num = scale_rationals_fold(term.num, BigRat(-1));
        qpoly_trim(num);
        term = RatFn::make(std::move(num), term.den);
      }
      s = RatFn::add(s, term);
    }
    const std::optional<RatFn> inv = RatFnField::inverse(RatFn::from_i64(static_cast<std::int64_t>(g)));
    if (!inv) panic("k≠0 is invertible in ℚ(x)");
    e[g] = RatFn::mul(s, *inv);
  }
  for (std::size_t g = 1; g <= b; ++g) {
    if (!e[g].num.empty() && qpoly_degree(e[g].den) != 0) return false;
  }
  return true;
}

std::optional<std::vector<CurveElement>> integral_basis(std::uint32_t n, const QPoly& p_in) {
  if (n <= 1) return std::nullopt;
  QPoly p = p_in;
  qpoly_trim(p);
  // yⁿ is not separable: no field to certify in.
  if (p.empty()) return std::nullopt;
  std::vector<QPoly> q(static_cast<std::size_t>(n) + 1);
  q[0] = qpoly_scale(p, BigRat(-1));
  q[n] = qpoly_one();
  const std::vector<QPoly> f = qpoly_squarefree_by_multiplicity(p);
  std::vector<CurveElement> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    QPoly d = qpoly_one();
    for (std::size_t k = 0; k < f.size(); ++k) {
      const std::uint64_t m = k + 1;
      const std::uint64_t e = static_cast<std::uint64_t>(i) * m / n;
      for (std::uint64_t r = 0; r < e; ++r) d = qpoly_mul(d, f[k]);
    }
    CurveElement w(static_cast<std::size_t>(i) + 1, RatFn::from_i64(0));
    // yⁱ itself (dᵢ = 1) is integral: y is a root of the monic yⁿ − P.
    const bool plain_power = qpoly_degree(d) == 0;
    w.back() = RatFn::make(qpoly_one(), d);
    if (!plain_power && !is_integral_element(q, w)) return std::nullopt;
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace veltrane
