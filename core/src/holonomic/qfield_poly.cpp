// Polynomials in k over ℚ(n): arithmetic, long division, the gcd through
// the integer form, lcm and the two shifts.
//
// The gcd never runs Euclid over ℚ(n), whose intermediate coefficients are
// rational functions of growing degree: both operands are brought to their
// integer form (the coefficients over a common denominator of n, the
// rational content removed), the subresultant sequence over ℤ[n] gives a
// gcd in ℤ[n][k] up to a factor in ℤ[n], and making it monic over ℚ(n)
// removes that factor.
//
// While the q-analogue search has the kernels' counter armed, its budget
// stop (kernel_budget_stop) ends every loop here at once with a zero
// placeholder, an absent quotient or the gcd 1: the search discards what
// it computed after the stop.
#include <algorithm>
#include <utility>

#include "holonomic/qfield.hpp"

namespace veltrane {

// Also true for an empty vector and for stored zeros, so untrimmed input is handled.
bool QFieldPoly::is_zero() const {
  return std::all_of(coeffs.begin(), coeffs.end(), [](const QFieldElem& c) { return c.is_zero(); });
}

// Skips zero coefficients at the top, so the answer does not depend on trimming; −1 stands for the
// zero polynomial.
std::int32_t QFieldPoly::degree() const {
  for (std::size_t i = coeffs.size(); i-- > 0;) {
    if (!coeffs[i].is_zero()) return static_cast<std::int32_t>(i);
  }
  return -1;
}

QFieldPoly qfield_poly_one() { return {{qfield_elem_one()}}; }

QFieldPoly qfield_poly_var() { return {{qfield_elem_zero(), qfield_elem_one()}}; }

// Zero becomes the empty vector, the same form that trimming produces.
QFieldPoly qfield_poly_constant(QFieldElem c) {
  if (c.is_zero()) return {};
  return {{std::move(c)}};
}

QFieldPoly qfield_poly_trim(QFieldPoly p) {
  while (!p.coeffs.empty() && p.coeffs.back().is_zero()) p.coeffs.pop_back();
  return p;
}

QFieldElem qfield_poly_coeff(const QFieldPoly& p, std::size_t i) {
  return i < p.coeffs.size() ? p.coeffs[i] : qfield_elem_zero();
}

// Returns zero for the zero polynomial, which callers test before inverting the result.
QFieldElem qfield_poly_leading_coeff(const QFieldPoly& p) {
  const std::int32_t d = p.degree();
  return d < 0 ? qfield_elem_zero() : p.coeffs[static_cast<std::size_t>(d)];
}

QFieldPoly qfield_poly_add(const QFieldPoly& a, const QFieldPoly& b) {
  const std::size_t len = std::max(a.coeffs.size(), b.coeffs.size());
  QFieldPoly out;
  out.coeffs.reserve(len);
  for (std::size_t i = 0; i < len; ++i) {
    // Where one side is absent or zero the other is copied, so the costly addition in ℚ(n) and its
    // budget check run only when both coefficients are non-zero.
    if (i >= b.coeffs.size() || b.coeffs[i].is_zero()) {
      out.coeffs.push_back(i < a.coeffs.size() ? a.coeffs[i] : qfield_elem_zero());
    } else if (i >= a.coeffs.size() || a.coeffs[i].is_zero()) {
      out.coeffs.push_back(b.coeffs[i]);
    } else {
      if (kernel_budget_stop()) return {};
      out.coeffs.push_back(qfield_elem_add(a.coeffs[i], b.coeffs[i]));
    }
  }
  // Leading terms may cancel, as in (k + 1) + (−k) = 1, so the top has to be trimmed.
  return qfield_poly_trim(std::move(out));
}

QFieldPoly qfield_poly_neg(const QFieldPoly& p) {
  QFieldPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (const QFieldElem& c : p.coeffs) out.coeffs.push_back(qfield_elem_neg(c));
  return qfield_poly_trim(std::move(out));
}

QFieldPoly qfield_poly_sub(const QFieldPoly& a, const QFieldPoly& b) { return qfield_poly_add(a, qfield_poly_neg(b)); }

QFieldPoly qfield_poly_scale(const QFieldPoly& p, const QFieldElem& c) {
  if (c.is_zero()) return {};
  QFieldPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (const QFieldElem& x : p.coeffs) {
    if (kernel_budget_stop()) return {};
    out.coeffs.push_back(qfield_elem_mul(x, c));
  }
  return qfield_poly_trim(std::move(out));
}

QFieldPoly qfield_poly_mul(const QFieldPoly& a, const QFieldPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  QFieldPoly out;
  // Both operands have at least one coefficient after the zero test above, so the unsigned size
  // cannot wrap.
  out.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, qfield_elem_zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (a.coeffs[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (b.coeffs[j].is_zero()) continue;
      if (kernel_budget_stop()) return {};
      QFieldElem& slot = out.coeffs[i + j];
      slot = qfield_elem_add(slot, qfield_elem_mul(a.coeffs[i], b.coeffs[j]));
    }
  }
  return qfield_poly_trim(std::move(out));
}

// Divides by the leading coefficient, whose inverse is its swapped fraction renormalised. Zero has
// no leading coefficient to invert and is returned as it is.
QFieldPoly qfield_poly_monic(const QFieldPoly& p) {
  const QFieldElem c = qfield_poly_leading_coeff(p);
  if (c.is_zero()) return p;
  if (c.is_one()) return qfield_poly_trim(p);
  return qfield_poly_scale(p, qfield_elem_normalise(c.den, c.num));
}

// Long division over the field ℚ(n). Empty for a zero divisor and also when the budget stops it
// midway. Dividing k² by k + 1 takes t = 1 and leaves −k, then t = −1 and leaves 1, so the
// quotient is k − 1 and the remainder 1.
std::optional<QFieldDivRem> qfield_poly_divrem(const QFieldPoly& a, const QFieldPoly& b) {
  const std::int32_t db = b.degree();
  if (db < 0) return std::nullopt;
  const QFieldElem inv = *qfield_elem_inv(b.coeffs[static_cast<std::size_t>(db)]);
  QFieldPoly r = qfield_poly_trim(a);
  QFieldPoly q;
  // The clamp at 0 gives an empty quotient when a has a lower degree than b; the loop below then
  // does not run.
  q.coeffs.assign(static_cast<std::size_t>(std::max(0, r.degree() - db + 1)), qfield_elem_zero());
  // Each step cancels the top coefficient of r and changes only the db
  // coefficients below it, in place.
  for (std::int32_t dr = r.degree(); dr >= db; dr = r.degree()) {
    if (kernel_budget_stop()) return std::nullopt;
    const auto j = static_cast<std::size_t>(dr - db);
    QFieldElem t = qfield_elem_mul(r.coeffs[static_cast<std::size_t>(dr)], inv);
    // The top coefficient is set to zero instead of being computed by subtraction, which
    // guarantees that the degree falls at each step and the loop ends.
    r.coeffs[static_cast<std::size_t>(dr)] = qfield_elem_zero();
    for (std::size_t i = 0; i < static_cast<std::size_t>(db); ++i) {
      if (b.coeffs[i].is_zero()) continue;
      QFieldElem& slot = r.coeffs[j + i];
      slot = qfield_elem_sub(slot, qfield_elem_mul(t, b.coeffs[i]));
    }
    q.coeffs[j] = std::move(t);
    r = qfield_poly_trim(std::move(r));
  }
  return QFieldDivRem{qfield_poly_trim(std::move(q)), std::move(r)};
}

// An empty result does not prove that b fails to divide a, since a budget stop in the division
// gives the same answer.
std::optional<QFieldPoly> qfield_poly_exact_div(const QFieldPoly& a, const QFieldPoly& b) {
  std::optional<QFieldDivRem> qr = qfield_poly_divrem(a, b);
  if (!qr || !qr->remainder.is_zero()) return std::nullopt;
  return std::move(qr->quotient);
}

// Writes p as scale/den_lcm times a polynomial with entries in ℤ[n] and no common integer factor.
// For (2/n)·k + 4/3, l = n gives the parts 4n/3 and 2, m = 3 gives 4n and 6, and g = 2 leaves 2n
// and 3 with scale 2/3. Code that goes back from the integer form has to multiply scale/den_lcm in
// again.
QFieldIntForm qfield_poly_int_form(const QFieldPoly& p) {
  RatUniPoly l = ratunipoly_one();
  for (const QFieldElem& c : p.coeffs) {
    // Zero coefficients and constant denominators add no factor in n to the common denominator.
    if (c.is_zero() || c.den.coeffs.size() < 2) continue;
    l = ratunipoly_mul(l, ratunipoly_divrem(c.den, ratunipoly_gcd(l, c.den)).first);
  }
  std::vector<RatUniPoly> parts;
  parts.reserve(p.coeffs.size());
  BigInt m = 1;
  for (const QFieldElem& c : p.coeffs) {
    if (c.is_zero()) {
      // A zero coefficient keeps an empty place, because the index in parts is the power of k.
      parts.emplace_back();
      continue;
    }
    parts.push_back(ratunipoly_trim(ratunipoly_mul(c.num, ratunipoly_divrem(l, c.den).first)));
    for (const BigRat& x : parts.back().coeffs) mpz_lcm(m.get_mpz_t(), m.get_mpz_t(), x.get_den_mpz_t());
  }
  QFieldIntForm out;
  out.coeffs.reserve(parts.size());
  BigInt g = 0;
  for (const RatUniPoly& part : parts) {
    ZnPoly entry;
    entry.reserve(part.coeffs.size());
    for (const BigRat& x : part.coeffs) {
      const BigRat scaled = x * m;
      entry.push_back(scaled.get_den() == 1 ? BigInt(scaled.get_num()) : BigInt(0));
      // The content is taken over the coefficients of every entry together, and the gcd is skipped
      // once it has reached 1.
      if (g != 1) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), entry.back().get_mpz_t());
    }
    out.coeffs.push_back(zn_poly_trim(std::move(entry)));
  }
  // No non-zero coefficient was seen, so p is zero; the content 1 keeps the scale non-zero and the
  // division below is skipped.
  if (g == 0) g = 1;
  if (g != 1) {
    for (ZnPoly& entry : out.coeffs) {
      if (std::optional<ZnPoly> q = zn_poly_div_scalar(entry, g)) entry = std::move(*q);
    }
  }
  out.scale = BigRat(g, m);
  out.scale.canonicalize();
  out.den_lcm = std::move(l);
  return out;
}

