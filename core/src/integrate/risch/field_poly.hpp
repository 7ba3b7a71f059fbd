#pragma once
// Dense univariate polynomials over an exact coefficient field, written once
// for every field the Risch code computes in: ℚ (QField), ℚ(x) (RatFnField)
// and a transcendental tower level ℚ(x)(t) (TowerField, in tower.hpp).
//
// A FieldPoly<F> is a vector of F elements, lowest degree first. Every
// result is trimmed (no trailing zero; the zero polynomial is empty);
// operands need not be. A coefficient field is a struct of static functions:
//
//   Elem                 the element type (every value canonical)
//   zero(), one()        the units
//   is_zero(a)           the zero test
//   add, sub, mul, neg   field arithmetic
//   inverse(a)           a⁻¹, nothing for zero
//
// The operations are pure: no shared state, no budget checks. Callers bound
// the degrees.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// The largest |n| an integer power of a field element may have in the Risch
// code: powers are taken by square-and-multiply and refused beyond this, so
// an exponent read from an expression cannot make a conversion run for hours.
inline constexpr std::int64_t kMaxRischExponent = 10000;

struct QField {
  using Elem = BigRat;
  static Elem zero() { return BigRat(0); }
  static Elem one() { return BigRat(1); }
  static bool is_zero(const Elem& a) { return a == 0; }
  static Elem add(const Elem& a, const Elem& b) { return a + b; }
  static Elem sub(const Elem& a, const Elem& b) { return a - b; }
  static Elem mul(const Elem& a, const Elem& b) { return a * b; }
  static Elem neg(const Elem& a) { return -a; }
  static std::optional<Elem> inverse(const Elem& a) {
    if (a == 0) return std::nullopt;
    return BigRat(1 / a);
  }
};

struct RatFnField {
  using Elem = RatFn;
  static Elem zero() { return RatFn::from_i64(0); }
  static Elem one() { return RatFn::from_i64(1); }
  static bool is_zero(const Elem& a) { return a.num.empty(); }
  static Elem add(const Elem& a, const Elem& b) { return RatFn::add(a, b); }
  static Elem sub(const Elem& a, const Elem& b) { return RatFn::add(a, RatFn::neg(b)); }
  static Elem mul(const Elem& a, const Elem& b) { return RatFn::mul(a, b); }
  static Elem neg(const Elem& a) { return RatFn::neg(a); }
  static std::optional<Elem> inverse(const Elem& a) {
    if (a.num.empty()) return std::nullopt;
    return RatFn::make(a.den, a.num);
  }
};

template <class F>
using FieldPoly = std::vector<typename F::Elem>;

template <class F>
void poly_trim(FieldPoly<F>& p) {
  while (!p.empty() && F::is_zero(p.back())) p.pop_back();
}

template <class F>
std::int64_t poly_degree(const FieldPoly<F>& p) {
  for (std::size_t i = p.size(); i > 0; --i) {
    if (!F::is_zero(p[i - 1])) return static_cast<std::int64_t>(i) - 1;
  }
  return -1;
}

