// Fractions in ℚ(n)(k): the reduction to lowest terms and the field
// operations built on it.
//
// The reduction divides out the gcd in ℤ[n][k] of the two integer forms
// with the exact integer division kernel, so the new numerator and
// denominator are integer polynomials again and only one element of ℚ(n),
// the quotient of the two scales and common denominators, is multiplied
// back in. When the integer division declines, the gcd is divided out over
// ℚ(n) instead.
#include <utility>

#include "holonomic/qfield.hpp"

namespace veltrane {
namespace {

// The fraction made monic in k, when its denominator is non-zero.
QFieldFrac qfield_frac_make_monic(QFieldFrac f) {
  const QFieldElem c = qfield_poly_leading_coeff(f.den);
  if (c.is_zero() || c.is_one()) return f;
  const QFieldElem inv = qfield_elem_normalise(c.den, c.num);
  return {qfield_poly_scale(f.num, inv), qfield_poly_scale(f.den, inv)};
}

// f with the common factor of its numerator and denominator divided out;
// f itself when none of positive degree is found or a division declines.
QFieldFrac qfield_frac_cancel(QFieldFrac f) {
  const QFieldIntForm in = qfield_poly_int_form(f.num);
  const QFieldIntForm id = qfield_poly_int_form(f.den);
  const ZnkPoly g = int_poly_gcd_kernel(in.coeffs, id.coeffs);
  if (g.size() <= 1) return f;
  std::optional<ZnkPoly> qn = int_poly_exact_div_kernel(in.coeffs, g);
  std::optional<ZnkPoly> qd = int_poly_exact_div_kernel(id.coeffs, g);
  if (qn && qd) {
    auto [ln, ld] = ratunipoly_fraction_normalize({id.den_lcm, in.den_lcm});
    BigRat s = in.scale / id.scale;
    const QFieldElem r = qfield_elem_mul(qfield_elem_from_rational(s), QFieldElem{std::move(ln), std::move(ld)});
    return {qfield_poly_scale(qfield_poly_from_znk(*qn), r), qfield_poly_from_znk(*qd)};
  }
  const QFieldPoly gp = qfield_poly_from_znk(g);
  std::optional<QFieldPoly> q1 = qfield_poly_exact_div(f.num, gp);
  std::optional<QFieldPoly> q2 = qfield_poly_exact_div(f.den, gp);
  if (q1 && q2) return {std::move(*q1), std::move(*q2)};
  return f;
}

}  // namespace

QFieldFrac qfield_frac_zero() { return {QFieldPoly{}, qfield_poly_one()}; }

QFieldFrac qfield_frac_one() { return {qfield_poly_one(), qfield_poly_one()}; }

QFieldFrac qfield_frac_from_elem(QFieldElem c) {
  return qfield_frac_reduce({qfield_poly_constant(std::move(c)), qfield_poly_one()});
}

QFieldFrac qfield_frac_from_poly(QFieldPoly p) { return qfield_frac_reduce({std::move(p), qfield_poly_one()}); }

QFieldFrac qfield_frac_reduce(QFieldFrac f) {
  if (f.num.is_zero()) return qfield_frac_zero();
  if (f.den.is_zero()) return f;
  f.num = qfield_poly_trim(std::move(f.num));
  f.den = qfield_poly_trim(std::move(f.den));
  if (f.num.degree() >= 1 && f.den.degree() >= 1) f = qfield_frac_cancel(std::move(f));
  return qfield_frac_make_monic(std::move(f));
}

QFieldFrac qfield_frac_add(const QFieldFrac& a, const QFieldFrac& b) {
  return qfield_frac_reduce(
      {qfield_poly_add(qfield_poly_mul(a.num, b.den), qfield_poly_mul(b.num, a.den)), qfield_poly_mul(a.den, b.den)});
}

QFieldFrac qfield_frac_sub(const QFieldFrac& a, const QFieldFrac& b) {
  return qfield_frac_add(a, QFieldFrac{qfield_poly_neg(b.num), b.den});
}

QFieldFrac qfield_frac_mul(const QFieldFrac& a, const QFieldFrac& b) {
  return qfield_frac_reduce({qfield_poly_mul(a.num, b.num), qfield_poly_mul(a.den, b.den)});
}

std::optional<QFieldFrac> qfield_frac_inv(const QFieldFrac& a) {
  if (a.num.is_zero()) return std::nullopt;
  return qfield_frac_reduce({a.den, a.num});
}

std::optional<QFieldFrac> qfield_frac_div(const QFieldFrac& a, const QFieldFrac& b) {
  if (b.num.is_zero()) return std::nullopt;
  const QFieldFrac i = qfield_frac_reduce({b.den, b.num});
  return qfield_frac_reduce({qfield_poly_mul(a.num, i.num), qfield_poly_mul(a.den, i.den)});
}

QFieldFrac qfield_frac_neg(const QFieldFrac& a) { return {qfield_poly_neg(a.num), a.den}; }

std::optional<QFieldFrac> qfield_frac_pow(const QFieldFrac& a, std::int32_t e) {
  if (e == 0) return qfield_frac_one();
  QFieldFrac base = a;
  std::int64_t count = e;
  if (e < 0) {
    if (a.num.is_zero()) return std::nullopt;
    base = qfield_frac_reduce({a.den, a.num});
    count = -count;
  }
  // The first product 1·base is the reduced base itself.
  QFieldFrac out = qfield_frac_reduce(base);
  for (std::int64_t i = 1; i < count; ++i) out = qfield_frac_mul(out, base);
  return out;
}

QFieldFrac qfield_frac_shift(const QFieldFrac& a, std::int64_t b) {
  return qfield_frac_reduce({qfield_poly_shift(a.num, b), qfield_poly_shift(a.den, b)});
}

std::vector<QFieldPoly> qfield_frac_scale_to_poly(const std::vector<QFieldFrac>& fracs, const QFieldFrac& c) {
  std::vector<QFieldPoly> out;
  out.reserve(fracs.size());
  for (const QFieldFrac& f : fracs) {
    QFieldFrac g = qfield_frac_mul(f, c);
    if (g.den.degree() == 0) {
      out.push_back(qfield_poly_scale(g.num, *qfield_elem_inv(g.den.coeffs[0])));
    } else {
      out.push_back(std::move(g.num));
    }
  }
  return out;
}

}  // namespace veltrane
