// Polynomials in x = q^k over ℚ(q)(y): arithmetic, the watched division
// with remainder, gcd and lcm by Euclid, the two shifts and evaluation.
//
// The division is the one loop whose length and coefficient size grow with
// the input, so it carries the budget check, the look at the integer
// kernels' abort slot and the ceiling on coefficient size; everything else
// here reaches those checks through it. Inside the search every loop also
// gives up once the search's budget stop is recorded (qz_search_stop), so
// a stop ends the arithmetic in flight instead of letting it run on with
// gcds that answer 1.
#include <algorithm>
#include <utility>

#include "holonomic/qzeil/q_field.hpp"

namespace veltrane::qzeil {
namespace {

// (num a·num b)/(den a·den b), reduced.
QFieldFrac qzp_coeff_mul(const QFieldFrac& a, const QFieldFrac& b) {
  // Zero and one are settled by comparison, so a factor of 1, such as the inverse of a leading
  // coefficient that is already 1, costs neither a product nor a reduction.
  if (a.is_zero() || b.is_zero()) return qfield_frac_zero();
  if (a == qfield_frac_one()) return b;
  if (b == qfield_frac_one()) return a;
  return qfield_frac_reduce({qfield_poly_mul(a.num, b.num), qfield_poly_mul(a.den, b.den)});
}

// The inverse of a non-zero coefficient, den/num reduced.
QFieldFrac qzp_coeff_inverse(const QFieldFrac& c) { return qfield_frac_reduce({c.den, c.num}); }

// The size of the largest single coefficient, 0 for an empty p. The division holds it against
// kMaxFieldElementTerms on every round.
std::uint64_t qzp_max_terms(const QzPoly& p) {
  std::uint64_t w = 0;
  for (const QFieldFrac& c : p.coeffs) w = std::max(w, qfield_frac_term_count(c));
  return w;
}

// The size of the whole polynomial, reported with TooLarge when the kernels' abort slot ends a
// division.
std::uint64_t qzp_total_terms(const QzPoly& p) {
  std::uint64_t w = 0;
  for (const QFieldFrac& c : p.coeffs) w += qfield_frac_term_count(c);
  return w;
}

// The index of the only non-zero coefficient of a trimmed non-zero p, if it
// has only one.
std::optional<std::size_t> qzp_monomial_index(const QzPoly& p) {
  // Zero gives nullopt just as two or more terms do, so the gcd rules zero out before it asks.
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    if (at) return std::nullopt;
    at = i;
  }
  return at;
}

// The index of the lowest non-zero coefficient of a non-zero p.
std::size_t qzp_low_order(const QzPoly& p) {
  // An all-zero p would give coeffs.size(), which is no valid index; hence the precondition.
  std::size_t i = 0;
  while (i < p.coeffs.size() && p.coeffs[i].is_zero()) ++i;
  return i;
}

QzPoly qzp_x_power(std::size_t m) {
  QzPoly p;
  p.coeffs.assign(m + 1, qfield_frac_zero());
  p.coeffs.back() = qfield_frac_one();
  return p;
}

// Overwrites whatever the slot holds. Where an earlier outcome must survive, the caller tests the
// slot first, as qz_search_stop does.
void qzp_record(QzOutcome o) { budget_outcome_slot_b() = std::move(o); }

bool qzp_stopped() { return qz_search_stop().has_value(); }

}  // namespace

// Without an armed work counter there is no stop to report. A recorded budget outcome is returned
// before the kernels are asked, so a stop stays in force for every later call while the slot keeps
// it. A different outcome already in the slot is left there, and the kernels' stop is still
// returned.
std::optional<BudgetExceeded> qz_search_stop() {
  if (!work_counter_slot().armed) return std::nullopt;
  if (const std::optional<QzOutcome>& b = budget_outcome_slot_b();
      b && b->kind == QzOutcome::Kind::BudgetExceeded && b->budget) {
    return b->budget;
  }
  std::optional<BudgetExceeded> e = kernel_budget_stop();
  // The kernels' slot may hold an earlier refusal: the stop goes here too.
  if (e && !budget_outcome_slot_b()) qzp_record({QzOutcome::Kind::BudgetExceeded, *e, 0});
  return e;
}