template <class F>
FieldPoly<F> poly_add(const FieldPoly<F>& a, const FieldPoly<F>& b) {
  FieldPoly<F> out(std::max(a.size(), b.size()), F::zero());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = F::add(out[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) out[i] = F::add(out[i], b[i]);
  poly_trim<F>(out);
  return out;
}

template <class F>
FieldPoly<F> poly_sub(const FieldPoly<F>& a, const FieldPoly<F>& b) {
  FieldPoly<F> out(std::max(a.size(), b.size()), F::zero());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = F::add(out[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) out[i] = F::sub(out[i], b[i]);
  poly_trim<F>(out);
  return out;
}

// Schoolbook product; zero coefficients of the first operand are skipped.
template <class F>
FieldPoly<F> poly_mul(const FieldPoly<F>& a, const FieldPoly<F>& b) {
  if (a.empty() || b.empty()) return {};
  FieldPoly<F> out(a.size() + b.size() - 1, F::zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (F::is_zero(a[i])) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (F::is_zero(b[j])) continue;
      out[i + j] = F::add(out[i + j], F::mul(a[i], b[j]));
    }
  }
  poly_trim<F>(out);
  return out;
}

// c·a, c multiplied on the right of every coefficient.
template <class F>
FieldPoly<F> poly_scale(const FieldPoly<F>& a, const typename F::Elem& c) {
  if (a.empty() || F::is_zero(c)) return {};
  FieldPoly<F> out;
  out.reserve(a.size());
  for (const auto& ai : a) out.push_back(F::mul(ai, c));
  poly_trim<F>(out);
  return out;
}

// a = q·b + r with deg r < deg b. A zero divisor is a caller error (panic).
template <class F>
std::pair<FieldPoly<F>, FieldPoly<F>> poly_divrem(const FieldPoly<F>& a, const FieldPoly<F>& b) {
  FieldPoly<F> d = b;
  poly_trim<F>(d);
  if (d.empty()) panic("poly_divrem: division by the zero polynomial");
  const std::optional<typename F::Elem> inv = F::inverse(d.back());
  if (!inv) panic("leading coefficient of a field element is invertible");
  FieldPoly<F> r = a;
  poly_trim<F>(r);
  if (r.size() < d.size()) return {FieldPoly<F>{}, std::move(r)};
  FieldPoly<F> q(r.size() - d.size() + 1, F::zero());
  while (!r.empty() && r.size() >= d.size()) {
    const std::size_t k = r.size() - d.size();
    const typename F::Elem c = F::mul(r.back(), *inv);
    q[k] = F::add(q[k], c);
    for (std::size_t i = 0; i + 1 < d.size(); ++i) {
      if (!F::is_zero(d[i])) r[k + i] = F::sub(r[k + i], F::mul(c, d[i]));
    }
    r.back() = F::zero();  // cancels exactly
    poly_trim<F>(r);
  }
  poly_trim<F>(q);
  return {std::move(q), std::move(r)};
}

// The monic gcd (zero for two zero operands), without the Bézout cofactors:
// the g of poly_gcdex at the cost of the remainder sequence alone.
template <class F>
FieldPoly<F> poly_gcd(const FieldPoly<F>& a, const FieldPoly<F>& b) {
  FieldPoly<F> r0 = a, r1 = b;
  poly_trim<F>(r0);
  poly_trim<F>(r1);
  while (!r1.empty()) {
    FieldPoly<F> r = poly_divrem<F>(r0, r1).second;
    r0 = std::move(r1);
    r1 = std::move(r);
  }
  if (r0.empty()) return r0;
  const std::optional<typename F::Elem> inv = F::inverse(r0.back());
  if (!inv) panic("nonzero leading coefficient of a field element is invertible");
  return poly_scale<F>(r0, *inv);
}

// (g, s, t) with g = s·a + t·b, g monic; (0, 1, 0) for two zero operands.
template <class F>
std::tuple<FieldPoly<F>, FieldPoly<F>, FieldPoly<F>> poly_gcdex(const FieldPoly<F>& a, const FieldPoly<F>& b) {
  FieldPoly<F> r0 = a, r1 = b;
  poly_trim<F>(r0);
  poly_trim<F>(r1);
  FieldPoly<F> s0{F::one()}, s1{}, t0{}, t1{F::one()};
  while (!r1.empty()) {
    auto [q, r] = poly_divrem<F>(r0, r1);
    r0 = std::move(r1);
    r1 = std::move(r);
    FieldPoly<F> s2 = poly_sub<F>(s0, poly_mul<F>(q, s1));
    s0 = std::move(s1);
    s1 = std::move(s2);
    FieldPoly<F> t2 = poly_sub<F>(t0, poly_mul<F>(q, t1));
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  if (r0.empty()) return {std::move(r0), std::move(s0), std::move(t0)};
  const std::optional<typename F::Elem> inv = F::inverse(r0.back());
  if (!inv) panic("nonzero leading coefficient of a field element is invertible");
  return {poly_scale<F>(r0, *inv), poly_scale<F>(s0, *inv), poly_scale<F>(t0, *inv)};
}

// The s with s·a ≡ 1 modulo m and deg s < deg m; nothing when a and m are
// not coprime. Modulo a nonzero constant every s is 0.
template <class F>
std::optional<FieldPoly<F>> poly_invmod(const FieldPoly<F>& a, const FieldPoly<F>& m) {
  auto [g, s, t] = poly_gcdex<F>(a, m);
  if (g.size() != 1) return std::nullopt;  // zero, or a common factor
  return poly_divrem<F>(s, m).second;
}

// Equality of two polynomials with canonical coefficients, trailing zeros
// ignored.
template <class F>
bool poly_eq(const FieldPoly<F>& a, const FieldPoly<F>& b) {
  const std::int64_t da = poly_degree<F>(a);
  if (da != poly_degree<F>(b)) return false;
  for (std::int64_t i = 0; i <= da; ++i) {
    if (!(a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

}  // namespace veltrane
