// ℚ(n): normal form, field operations, shift, evaluation, clearing of
// denominators and conversion to expressions.
//
// Products cancel crosswise before multiplying (a.num against b.den and
// b.num against a.den); sums work over the lcm of the denominators and then
// cancel the new numerator only against the gcd g of the denominators,
// which is where a common factor of a sum of reduced fractions can come
// from. Every gcd is taken on integer multiples by zn_poly_gcd and skipped
// when an operand is a constant.
#include <utility>

#include "holonomic/qfield.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane {
namespace {

// Counts stored coefficients, so zero (no coefficients) and constants both pass. The argument
// should be trimmed: {3, 0} would count as degree one.
bool qfield_below_degree_one(const RatUniPoly& p) { return p.coeffs.size() < 2; }

RatUniPoly qfield_ratpoly_from_integers(const ZnPoly& c) {
  RatUniPoly p;
  p.coeffs.reserve(c.size());
  for (const BigInt& x : c) p.coeffs.emplace_back(x);
  return ratunipoly_trim(std::move(p));
}

// Folds the denominators of p into l and returns the result, so a caller can chain it over several
// polynomials. Start from 1, because an lcm with 0 stays 0.
BigInt qfield_denominator_lcm(const RatUniPoly& p, BigInt l) {
  for (const BigRat& c : p.coeffs) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  return l;
}

// Cross-multiplied sum. Pass cancel as false only when the denominators are coprime: a factor of
// a.den dividing the new numerator would have to divide a.num·b.den, which reduced inputs rule
// out. For example 1/n + 1/(n + 1) gives (2n + 1)/(n² + n), already in lowest terms.
QFieldElem qfield_plain_sum(const QFieldElem& a, const QFieldElem& b, bool cancel) {
  RatUniPoly num = ratunipoly_add(ratunipoly_mul(a.num, b.den), ratunipoly_mul(b.num, a.den));
  RatUniPoly den = ratunipoly_mul(a.den, b.den);
  if (!cancel) return qfield_elem_normalise(std::move(num), std::move(den));
  auto [n, d] = ratunipoly_fraction_normalize({std::move(num), std::move(den)});
  return qfield_elem_normalise(std::move(n), std::move(d));
}

// p(n + s) by Horner's rule over ℚ[n].
RatUniPoly qfield_compose_shift(const RatUniPoly& p, const BigRat& s) {
  RatUniPoly acc;
  for (auto it = p.coeffs.rbegin(); it != p.coeffs.rend(); ++it) {
    // acc·(n + s) + c
    RatUniPoly next;
    // One slot more than acc, since the product with n + s raises the degree by one; on the first
    // pass acc is empty and the slot takes the leading coefficient. For p = n² + 1 and s = 2, acc
    // runs through 1, n + 2 and n² + 4n + 5.
    next.coeffs.assign(acc.coeffs.size() + 1, BigRat(0));
    for (std::size_t j = 0; j < acc.coeffs.size(); ++j) {
      next.coeffs[j + 1] += acc.coeffs[j];
      next.coeffs[j] += s * acc.coeffs[j];
    }
    next.coeffs[0] += *it;
    acc = ratunipoly_trim(std::move(next));
  }
  return acc;
}

}  // namespace

// Compares the stored form, so it recognises 1 only as 1/1; an unreduced n/n is not matched.
bool QFieldElem::is_one() const {
  return num.coeffs.size() == 1 && num.coeffs[0] == 1 && den.coeffs.size() == 1 && den.coeffs[0] == 1;
}

QFieldElem qfield_elem_zero() { return {RatUniPoly{}, ratunipoly_one()}; }

QFieldElem qfield_elem_one() { return {ratunipoly_one(), ratunipoly_one()}; }

QFieldElem qfield_elem_from_rational(const BigRat& r) { return {ratunipoly_constant(r), ratunipoly_one()}; }

QFieldElem qfield_elem_from_int(std::int64_t i) {
  return qfield_elem_from_rational(BigRat(BigInt(static_cast<long>(i))));
}