bool QzPoly::is_zero() const {
  return std::all_of(coeffs.begin(), coeffs.end(), [](const QFieldFrac& c) { return c.is_zero(); });
}

// Trailing zeros are skipped, so an untrimmed {1, 0} has degree 0. The zero polynomial has degree
// -1, below that of any constant.
std::int64_t QzPoly::degree() const {
  for (std::size_t i = coeffs.size(); i-- > 0;) {
    if (!coeffs[i].is_zero()) return static_cast<std::int64_t>(i);
  }
  return -1;
}

std::size_t QzPoly::num_nonzero() const {
  return static_cast<std::size_t>(
      std::count_if(coeffs.begin(), coeffs.end(), [](const QFieldFrac& c) { return !c.is_zero(); }));
}

QzPoly qz_poly_one() { return {{qfield_frac_one()}}; }

QzPoly qz_poly_constant(QFieldFrac c) {
  if (c.is_zero()) return {};
  return {{std::move(c)}};
}

QzPoly qz_poly_trim(QzPoly p) {
  while (!p.coeffs.empty() && p.coeffs.back().is_zero()) p.coeffs.pop_back();
  return p;
}

QFieldFrac qz_poly_coeff(const QzPoly& p, std::size_t i) {
  return i < p.coeffs.size() ? p.coeffs[i] : qfield_frac_zero();
}

QFieldFrac qz_poly_leading_coeff(const QzPoly& p) {
  const std::int64_t d = p.degree();
  return d < 0 ? qfield_frac_zero() : p.coeffs[static_cast<std::size_t>(d)];
}

QzPoly qz_poly_add(const QzPoly& a, const QzPoly& b) {
  const std::size_t len = std::max(a.coeffs.size(), b.coeffs.size());
  QzPoly out;
  out.coeffs.reserve(len);
  for (std::size_t i = 0; i < len; ++i) {
    const bool in_a = i < a.coeffs.size() && !a.coeffs[i].is_zero();
    const bool in_b = i < b.coeffs.size() && !b.coeffs[i].is_zero();
    if (in_a && in_b) {
      // Only a real coefficient addition is worth asking about the stop; copies are cheap. The
      // empty polynomial returned on a stop is not the sum, and qz_search_stop tells it from a
      // true zero.
      if (qzp_stopped()) return {};
      out.coeffs.push_back(qfield_frac_add(a.coeffs[i], b.coeffs[i]));
    } else if (in_a) {
      out.coeffs.push_back(a.coeffs[i]);
    } else if (in_b) {
      out.coeffs.push_back(b.coeffs[i]);
    } else {
      out.coeffs.push_back(qfield_frac_zero());
    }
  }
  // Leading terms may cancel: (x + 1) + (-x) leaves {1, 0}, trimmed to {1}.
  return qz_poly_trim(std::move(out));
}

QzPoly qz_poly_sub(const QzPoly& a, const QzPoly& b) {
  QzPoly nb;
  nb.coeffs.reserve(b.coeffs.size());
  for (const QFieldFrac& c : b.coeffs) nb.coeffs.push_back(qfield_frac_neg(c));
  return qz_poly_add(a, nb);
}

QzPoly qz_poly_mul(const QzPoly& a, const QzPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  QzPoly out;
  // Two and three coefficients need 2 + 3 - 1 = 4 slots. The zero test above also keeps this
  // unsigned size from wrapping on two empty inputs.
  out.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, qfield_frac_zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (a.coeffs[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (b.coeffs[j].is_zero()) continue;
      if (qzp_stopped()) return {};
      QFieldFrac t = qzp_coeff_mul(a.coeffs[i], b.coeffs[j]);
      QFieldFrac& slot = out.coeffs[i + j];
      // The first product to reach a slot is moved in, which spares a fraction addition with zero.
      slot = slot.is_zero() ? std::move(t) : qfield_frac_add(slot, t);
    }
  }
  return qz_poly_trim(std::move(out));
}

