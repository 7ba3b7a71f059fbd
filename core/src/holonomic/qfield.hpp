#pragma once
// ℚ(n), polynomials in k over it, and their fractions: the exact arithmetic
// of creative telescoping.
//
//   QFieldElem   an element of ℚ(n): numerator over denominator, RatUniPoly
//                in an implicit variable n
//   QFieldPoly   a polynomial in k with QFieldElem coefficients
//   QFieldFrac   a fraction of two QFieldPoly, an element of ℚ(n)(k)
//
// Normal form of an element: both lists trimmed, the denominator monic and
// zero the empty numerator over [1]. The normaliser cancels nothing: it only
// makes the denominator monic, so (n² − 1)/(n − 1) stays as it is. The field
// operations cancel every common factor that can arise from operands in
// lowest terms (products crosswise, sums against the gcd of the
// denominators), so values built through them stay in lowest terms.
//
// Reduced form of a fraction: no common factor of positive degree in k, the
// denominator monic in k, both trimmed, zero as 0 over 1. Every fraction
// operation returns it except neg, zero and one; a zero denominator passes
// through unchanged.
//
// Every gcd in ℚ[n] and in ℚ(n)[k] is computed fraction-free on cleared
// integer coefficients by the kernels of int_poly_kernels.hpp. While a
// caller has armed the kernel work counter, an aborted kernel answers 1: the
// values stay exact but lose their lowest-terms form, and that caller reads
// the abort slot and discards them. Division by zero is an absent result,
// never an error.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "holonomic/int_poly_kernels.hpp"
#include "kernel/pool.hpp"
#include "matrix/rat_uni_poly.hpp"

namespace veltrane {

// --- ℚ(n) -----------------------------------------------------------------------------

// Default-constructed: 0 over [1].
struct QFieldElem {
  RatUniPoly num;
  RatUniPoly den = ratunipoly_one();

  bool operator==(const QFieldElem&) const = default;
  bool is_zero() const { return num.is_zero(); }
  bool is_one() const;
};

QFieldElem qfield_elem_zero();
QFieldElem qfield_elem_one();
QFieldElem qfield_elem_from_rational(const BigRat& r);
QFieldElem qfield_elem_from_int(std::int64_t i);
// n.
QFieldElem qfield_elem_var();
// p over [1], normalised.
QFieldElem qfield_elem_from_poly(RatUniPoly p);
// The element with that integer numerator (trailing zeros dropped) over [1].
QFieldElem qfield_elem_from_integer_coeffs(const ZnPoly& c);
// num/den trimmed with the denominator made monic; no gcd is computed. A
// zero numerator gives 0 over [1] whatever den is; a zero denominator with
// a non-zero numerator is kept as it is.
QFieldElem qfield_elem_normalise(RatUniPoly num, RatUniPoly den);

QFieldElem qfield_elem_add(const QFieldElem& a, const QFieldElem& b);
QFieldElem qfield_elem_sub(const QFieldElem& a, const QFieldElem& b);
QFieldElem qfield_elem_mul(const QFieldElem& a, const QFieldElem& b);
QFieldElem qfield_elem_neg(QFieldElem a);
// None for a zero operand / divisor.
std::optional<QFieldElem> qfield_elem_inv(const QFieldElem& a);
std::optional<QFieldElem> qfield_elem_div(const QFieldElem& a, const QFieldElem& b);
// a(n + s).
QFieldElem qfield_elem_shift(const QFieldElem& a, std::int64_t s);
// a(x); none when the denominator vanishes at x.
std::optional<BigRat> qfield_elem_eval(const QFieldElem& a, const BigRat& x);
// The numerators over the least common multiple of the denominators, made
// primitive together: coprime integer coefficients, the last non-zero row
// with a positive top coefficient. The rows are proportional to the
// elements by one common non-zero factor.
std::vector<RatUniPoly> qfield_clear_denominators(const std::vector<QFieldElem>& elems);
// a as an expression in the symbol var: N, or Mul[N, Pow(D, −1)] unless the
// denominator is [1]; nothing is simplified.
ExprId qfield_elem_to_expr(ExprPool& pool, ExprId var, const QFieldElem& a);

// ℚ[n] helpers of the element arithmetic.
// The monic gcd, fraction-free through zn_poly_gcd; 1 when either has
// degree below 1 (and the other is non-zero).
RatUniPoly qfield_ratpoly_gcd(const RatUniPoly& a, const RatUniPoly& b);
std::optional<RatUniPoly> qfield_ratpoly_exact_quo(const RatUniPoly& p, const RatUniPoly& d);
RatUniPoly qfield_ratpoly_monic(const RatUniPoly& p);
// p times the lcm of its coefficient denominators (content and sign kept).
ZnPoly qfield_ratpoly_to_integer(const RatUniPoly& p);
BigRat qfield_ratpoly_eval(const RatUniPoly& p, const BigRat& x);
// (x/g, y/g) for their gcd g when it has positive degree; copies otherwise.
std::pair<RatUniPoly, RatUniPoly> qfield_cross_cancel(const RatUniPoly& x, const RatUniPoly& y);
// Makes rows primitive together, in place (see qfield_clear_denominators).
void qfield_make_primitive(std::vector<RatUniPoly>& rows);

// --- ℚ(n)[k] --------------------------------------------------------------------------

struct QFieldPoly {
  std::vector<QFieldElem> coeffs;  // coefficient of kⁱ at index i