QFieldPoly qfield_poly_from_znk(const ZnkPoly& p) {
  QFieldPoly out;
  out.coeffs.reserve(p.size());
  for (const ZnPoly& c : p) out.coeffs.push_back(qfield_elem_from_integer_coeffs(c));
  return qfield_poly_trim(std::move(out));
}

// The result is monic in k, and zero only when both operands are zero. The scales and denominators
// of the integer forms are dropped because they are units of ℚ(n). For example n·k + n and k² − 1
// have the gcd k + 1.
QFieldPoly qfield_poly_gcd(const QFieldPoly& a, const QFieldPoly& b) {
  QFieldPoly x = qfield_poly_trim(a);
  QFieldPoly y = qfield_poly_trim(b);
  if (x.is_zero() && y.is_zero()) return {};
  if (x.is_zero()) return qfield_poly_monic(y);
  if (y.is_zero()) return qfield_poly_monic(x);
  // A non-zero constant is a unit over ℚ(n), so the gcd is 1 without any work on integer forms.
  if (x.degree() == 0 || y.degree() == 0 || kernel_budget_stop()) return qfield_poly_one();
  const ZnkPoly g = int_poly_gcd_kernel(qfield_poly_int_form(x).coeffs, qfield_poly_int_form(y).coeffs);
  if (g.size() <= 1) return qfield_poly_one();
  return qfield_poly_monic(qfield_poly_from_znk(g));
}

