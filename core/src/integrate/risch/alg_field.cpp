// Arithmetic and the derivation of ℚ(x)(α) = ℚ(x)[y]/(q).
//
// Sums and products are reduced modulo q by long division over ℚ(x); the
// inverse is the Bézout cofactor of a in gcdex(a, q). Differentiating
// q(x, α) = 0 gives q_x + q_y·D(α) = 0, so D(α) = −q_x·q_y⁻¹ mod q, and an
// element differentiates as D(Σ cᵢαⁱ) = Σ cᵢ′αⁱ + (Σ i·cᵢαⁱ⁻¹)·D(α).
#include "integrate/risch/alg_field.hpp"

#include <utility>

#include "base/panic.hpp"

namespace veltrane {
namespace {

// Term cᵢyⁱ lands at index i − 1 with its numerator scaled by i and its denominator kept. A
// constant or zero input gives the empty element.
AlgElem alg_y_derivative(const AlgElem& c) {
  AlgElem out;
  for (std::size_t i = 1; i < c.size(); ++i) {
    out.push_back(RatFn::make(qpoly_scale(c[i].num, BigRat(static_cast<unsigned long>(i))), c[i].den));
  }
  return out;
}

// Differentiates the coefficients only, with y held fixed. The top one may become 0, as for a
// monic q, so callers pass the result through reduce or add.
AlgElem alg_x_derivative(const AlgElem& c) {
  AlgElem out;
  out.reserve(c.size());
  for (const RatFn& r : c) out.push_back(r.derivative());
  return out;
}

#ifndef NDEBUG
bool alg_is_normal(const AlgElem& a) {
  for (const RatFn& r : a) {
    if (r.den.empty() || r.den.back() != 1) return false;
    if (!r.num.empty() && r.num.back() == 0) return false;
  }
  return true;
}
#endif

}  // namespace

AlgField AlgField::make(const std::vector<QPoly>& coeffs) {
  AlgField f;
  for (const QPoly& c : coeffs) f.q.push_back(RatFn::from_poly(c));
  // Leading zeros must go before the size test, since size stands for degree + 1 here and in
  // reduce.
  poly_trim<RatFnField>(f.q);
  if (f.q.size() < 2) panic("AlgField: the defining polynomial must have degree at least 1");
  // reduce, inv and mul all read f.q, so q is complete before this point, and dalpha comes last.
  // For q = y² − x: a = −1, b = 2y, b⁻¹ = y/(2x), hence D(α) = α/(2x).
  const AlgElem a = f.reduce(alg_x_derivative(f.q));
  const AlgElem b = f.reduce(alg_y_derivative(f.q));
  const std::optional<AlgElem> binv = f.inv(b);
  if (!binv) panic("q is separable (squarefree, char 0): q_y is invertible mod q");
  f.dalpha = f.mul(f.neg(a), *binv);
  return f;
}

AlgField AlgField::radical(unsigned n, const QPoly& a) {
  std::vector<QPoly> coeffs(static_cast<std::size_t>(n) + 1);
  coeffs[0] = qpoly_scale(a, BigRat(-1));
  coeffs[n] = qpoly_one();
  return make(coeffs);
}

AlgElem AlgField::generator() { return AlgElem{RatFn::from_i64(0), RatFn::from_i64(1)}; }

AlgElem AlgField::reduce(const AlgElem& a) const {
  AlgElem r = a;
  poly_trim<RatFnField>(r);
  if (r.size() < q.size()) return r;
  return poly_divrem<RatFnField>(r, q).second;
}

AlgElem AlgField::reduce(RatFn r) const { return reduce(AlgElem{std::move(r)}); }

AlgElem AlgField::from_i64(std::int64_t n) const { return reduce(RatFn::from_i64(n)); }

AlgElem AlgField::add(const AlgElem& a, const AlgElem& b) const { return reduce(poly_add<RatFnField>(a, b)); }

AlgElem AlgField::mul(const AlgElem& a, const AlgElem& b) const { return reduce(poly_mul<RatFnField>(a, b)); }

AlgElem AlgField::neg(const AlgElem& a) const {
  return reduce(poly_scale<RatFnField>(a, RatFn::neg(RatFn::from_i64(1))));
}

// From s·a + t·q = g with g = 1, s is the inverse modulo q. s is not divided by g, so this relies
// on poly_gcdex giving a monic gcd.
std::optional<AlgElem> AlgField::inv(const AlgElem& a) const {
  auto [g, s, t] = poly_gcdex<RatFnField>(a, q);
  if (g.size() != 1) return std::nullopt;  // zero, or a factor shared with q
  return reduce(s);
}

std::optional<AlgElem> AlgField::pow(const AlgElem& a, std::int64_t n) const {
  // Checked first, which also keeps the negation of n below from overflowing.
  if (n < -kMaxRischExponent || n > kMaxRischExponent) return std::nullopt;
  if (n == 0) return from_i64(1);
  AlgElem base = reduce(a);
  if (n < 0) {
    std::optional<AlgElem> b = inv(base);
    if (!b) return std::nullopt;
    base = std::move(*b);
    n = -n;
  }
  AlgElem acc = from_i64(1);
  // Reads the bits of n from the lowest: n = 5 multiplies acc by a, skips a², then multiplies by
  // a⁴. Leaving before the squaring saves a product that would not be used.
  while (true) {
    if (n & 1) acc = mul(acc, base);
    n >>= 1;
    if (n == 0) break;
    base = mul(base, base);
  }
  return acc;
}

// Needs dalpha, so it works only once make has finished. For a = α, u is zero and w is D(α)
// itself.
AlgElem AlgField::derivative(const AlgElem& a) const {
  const AlgElem u = alg_x_derivative(a);
  const AlgElem w = mul(alg_y_derivative(a), dalpha);
  return add(u, w);
}

bool alg_poly_eq(const AlgElem& a, const AlgElem& b) {
#ifndef NDEBUG
  if (!alg_is_normal(a) || !alg_is_normal(b)) panic("alg_poly_eq: operand not in normal form");
#endif
  return poly_eq<RatFnField>(a, b);
}

}  // namespace veltrane