  bool operator==(const QFieldPoly&) const = default;
  // No non-zero coefficient, whatever the length.
  bool is_zero() const;
  // The index of the highest non-zero coefficient; −1 for zero.
  std::int32_t degree() const;
};

// P = (scale / den_lcm(n)) · Σ coeffs[j](n)·kʲ with the integers of coeffs
// coprime together (or all zero); coeffs keeps P's length.
struct QFieldIntForm {
  ZnkPoly coeffs;
  RatUniPoly den_lcm;
  BigRat scale;
};

QFieldPoly qfield_poly_one();
// k.
QFieldPoly qfield_poly_var();
// [c]; zero for c = 0.
QFieldPoly qfield_poly_constant(QFieldElem c);
QFieldPoly qfield_poly_trim(QFieldPoly p);
// Coefficient i; 0 past the end.
QFieldElem qfield_poly_coeff(const QFieldPoly& p, std::size_t i);
// The highest non-zero coefficient; 0 for zero.
QFieldElem qfield_poly_leading_coeff(const QFieldPoly& p);
QFieldPoly qfield_poly_add(const QFieldPoly& a, const QFieldPoly& b);
QFieldPoly qfield_poly_neg(const QFieldPoly& p);
QFieldPoly qfield_poly_sub(const QFieldPoly& a, const QFieldPoly& b);
QFieldPoly qfield_poly_scale(const QFieldPoly& p, const QFieldElem& c);
QFieldPoly qfield_poly_mul(const QFieldPoly& a, const QFieldPoly& b);
QFieldPoly qfield_poly_monic(const QFieldPoly& p);
struct QFieldDivRem {
  QFieldPoly quotient;
  QFieldPoly remainder;
};
// Long division over ℚ(n); none for a zero divisor.
std::optional<QFieldDivRem> qfield_poly_divrem(const QFieldPoly& a, const QFieldPoly& b);
std::optional<QFieldPoly> qfield_poly_exact_div(const QFieldPoly& a, const QFieldPoly& b);
// The monic gcd over ℚ(n) (zero for two zeros), through int_poly_gcd_kernel.
QFieldPoly qfield_poly_gcd(const QFieldPoly& a, const QFieldPoly& b);
// a·b / gcd, not made monic; zero when either is zero.
QFieldPoly qfield_poly_lcm(const QFieldPoly& a, const QFieldPoly& b);
// p(k + b).
QFieldPoly qfield_poly_shift(const QFieldPoly& p, std::int64_t b);
// Every coefficient c(n) replaced by c(n + s).
QFieldPoly qfield_poly_shift_n(const QFieldPoly& p, std::int64_t s);
QFieldIntForm qfield_poly_int_form(const QFieldPoly& p);
// Each entry of a ZnkPoly as an element over [1], trailing zeros dropped.
QFieldPoly qfield_poly_from_znk(const ZnkPoly& p);

// --- ℚ(n)(k) --------------------------------------------------------------------------

// Default-constructed: 0 over 1.
struct QFieldFrac {
  QFieldPoly num;
  QFieldPoly den = {{QFieldElem{ratunipoly_one(), ratunipoly_one()}}};

  bool operator==(const QFieldFrac&) const = default;
  bool is_zero() const { return num.is_zero(); }
};

QFieldFrac qfield_frac_zero();
QFieldFrac qfield_frac_one();
QFieldFrac qfield_frac_from_elem(QFieldElem c);
QFieldFrac qfield_frac_from_poly(QFieldPoly p);
QFieldFrac qfield_frac_reduce(QFieldFrac f);
QFieldFrac qfield_frac_add(const QFieldFrac& a, const QFieldFrac& b);
QFieldFrac qfield_frac_sub(const QFieldFrac& a, const QFieldFrac& b);
QFieldFrac qfield_frac_mul(const QFieldFrac& a, const QFieldFrac& b);
std::optional<QFieldFrac> qfield_frac_div(const QFieldFrac& a, const QFieldFrac& b);
std::optional<QFieldFrac> qfield_frac_inv(const QFieldFrac& a);
// (−num)/den, not reduced again.
QFieldFrac qfield_frac_neg(const QFieldFrac& a);
// aᵉ by repeated reduced products; 1 for e = 0 (also for a = 0), none for
// e < 0 and a = 0.
std::optional<QFieldFrac> qfield_frac_pow(const QFieldFrac& a, std::int32_t e);
// a(k + b).
QFieldFrac qfield_frac_shift(const QFieldFrac& a, std::int64_t b);
// For each fraction f the numerator of f·c, divided by the denominator
// when that is a constant in k: with c the common denominator of the
// fractions (over 1), the numerators over it.
std::vector<QFieldPoly> qfield_frac_scale_to_poly(const std::vector<QFieldFrac>& fracs, const QFieldFrac& c);

}  // namespace veltrane
