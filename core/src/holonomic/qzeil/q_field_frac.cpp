// Elements of K = ℚ(q)(q^n)(q^k): the reduction to normal form and the
// field operations, shift in k and evaluation built on it.
#include <utility>

#include "holonomic/qzeil/q_field.hpp"

namespace veltrane::qzeil {
namespace {

bool qzf_den_is_one(const QzPoly& p) { return p.coeffs.size() == 1 && p.coeffs[0] == qfield_frac_one(); }

// The denominator made monic (numerator and denominator scaled by the
// inverse of its leading coefficient); zero as 0/1; a zero denominator
// passes through.
QzFrac qzf_make_monic(QzFrac f) {
  f.num = qz_poly_trim(std::move(f.num));
  f.den = qz_poly_trim(std::move(f.den));
  if (f.num.is_zero()) return qz_frac_zero();
  if (f.den.is_zero()) return f;
  const QFieldFrac l = qz_poly_leading_coeff(f.den);
  if (l == qfield_frac_one()) return f;
  const QFieldFrac inv = qfield_frac_reduce({l.den, l.num});
  f.num = qz_poly_scale(f.num, inv);
  f.den = qz_poly_scale(f.den, inv);
  return f;
}

// (x/g, y/g) for g = gcd(x, y) of positive degree; copies otherwise (also
// when an exact division declines).
std::pair<QzPoly, QzPoly> qzf_cross_cancel(const QzPoly& x, const QzPoly& y) {
  if (x.degree() < 1 || y.degree() < 1) return {x, y};
  const QzPoly g = qz_poly_gcd(x, y);
  if (g.degree() < 1) return {x, y};
  std::optional<QzPoly> xq = qz_poly_exact_div(x, g);
  std::optional<QzPoly> yq = xq ? qz_poly_exact_div(y, g) : std::nullopt;
  if (!xq || !yq) return {x, y};
  return {std::move(*xq), std::move(*yq)};
}

}  // namespace

QzFrac qz_frac_zero() { return {QzPoly{}, qz_poly_one()}; }

QzFrac qz_frac_one() { return {qz_poly_one(), qz_poly_one()}; }

QzFrac qz_frac_from_coeff(QFieldFrac c) { return qz_frac_reduce({qz_poly_constant(std::move(c)), qz_poly_one()}); }

QzFrac qz_frac_reduce(QzFrac f) {
  if (f.num.is_zero()) return qz_frac_zero();
  if (f.den.is_zero()) return f;
  f.num = qz_poly_trim(std::move(f.num));
  f.den = qz_poly_trim(std::move(f.den));
  if (f.num.degree() >= 1 && f.den.degree() >= 1) {
    const QzPoly g = qz_poly_gcd(f.num, f.den);
    if (g.degree() >= 1 && g.coeffs.size() == static_cast<std::size_t>(g.degree()) + 1 && g.num_nonzero() == 1) {
      // g = x^j divides both: drop their j lowest (zero) coefficients.
      const auto j = static_cast<std::ptrdiff_t>(g.degree());
      f.num.coeffs.erase(f.num.coeffs.begin(), f.num.coeffs.begin() + j);
      f.den.coeffs.erase(f.den.coeffs.begin(), f.den.coeffs.begin() + j);
    } else if (g.degree() >= 1) {
      std::optional<QzPoly> n = qz_poly_exact_div(f.num, g);
      std::optional<QzPoly> d = n ? qz_poly_exact_div(f.den, g) : std::nullopt;
      if (n && d) {
        f.num = std::move(*n);
        f.den = std::move(*d);
      }
    }
  }
  return qzf_make_monic(std::move(f));
}

QzFrac qz_frac_add(const QzFrac& a, const QzFrac& b) {
  if (a.is_zero()) return qz_frac_reduce(b);
  if (b.is_zero()) return qz_frac_reduce(a);
  // Over a denominator 1 the sum a.num + b.num·a.den stays coprime to a.den.
  if (qzf_den_is_one(b.den)) return qzf_make_monic({qz_poly_add(a.num, qz_poly_mul(b.num, a.den)), a.den});
  if (qzf_den_is_one(a.den)) return qzf_make_monic({qz_poly_add(b.num, qz_poly_mul(a.num, b.den)), b.den});
  return qz_frac_reduce({qz_poly_add(qz_poly_mul(a.num, b.den), qz_poly_mul(b.num, a.den)), qz_poly_mul(a.den, b.den)});
}

QzFrac qz_frac_sub(const QzFrac& a, const QzFrac& b) {
  QzPoly neg;
  neg.coeffs.reserve(b.num.coeffs.size());
  for (const QFieldFrac& c : b.num.coeffs) neg.coeffs.push_back(qfield_frac_neg(c));
  return qz_frac_add(a, QzFrac{std::move(neg), b.den});
}

QzFrac qz_frac_mul(const QzFrac& a, const QzFrac& b) {
  if (a.is_zero() || b.is_zero()) return qz_frac_zero();
  if (a.den.is_zero() || b.den.is_zero()) return qz_frac_reduce({qz_poly_mul(a.num, b.num), qz_poly_mul(a.den, b.den)});
  // Cross cancellation: with both operands reduced, dividing a.num against
  // b.den and b.num against a.den leaves a coprime product, the same normal
  // form as reducing the full product, through gcds of the smaller parts.
  auto [an, bd] = qzf_cross_cancel(a.num, b.den);
  auto [bn, ad] = qzf_cross_cancel(b.num, a.den);
  return qzf_make_monic({qz_poly_mul(an, bn), qz_poly_mul(ad, bd)});
}

std::optional<QzFrac> qz_frac_inv(const QzFrac& a) {
  if (a.num.is_zero()) return std::nullopt;
  return qz_frac_reduce({a.den, a.num});
}

std::optional<QzFrac> qz_frac_div(const QzFrac& a, const QzFrac& b) {
  std::optional<QzFrac> inv = qz_frac_inv(b);
  if (!inv) return std::nullopt;
  return qz_frac_mul(a, *inv);
}

std::optional<QzFrac> qz_frac_pow(const QzFrac& a, std::int32_t e) {
  if (e == 0) return qz_frac_one();
  QzFrac base = a;
  std::uint32_t m = static_cast<std::uint32_t>(e);
  if (e < 0) {
    std::optional<QzFrac> inv = qz_frac_inv(a);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    m = static_cast<std::uint32_t>(-(static_cast<std::int64_t>(e)));
  }
  QzFrac acc = qz_frac_one();
  for (std::uint32_t i = 0; i < m; ++i) acc = qz_frac_mul(acc, base);
  return acc;
}

QzFrac qz_frac_shift_k(const QzFrac& a, std::int64_t s) {
  return qz_frac_reduce({qz_poly_shift_k(a.num, s), qz_poly_shift_k(a.den, s)});
}

std::optional<QFieldElem> qz_frac_eval_at(const QzFrac& a, std::int64_t c, std::int64_t d) {
  std::optional<QFieldElem> den = qz_poly_eval_at(a.den, c, d);
  if (!den || den->is_zero()) return std::nullopt;
  std::optional<QFieldElem> num = qz_poly_eval_at(a.num, c, d);
  if (!num) return std::nullopt;
  return qfield_elem_div(*num, *den);
}

}  // namespace veltrane::qzeil