QzPoly qz_poly_scale(const QzPoly& p, const QFieldFrac& s) {
  if (s.is_zero()) return {};
  QzPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (const QFieldFrac& c : p.coeffs) {
    if (qzp_stopped()) return {};
    out.coeffs.push_back(c.is_zero() ? qfield_frac_zero() : qzp_coeff_mul(c, s));
  }
  return qz_poly_trim(std::move(out));
}

QzPoly qz_poly_monic(const QzPoly& p) {
  const QFieldFrac l = qz_poly_leading_coeff(p);
  // Zero has no leading coefficient to invert and is returned as it came.
  if (l.is_zero()) return p;
  return qz_poly_scale(p, qzp_coeff_inverse(l));
}

std::optional<QzDivRem> qz_poly_divrem(const QzPoly& a, const QzPoly& b) {
  if (b.is_zero()) return std::nullopt;
  const std::int64_t m = b.degree();
  // Inverted once, so each round costs a multiplication by lambda instead of a division by the
  // leading coefficient of b.
  const QFieldFrac lambda = qzp_coeff_inverse(qz_poly_leading_coeff(b));
  QzPoly r = qz_poly_trim(a);
  QzPoly quotient;
  while (!r.is_zero() && r.degree() >= m) {
    if (std::optional<BudgetExceeded> e = check_budget()) {
      qzp_record({QzOutcome::Kind::BudgetExceeded, *e, 0});
      return std::nullopt;
    }
    // Asked before the abort slot, so a budget stop that qz_search_stop recognises is not
    // overwritten with TooLarge below.
    if (qzp_stopped()) return std::nullopt;
    if (kernel_abort_slot().has_value()) {
      qzp_record({QzOutcome::Kind::TooLarge, std::nullopt, qzp_total_terms(r)});
      return std::nullopt;
    }
    if (const std::uint64_t w = qzp_max_terms(r); w > kMaxFieldElementTerms) {
      qzp_record({QzOutcome::Kind::TooLarge, std::nullopt, w});
      return std::nullopt;
    }
    const std::int64_t dr = r.degree();
    // One step of long division. For x^2 - 1 by 2x + 2, lambda is 1/2: the first t is 1/2 with e =
    // 1 and leaves -x - 1, the second is -1/2 with e = 0 and leaves 0, so the quotient is x/2 -
    // 1/2.
    QFieldFrac t = qzp_coeff_mul(r.coeffs[static_cast<std::size_t>(dr)], lambda);
    const auto e = static_cast<std::size_t>(dr - m);
    if (quotient.coeffs.size() < e + 1) quotient.coeffs.resize(e + 1, qfield_frac_zero());
    quotient.coeffs[e] = qfield_frac_add(quotient.coeffs[e], t);
    QzPoly s;
    s.coeffs.assign(e, qfield_frac_zero());
    for (const QFieldFrac& c : b.coeffs) s.coeffs.push_back(c.is_zero() ? qfield_frac_zero() : qzp_coeff_mul(c, t));
    // The top terms of r and s are equal and cancel exactly, so the degree of r falls each round
    // and the loop ends.
    r = qz_poly_sub(r, s);
  }
  return QzDivRem{qz_poly_trim(std::move(quotient)), qz_poly_trim(std::move(r))};
}

std::optional<QzPoly> qz_poly_exact_div(const QzPoly& a, const QzPoly& b) {
  std::optional<QzDivRem> d = qz_poly_divrem(a, b);
  // nullopt covers a zero divisor, a stopped division and a non-zero remainder alike; it does not
  // prove that b fails to divide a.
  if (!d || !d->remainder.is_zero()) return std::nullopt;
  return std::move(d->quotient);
}