QFieldElem qfield_elem_var() { return {ratunipoly_x(), ratunipoly_one()}; }

QFieldElem qfield_elem_from_poly(RatUniPoly p) {
  auto [n, d] = ratunipoly_fraction_normalize({ratunipoly_trim(std::move(p)), ratunipoly_one()});
  return {std::move(n), std::move(d)};
}

// Needs no reduction: the denominator is 1 and the conversion trims the numerator.
QFieldElem qfield_elem_from_integer_coeffs(const ZnPoly& c) {
  return {qfield_ratpoly_from_integers(c), ratunipoly_one()};
}

// Trims both parts and makes the denominator monic, but cancels no common factor; callers pass
// coprime parts or accept an unreduced result. For example 1/(2n + 4) becomes (1/2)/(n + 2). A
// zero numerator gives 0/1 whatever the denominator, and a zero denominator under a non-zero
// numerator is passed through.
QFieldElem qfield_elem_normalise(RatUniPoly num, RatUniPoly den) {
  num = ratunipoly_trim(std::move(num));
  if (num.is_zero()) return qfield_elem_zero();
  den = ratunipoly_trim(std::move(den));
  if (den.is_zero() || den.lc() == 1) return {std::move(num), std::move(den)};
  const BigRat inv = 1 / den.lc();
  return {ratunipoly_scale(num, inv), ratunipoly_scale(den, inv)};
}

RatUniPoly qfield_ratpoly_monic(const RatUniPoly& p) {
  RatUniPoly t = ratunipoly_trim(p);
  if (t.is_zero() || t.lc() == 1) return t;
  return ratunipoly_scale(t, 1 / t.lc());
}