// Divides the product by the monic gcd, so the result is not made monic itself: 2k and 3k give
// 6k²/k = 6k. If the division returns nothing, the undivided product is handed back.
QFieldPoly qfield_poly_lcm(const QFieldPoly& a, const QFieldPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  QFieldPoly p = qfield_poly_mul(a, b);
  if (std::optional<QFieldPoly> q = qfield_poly_exact_div(p, qfield_poly_gcd(a, b))) return std::move(*q);
  return p;
}

// Substitutes k + b for k by adding each coefficient times the matching power of k + b. For k² and
// b = 1, w runs through 1, k + 1 and k² + 2k + 1, and the last of these is the result.
QFieldPoly qfield_poly_shift(const QFieldPoly& p, std::int64_t b) {
  if (b == 0 || p.is_zero()) return qfield_poly_trim(p);
  const QFieldPoly linear{{qfield_elem_from_int(b), qfield_elem_one()}};
  QFieldPoly acc;
  QFieldPoly w = qfield_poly_one();
  for (const QFieldElem& c : p.coeffs) {
    // Has to come before w is advanced, since w still holds the power that belongs to c.
    acc = qfield_poly_add(acc, qfield_poly_scale(w, c));
    w = qfield_poly_mul(w, linear);
  }
  return qfield_poly_trim(std::move(acc));
}

// Shifts n inside the coefficients and leaves k alone: n·k with s = 1 becomes (n + 1)·k, while
// qfield_poly_shift by 1 turns it into n·k + n.
QFieldPoly qfield_poly_shift_n(const QFieldPoly& p, std::int64_t s) {
  if (s == 0) return p;
  QFieldPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (const QFieldElem& c : p.coeffs) out.coeffs.push_back(qfield_elem_shift(c, s));
  return qfield_poly_trim(std::move(out));
}

}  // namespace veltrane