QzPoly qz_poly_gcd(const QzPoly& a, const QzPoly& b) {
  QzPoly x = qz_poly_trim(a);
  QzPoly y = qz_poly_trim(b);
  if (x.is_zero() && y.is_zero()) return {};
  // The gcd with c·x^m is x^min(m, the order of the other at x = 0): no
  // division needed.
  if (!x.is_zero() && !y.is_zero()) {
    // For 3x^4 and x^3 + x^2 this is x^min(4, 2) = x^2. A non-zero constant has index 0 and gives
    // 1.
    if (std::optional<std::size_t> m = qzp_monomial_index(x)) return qzp_x_power(std::min(*m, qzp_low_order(y)));
    if (std::optional<std::size_t> m = qzp_monomial_index(y)) return qzp_x_power(std::min(*m, qzp_low_order(x)));
    // Only a true answer is a proof; after false, Euclid decides.
    if (x.degree() >= 1 && y.degree() >= 1 && qz_poly_surely_coprime(x, y)) return qz_poly_one();
  }
  while (!y.is_zero()) {
    std::optional<QzDivRem> d = qz_poly_divrem(x, y);
    // 1 divides everything, so a caller that cancels by it keeps a correct fraction that may not
    // be in lowest terms.
    if (!d) return qz_poly_one();
    x = std::move(y);
    y = std::move(d->remainder);
  }
  return qz_poly_monic(x);
}

QzPoly qz_poly_lcm(const QzPoly& a, const QzPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  QzPoly p = qz_poly_mul(a, b);
  // The result is ab/gcd and is not made monic. If the division declines, the plain product is
  // still a common multiple, only not the least one.
  if (std::optional<QzPoly> q = qz_poly_exact_div(p, qz_poly_gcd(a, b))) return std::move(*q);
  return p;
}

bool qz_poly_equal(const QzPoly& a, const QzPoly& b) { return qz_poly_sub(a, b).is_zero(); }

QzPoly qz_poly_shift_k(const QzPoly& p, std::int64_t s) {
  if (s == 0) return p;
  QzPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    const QFieldFrac& c = p.coeffs[i];
    // k to k + s turns x into q^s·x, so the coefficient of x^i gains q^(s·i): s = 2 and i = 3 give
    // q^6. The constant term is unchanged.
    if (c.is_zero() || i == 0) {
      out.coeffs.push_back(c);
      continue;
    }
    std::int64_t e = 0;
    if (__builtin_mul_overflow(s, static_cast<std::int64_t>(i), &e)) panic("q-field exponent overflow");
    if (qzp_stopped()) return {};
    out.coeffs.push_back(qzp_coeff_mul(c, qfield_frac_from_elem(q_power(e))));
  }
  return qz_poly_trim(std::move(out));
}

QzPoly qz_poly_shift_n(const QzPoly& p, std::int64_t a) {
  if (a == 0) return p;
  QzPoly out;
  out.coeffs.reserve(p.coeffs.size());
  // n occurs only inside the coefficients, through y, so the powers of x stay in place.
  for (const QFieldFrac& c : p.coeffs) {
    if (qzp_stopped()) return {};
    out.coeffs.push_back(qfield_frac_shift_n(c, a));
  }
  return qz_poly_trim(std::move(out));
}

std::optional<QFieldElem> qz_poly_eval_at(const QzPoly& p, std::int64_t c, std::int64_t d) {
  QFieldElem acc = qfield_elem_zero();
  // x is set to q^d, so the term x^i contributes q^(d·i); d = -1 and i = 2 give q^-2. One
  // coefficient without a value at c makes the whole result nullopt.
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    std::optional<QFieldElem> v = qfield_frac_eval_at(p.coeffs[i], c);
    if (!v) return std::nullopt;
    std::int64_t e = 0;
    if (__builtin_mul_overflow(d, static_cast<std::int64_t>(i), &e)) panic("q-field exponent overflow");
    acc = qfield_elem_add(acc, qfield_elem_mul(*v, q_power(e)));
  }
  return acc;
}

}  // namespace veltrane::qzeil