// Multiplies p by the lcm l of its coefficient denominators and leaves any integer content in
// place: n/2 + 1/3 has l = 6 and becomes 3n + 2. The divisions by mpz_divexact are valid because
// each denominator divides l.
ZnPoly qfield_ratpoly_to_integer(const RatUniPoly& p) {
  const BigInt l = qfield_denominator_lcm(p, BigInt(1));
  ZnPoly out;
  out.reserve(p.coeffs.size());
  for (const BigRat& c : p.coeffs) {
    BigInt v = c.get_num();
    if (l != 1) {
      BigInt f;
      mpz_divexact(f.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
      v *= f;
    }
    out.push_back(std::move(v));
  }
  return zn_poly_trim(std::move(out));
}

// Monic gcd over ℚ[n]. Clearing denominators changes an operand only by a rational factor, which
// the final monic step removes again. With one operand zero the other is returned made monic, so
// two zeros give zero.
RatUniPoly qfield_ratpoly_gcd(const RatUniPoly& a, const RatUniPoly& b) {
  if (a.is_zero()) return qfield_ratpoly_monic(b);
  if (b.is_zero()) return qfield_ratpoly_monic(a);
  if (qfield_below_degree_one(a) || qfield_below_degree_one(b)) return ratunipoly_one();
  const ZnPoly g = zn_poly_gcd(qfield_ratpoly_to_integer(a), qfield_ratpoly_to_integer(b));
  return qfield_ratpoly_monic(qfield_ratpoly_from_integers(g));
}

// An empty result means that d is zero or leaves a remainder; callers use it to fall back to an
// uncancelled form.
std::optional<RatUniPoly> qfield_ratpoly_exact_quo(const RatUniPoly& p, const RatUniPoly& d) {
  if (d.is_zero()) return std::nullopt;
  auto [q, r] = ratunipoly_divrem(p, d);
  if (!r.is_zero()) return std::nullopt;
  return std::move(q);
}

BigRat qfield_ratpoly_eval(const RatUniPoly& p, const BigRat& x) {
  BigRat s = 0;
  for (auto it = p.coeffs.rbegin(); it != p.coeffs.rend(); ++it) s = s * x + *it;
  return s;
}

// Divides x and y by their gcd, or returns them unchanged when there is nothing to cancel, so the
// quotient x/y keeps its value on each path. As g is monic, the leading coefficients survive the
// division.
std::pair<RatUniPoly, RatUniPoly> qfield_cross_cancel(const RatUniPoly& x, const RatUniPoly& y) {
  if (qfield_below_degree_one(x) || qfield_below_degree_one(y)) return {x, y};
  const RatUniPoly g = qfield_ratpoly_gcd(x, y);
  if (qfield_below_degree_one(g)) return {x, y};
  std::optional<RatUniPoly> qx = qfield_ratpoly_exact_quo(x, g);
  std::optional<RatUniPoly> qy = qfield_ratpoly_exact_quo(y, g);
  if (!qx || !qy) return {x, y};
  return {std::move(*qx), std::move(*qy)};
}

QFieldElem qfield_elem_mul(const QFieldElem& a, const QFieldElem& b) {
  if (a.is_zero() || b.is_zero()) return qfield_elem_zero();
  // A factor 1 cancels nothing against the other.
  if (a.is_one()) return qfield_elem_normalise(b.num, b.den);
  if (b.is_one()) return qfield_elem_normalise(a.num, a.den);
  auto [a1, b1] = qfield_cross_cancel(a.num, b.den);
  auto [b2, a2] = qfield_cross_cancel(b.num, a.den);
  return qfield_elem_normalise(ratunipoly_mul_owned(std::move(a1), std::move(b2)),
                               ratunipoly_mul_owned(std::move(a2), std::move(b1)));
}

QFieldElem qfield_elem_add(const QFieldElem& a, const QFieldElem& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  if (qfield_below_degree_one(a.den) || qfield_below_degree_one(b.den)) return qfield_plain_sum(a, b, false);
  const RatUniPoly g = qfield_ratpoly_gcd(a.den, b.den);
  if (qfield_below_degree_one(g)) return qfield_plain_sum(a, b, false);
  std::optional<RatUniPoly> ap = qfield_ratpoly_exact_quo(a.den, g);
  std::optional<RatUniPoly> bp = qfield_ratpoly_exact_quo(b.den, g);
  if (!ap || !bp) return qfield_plain_sum(a, b, true);
  // With a.den = ap·g and b.den = bp·g, the sum over the lcm ap·bp·g has the numerator a.num·bp +
  // b.num·ap. For 1/(n(n + 1)) + 1/((n + 1)(n + 2)), g is n + 1, s is 2n + 2 and g2 is n + 1,
  // which leaves 2/(n(n + 2)).
  RatUniPoly s = ratunipoly_add(ratunipoly_mul(a.num, *bp), ratunipoly_mul(b.num, *ap));
  if (s.is_zero()) return qfield_elem_zero();
  RatUniPoly d = ratunipoly_mul(a.den, *bp);
  const RatUniPoly g2 = qfield_ratpoly_gcd(s, g);
  if (!qfield_below_degree_one(g2)) {
    std::optional<RatUniPoly> sq = qfield_ratpoly_exact_quo(s, g2);
    std::optional<RatUniPoly> dq = qfield_ratpoly_exact_quo(d, g2);
    if (sq && dq) return qfield_elem_normalise(std::move(*sq), std::move(*dq));
  }
  return qfield_elem_normalise(std::move(s), std::move(d));
}

// The denominator stays as it was, so a normal form remains one without another pass.
QFieldElem qfield_elem_neg(QFieldElem a) {
  a.num = ratunipoly_scale(a.num, BigRat(-1));
  return a;
}

QFieldElem qfield_elem_sub(const QFieldElem& a, const QFieldElem& b) { return qfield_elem_add(a, qfield_elem_neg(b)); }

// Swapping keeps the parts coprime, but the old numerator need not be monic, hence the
// normalisation.
std::optional<QFieldElem> qfield_elem_inv(const QFieldElem& a) {
  if (a.is_zero()) return std::nullopt;
  return qfield_elem_normalise(a.den, a.num);
}

std::optional<QFieldElem> qfield_elem_div(const QFieldElem& a, const QFieldElem& b) {
  if (b.is_zero()) return std::nullopt;
  return qfield_elem_mul(a, qfield_elem_normalise(b.den, b.num));
}

// Substitutes n + s for n in both parts: 1/n shifted by 2 is 1/(n + 2).
QFieldElem qfield_elem_shift(const QFieldElem& a, std::int64_t s) {
  if (s == 0) return a;
  const BigRat shift(BigInt(static_cast<long>(s)));
  auto [n, d] = ratunipoly_fraction_normalize({qfield_compose_shift(a.num, shift), qfield_compose_shift(a.den, shift)});
  return {std::move(n), std::move(d)};
}

// Empty when x is a root of the denominator. For an element in lowest terms that is a true pole,
// since a removable one such as n/n at 0 has been cancelled beforehand.
std::optional<BigRat> qfield_elem_eval(const QFieldElem& a, const BigRat& x) {
  const BigRat d = qfield_ratpoly_eval(a.den, x);
  if (d == 0) return std::nullopt;
  return BigRat(qfield_ratpoly_eval(a.num, x) / d);
}

// Multiplies the rows by one common rational, which preserves their ratios, until the coefficients
// are integers with gcd 1. For {2n, 4/3}, m = 3 gives {6n, 4} and g = 2 gives {3n, 2}.
void qfield_make_primitive(std::vector<RatUniPoly>& rows) {
  BigInt m = 1;
  for (const RatUniPoly& r : rows) m = qfield_denominator_lcm(r, std::move(m));
  BigInt g = 0;
  for (RatUniPoly& r : rows) {
    for (BigRat& c : r.coeffs) {
      if (m != 1) c *= m;
      mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_num_mpz_t());
    }
  }
  // g stays 0 when there is no non-zero coefficient, and dividing by it must then be skipped.
  if (g != 0 && g != 1) {
    const BigRat inv(BigInt(1), g);
    for (RatUniPoly& r : rows) {
      for (BigRat& c : r.coeffs) c *= inv;
    }
  }
  // Fixes the sign: the last non-zero row gets a positive leading coefficient, and the other rows
  // are flipped with it to keep the ratios.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const RatUniPoly t = ratunipoly_trim(*it);
    if (t.is_zero()) continue;
    if (t.lc() < 0) {
      for (RatUniPoly& r : rows) {
        for (BigRat& c : r.coeffs) c = -c;
      }
    }
    break;
  }
}

