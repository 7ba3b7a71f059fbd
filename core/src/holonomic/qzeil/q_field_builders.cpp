// The q-side readings of ℚ(q)(y) (shifts n → n + a, evaluation at y = q^c
// and the size measure), the powers of q, q^n and q^k, the q-field outcome
// slot and the clearing of denominators of a linear system over ℚ(q)(y).
#include <utility>

#include "base/panic.hpp"
#include "holonomic/qzeil/q_field.hpp"

namespace veltrane::qzeil {
namespace {

// One slot per thread: the reference handed out below belongs to the calling thread and shows
// nothing of a division run on another.
thread_local std::optional<QzOutcome> t_qz_outcome;

std::int64_t qzb_mul_exponent(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // A wrapped exponent would still give a well-formed but wrong power of q, so overflow stops the
  // program instead.
  if (__builtin_mul_overflow(a, b, &r)) panic("q-field exponent overflow");
  return r;
}

std::uint64_t qzb_abs(std::int64_t e) {
  // Adding 1 before negating keeps the smallest int64 representable: −5 becomes 4 + 1, and −2^63
  // becomes (2^63 − 1) + 1 in unsigned arithmetic.
  return e < 0 ? static_cast<std::uint64_t>(-(e + 1)) + 1 : static_cast<std::uint64_t>(e);
}

// x^m as a RatUniPoly.
RatUniPoly qzb_monomial_poly(std::uint64_t m) {
  RatUniPoly p;
  // Storage is dense, so memory grows with the exponent: m = 3 stores 0, 0, 0, 1.
  p.coeffs.assign(m + 1, BigRat(0));
  p.coeffs.back() = 1;
  return ratunipoly_trim(std::move(p));
}

}  // namespace

std::optional<QzOutcome>& budget_outcome_slot_b() { return t_qz_outcome; }

std::optional<QzOutcome> take_budget_outcome_alt() {
  std::optional<QzOutcome> out = std::move(t_qz_outcome);
  // Moving from an optional leaves it engaged, so without the reset a later reader would still
  // find an outcome here.
  t_qz_outcome.reset();
  return out;
}

QFieldElem q_power(std::int64_t e) {
  if (e == 0) return qfield_elem_one();
  RatUniPoly m = qzb_monomial_poly(qzb_abs(e));
  if (e > 0) {
    auto [num, den] = ratunipoly_fraction_normalize({std::move(m), ratunipoly_one()});
    return QFieldElem{std::move(num), std::move(den)};
  }
  // A negative exponent goes into the denominator: e = −2 gives 1/q^2.
  return qfield_elem_normalise(ratunipoly_one(), std::move(m));
}

QFieldFrac qn_power(std::int64_t a) {
  QFieldPoly p;
  p.coeffs.assign(qzb_abs(a) + 1, qfield_elem_zero());
  p.coeffs.back() = qfield_elem_one();
  // For a = 0 the list holds the single entry 1, so this branch yields 1/1.
  if (a >= 0) return qfield_frac_reduce({std::move(p), qfield_poly_one()});
  return qfield_frac_reduce({qfield_poly_one(), std::move(p)});
}

QFieldPoly qfield_poly_shift_n(const QFieldPoly& p, std::int64_t a) {
  // This path returns p as stored, without the trim that the other path applies.
  if (a == 0) return p;
  QFieldPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (std::size_t j = 0; j < p.coeffs.size(); ++j) {
    const QFieldElem& c = p.coeffs[j];
    if (c.is_zero() || j == 0) {
      out.coeffs.push_back(c);
    } else {
      // Substituting q^a·y turns c·y^j into c·q^(a·j)·y^j; for a = 2 the coefficient of y^3 is
      // multiplied by q^6. The constant term never changes.
      out.coeffs.push_back(qfield_elem_mul(c, q_power(qzb_mul_exponent(a, static_cast<std::int64_t>(j)))));
    }
  }
  return qfield_poly_trim(std::move(out));
}

QFieldFrac qfield_frac_shift_n(const QFieldFrac& f, std::int64_t a) {
  if (a == 0) return f;
  // The shift multiplies coefficients by powers of q, so a non-zero denominator stays non-zero,
  // but its leading coefficient may change and the fraction is reduced again.
  return qfield_frac_reduce({qzeil::qfield_poly_shift_n(f.num, a), qzeil::qfield_poly_shift_n(f.den, a)});
}

QFieldElem qfield_poly_eval_at(const QFieldPoly& p, std::int64_t c) {
  QFieldElem acc = qfield_elem_zero();
  for (std::size_t j = 0; j < p.coeffs.size(); ++j) {
    const QFieldElem& x = p.coeffs[j];
    if (x.is_zero()) continue;
    // At y = q^c the power y^j is q^(c·j), and c may be negative: c = −1 and j = 2 contribute
    // x·q^(−2).
    acc = qfield_elem_add(acc, qfield_elem_mul(x, q_power(qzb_mul_exponent(c, static_cast<std::int64_t>(j)))));
  }
  return acc;
}

std::optional<QFieldElem> qfield_frac_eval_at(const QFieldFrac& f, std::int64_t c) {
  const QFieldElem d = qfield_poly_eval_at(f.den, c);
  // The denominator alone decides: if the numerator vanishes at the same point, the result is
  // still none and no limit is taken.
  if (d.is_zero()) return std::nullopt;
  // The inverse is formed by swapping the numerator and denominator of d, which needs the zero
  // test above.
  const QFieldElem inv = qfield_elem_normalise(d.den, d.num);
  if (inv.is_zero()) return std::nullopt;
  return qfield_elem_mul(qfield_poly_eval_at(f.num, c), inv);
}

std::uint64_t qfield_frac_term_count(const QFieldFrac& f) {
  std::uint64_t n = 0;
  for (const QFieldPoly* p : {&f.num, &f.den}) {
    // Stored zeros count as well, so the result measures the representation and can differ between
    // equal values.
    for (const QFieldElem& e : p->coeffs) n += e.num.coeffs.size() + e.den.coeffs.size();
  }
  return n;
}

QzFrac qz_monomial(std::int64_t a, std::int64_t b, std::int64_t c) {
  QFieldFrac coeff = qfield_frac_mul(qfield_frac_from_elem(q_power(c)), qn_power(a));
  QzFrac out = qz_frac_reduce({qz_poly_constant(std::move(coeff)), qz_poly_one()});
  if (b == 0) return out;
  QzPoly xb;
  xb.coeffs.assign(qzb_abs(b) + 1, qfield_frac_zero());
  xb.coeffs.back() = qfield_frac_one();
  // A negative b puts x^|b| in the denominator: a = 1, b = −2, c = 3 gives q^3·y/x^2.
  const QzFrac power = b > 0 ? QzFrac{std::move(xb), qz_poly_one()} : QzFrac{qz_poly_one(), std::move(xb)};
  return qz_frac_mul(out, power);
}

std::pair<std::vector<QFieldPoly>, QFieldFrac> qz_clear_denominators(const std::vector<QFieldFrac>& entries) {
  QFieldPoly l = qfield_poly_one();
  for (const QFieldFrac& e : entries) {
    // Zero entries are skipped so that their denominators cannot enlarge μ; an empty or all-zero
    // list leaves μ = 1.
    if (!e.is_zero()) l = qfield_poly_lcm(l, e.den);
  }
  QFieldFrac mu = qfield_frac_reduce({std::move(l), qfield_poly_one()});
  // One μ serves all entries, which keeps their ratios: 1/y and 1/(y + 1) with μ = y(y + 1) become
  // y + 1 and y. Whatever else belongs to the same equation must be scaled by this μ too.
  std::vector<QFieldPoly> rows = qfield_frac_scale_to_poly(entries, mu);
  return {std::move(rows), std::move(mu)};
}

}  // namespace veltrane::qzeil