std::vector<RatUniPoly> qfield_clear_denominators(const std::vector<QFieldElem>& elems) {
  RatUniPoly l = ratunipoly_one();
  for (const QFieldElem& e : elems) {
    if (e.den.is_zero()) continue;
    const RatUniPoly g = ratunipoly_gcd(l, e.den);
    // Updates the lcm as l·(den/g), which stays a multiple of the denominators folded in so far,
    // so the division of l by e.den below is exact. For {1/n, 1/(n + 1)}, l is n² + n and the rows
    // become {n + 1, n}.
    l = ratunipoly_mul(l, ratunipoly_divrem(e.den, g).first);
  }
  std::vector<RatUniPoly> rows;
  rows.reserve(elems.size());
  for (const QFieldElem& e : elems) {
    rows.push_back(ratunipoly_trim(ratunipoly_mul(e.num, ratunipoly_divrem(l, e.den).first)));
  }
  qfield_make_primitive(rows);
  return rows;
}

ExprId qfield_elem_to_expr(ExprPool& pool, ExprId var, const QFieldElem& a) {
  const ExprId num = ratunipoly_to_expr(pool, var, a.num);
  // In normal form a polynomial has the denominator 1, so no power node is built for it.
  if (a.den == ratunipoly_one()) return num;
  const ExprId den = ratunipoly_to_expr(pool, var, a.den);
  const ExprId inv = pool.intern(node::Pow{den, pool.integer(-1)});
  return pool.mul({num, inv});
}

}  // namespace veltrane
